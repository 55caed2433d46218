// Lets the page play, as a person would by one click: on the largest visible play control,
// or else on the largest visible video, which is also told to play (muted).
(function () {
    function area(element) {
        var box = element.getBoundingClientRect();
        var style = getComputedStyle(element);
        if (style.visibility === 'hidden' || style.display === 'none' || box.width < 2 ||
            box.height < 2)
            return 0;
        return box.width * box.height;
    }
    function largest(elements) {
        var best = null;
        var bestArea = 0;
        elements.forEach(function (element) {
            var a = area(element);
            if (a > bestArea) {
                best = element;
                bestArea = a;
            }
        });
        return best;
    }
    var words = /play|start|watch|lecture|abspielen|reproduc/i;
    var controls = [];
    document.querySelectorAll('button, [role="button"], a, [aria-label], [title], [class*="play" i], [id*="play" i]')
        .forEach(function (element) {
            var text = [element.getAttribute('aria-label'), element.getAttribute('title'),
                        element.id, element.className && element.className.baseVal === undefined ?
                        element.className : '', (element.textContent || '').slice(0, 40)].join(' ');
            if (words.test(text) && !(element instanceof HTMLVideoElement) && controls.length < 500)
                controls.push(element);
        });
    var control = largest(controls);
    var video = largest(Array.prototype.slice.call(document.querySelectorAll('video')));
    if (video) {
        video.muted = true;
        var playing = video.play();
        if (playing && playing.catch)
            playing.catch(function () {});
    }
    if (control) {
        control.click();
        return 'control';
    }
    if (video) {
        video.click();
        return 'video';
    }
    return '';
})()
