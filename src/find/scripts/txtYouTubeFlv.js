(function () {
    if (!/youtube\./i.test(window.location.hostname)) {
        alert('This does not appear to be a YouTube website.');
        return;
    }
    var scripts = document.getElementsByTagName('script');
    for (var i = 0; i < scripts.length; i++) {
        var found = scripts[i].text.match(/video_id=\S+&.+&t=.+&f/i);
        if (found) {
            window.location.href = found[0].replace(/(video_id=\S+)&.+(&t=.+)&f/i,
                'http://www.youtube.com/get_video?$1$2');
            return;
        }
    }
    alert('No Flash video file has been found.[Maybe filtering]');
})();
