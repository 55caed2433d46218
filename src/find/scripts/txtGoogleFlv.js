(function () {
    if (!/google\./i.test(window.location.hostname)) {
        alert('This does not appear to be a Google website.');
        return;
    }
    var embeds = document.getElementsByTagName('embed');
    if (embeds.length == 0) {
        alert('No video file has been found.[Maybe filtering]');
        return;
    }
    for (var i = 0; i < embeds.length; i++) {
        var source = unescape(embeds[i].getAttribute('src'));
        window.location.href = source.substr(source.indexOf('videoUrl=') + 9);
    }
})();
