// What the page says about its video: its meta data, its JSON-LD and its video elements.
// Run in a world of its own, so that nothing the page changed in its globals is used.
(function () {
    var out = {title: '', documentTitle: document.title, meta: [], ld: [], videos: []};
    function absolute(address) {
        try {
            return new URL(address, document.baseURI).href;
        } catch (e) {
            return '';
        }
    }
    var names = ['og:video', 'og:video:url', 'og:video:secure_url', 'twitter:player:stream'];
    document.querySelectorAll('meta[property], meta[name]').forEach(function (meta) {
        var name = (meta.getAttribute('property') || meta.getAttribute('name') || '').toLowerCase();
        var content = meta.getAttribute('content') || '';
        if (names.indexOf(name) >= 0 && content)
            out.meta.push(absolute(content));
        if (name === 'og:title' && !out.title)
            out.title = content;
    });

    function walk(node, depth) {
        if (!node || typeof node !== 'object' || depth > 10 || out.ld.length >= 100)
            return;
        if (Array.isArray(node)) {
            node.forEach(function (item) { walk(item, depth + 1); });
            return;
        }
        var types = [].concat(node['@type']);
        if (types.indexOf('VideoObject') >= 0) {
            [].concat(node.contentUrl).forEach(function (address) {
                if (typeof address === 'string')
                    out.ld.push(absolute(address));
            });
        }
        Object.keys(node).forEach(function (key) { walk(node[key], depth + 1); });
    }
    document.querySelectorAll('script[type="application/ld+json"]').forEach(function (script) {
        try {
            walk(JSON.parse(script.textContent), 0);
        } catch (e) {
        }
    });

    document.querySelectorAll('video').forEach(function (video) {
        var box = video.getBoundingClientRect();
        var area = Math.round(box.width * box.height);
        var addresses = [video.currentSrc, video.src];
        video.querySelectorAll('source').forEach(function (source) {
            addresses.push(source.src);
        });
        addresses.forEach(function (address) {
            if (address && out.videos.length < 500)
                out.videos.push({u: address, a: area});
        });
    });
    return JSON.stringify(out);
})()
