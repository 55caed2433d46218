(function () {
    if (!/putfile\./i.test(window.location.hostname)) {
        alert('This does not appear to be a Putfile website.');
        return;
    }
    var embeds = document.getElementsByTagName('embed');
    if (embeds.length > 0) {
        window.location.href = unescape(embeds[0].getAttribute('src'));
        return;
    }
    alert('No video file has been found.[Maybe filtering]');
})();
