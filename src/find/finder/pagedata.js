// What the page says about its video: its meta data, its JSON-LD, its video elements and
// their subtitle tracks, and the media addresses in its inline state (script text, JSON,
// data- attributes). Run in a world of its own, so that nothing the page changed in its
// globals is used. The scan of the state is bounded in size and count.
(function () {
    var out = {title: '', documentTitle: document.title, description: '', image: '', meta: [],
               ld: [], videos: [], tracks: [], state: []};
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
        if ((name === 'og:description' || (name === 'description' && !out.description)) &&
            content)
            out.description = content.slice(0, 2000);
        if ((name === 'og:image' || name === 'og:image:url' || name === 'og:image:secure_url') &&
            !out.image && content)
            out.image = absolute(content);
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
        video.querySelectorAll('track').forEach(function (track) {
            var kind = (track.getAttribute('kind') || 'subtitles').toLowerCase();
            if ((kind === 'subtitles' || kind === 'captions') && track.src &&
                out.tracks.length < 50)
                out.tracks.push({u: track.src, l: track.srclang || '', n: track.label || ''});
        });
    });

    // Addresses of manifests and video files in the page's state. JSON escapes its slashes
    // ("https:\/\/..."), so those are read as slashes first.
    var media = /\.(m3u8|mpd|mp4|webm|m4v|mov)$/i;
    var budget = 2 * 1024 * 1024;
    var seen = {};
    function addState(address) {
        var url = absolute(address);
        if (!url || seen[url] || out.state.length >= 50)
            return;
        var path = url.split(/[?#]/)[0];
        if (!/^https?:/i.test(url) || !media.test(path))
            return;
        seen[url] = 1;
        out.state.push(url);
    }
    function scan(text) {
        if (!text || budget <= 0 || out.state.length >= 50)
            return;
        text = text.slice(0, Math.min(budget, 512 * 1024));
        budget -= text.length;
        text = text.replace(/\\u002[fF]/g, '/').replace(/\\\//g, '/');
        var found = text.match(/https?:\/\/[^\s"'<>()\\`]+/g) || [];
        for (var i = 0; i < found.length && out.state.length < 50; i++)
            addState(found[i]);
    }
    document.querySelectorAll('script:not([src])').forEach(function (script) {
        var type = (script.getAttribute('type') || '').toLowerCase();
        if (type !== 'application/ld+json')
            scan(script.textContent);
    });
    var all = document.getElementsByTagName('*');
    for (var i = 0; i < all.length && i < 20000 && out.state.length < 50; i++) {
        var attributes = all[i].attributes;
        for (var j = 0; j < attributes.length; j++) {
            var attribute = attributes[j];
            if (attribute.name.slice(0, 5) !== 'data-' || attribute.value.length > 8192)
                continue;
            var value = attribute.value.trim();
            if (/^https?:/i.test(value) || /^[\/.\w-][^\s"'<>]*$/.test(value) && media.test(value.split(/[?#]/)[0]))
                addState(value);
            else if (value[0] === '{' || value[0] === '[')
                scan(value);
        }
    }
    return JSON.stringify(out);
})()
