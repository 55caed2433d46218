(function () {
    if (!/google\./i.test(window.location.hostname)) {
        alert('This does not appear to be a Google website.');
        return;
    }
    var link = document.getElementById('macdownloadlink');
    if (link) {
        window.location.href = link;
        return;
    }
    alert('No AVI file has been found.[Maybe filtering]');
})();
