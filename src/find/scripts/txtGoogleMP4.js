(function () {
    if (!/google\./i.test(window.location.hostname)) {
        alert('This does not appear to be a Google website.');
        return;
    }
    var link = document.getElementById('ipoddownloadlink');
    if (link) {
        window.location.href = link;
        return;
    }
    alert('No MPEG4 file has been found.[Maybe filtering]');
})();
