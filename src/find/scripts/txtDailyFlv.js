(function () {
    if (!/dailymotion\./i.test(window.location.hostname)) {
        alert('This does not appear to be a Dailymotion website.');
        return;
    }
    var embeds = document.getElementsByTagName('embed');
    for (var i = 0; i < embeds.length; i++) {
        var vars = embeds[i].getAttribute('flashvars');
        if (vars != null) {
            var urlstart = vars.indexOf('url=') + 4;
            var urlend = vars.indexOf('&', urlstart);
            if (urlend < 0) {
                urlend = vars.length;
            }
            window.location.href = unescape(vars.substring(urlstart, urlend));
            return;
        }
    }
    alert('No Flash video file has been found.[Maybe filtering]');
})();
