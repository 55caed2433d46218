// Tells the program what the page asks for and plays. It runs before the page's own
// scripts, so the functions it keeps are the browser's own, whatever the page replaces
// later. Each report is one console line: the request's token, then a JSON object.
(function () {
    'use strict';
    var token = '@TOKEN@';
    var log = console.log.bind(console);
    var stringify = JSON.stringify;
    var URLClass = URL;
    var told = Object.create(null);
    var count = 0;

    function absolute(address) {
        try {
            return new URLClass(String(address), document.baseURI).href;
        } catch (e) {
            return '';
        }
    }

    function send(kind, address, extra) {
        if (count >= 5000)
            return;
        var url = address ? absolute(address) : '';
        if (url.length > 8192)
            return;
        count++;
        log(token + ' ' + stringify({k: kind, u: url, x: String(extra || '').slice(0, 200)}));
    }

    function tell(kind, address, extra) {
        var key = kind + ' ' + address + ' ' + (extra || '');
        if (told[key])
            return;
        told[key] = 1;
        send(kind, address, extra);
    }

    var fetchFunction = window.fetch;
    if (fetchFunction) {
        window.fetch = function (input) {
            var address = input && typeof input === 'object' && 'url' in input ? input.url : input;
            tell('request', address);
            var answer = fetchFunction.apply(this, arguments);
            answer.then(function (response) {
                tell('response', response.url || address, response.headers.get('content-type'));
            }, function () {});
            return answer;
        };
    }

    var open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, address) {
        tell('request', address);
        var request = this;
        this.addEventListener('load', function () {
            tell('response', request.responseURL || address,
                 request.getResponseHeader('content-type'));
        });
        return open.apply(this, arguments);
    };

    function watchSource(prototype) {
        var property = Object.getOwnPropertyDescriptor(prototype, 'src');
        if (!property || !property.set)
            return;
        Object.defineProperty(prototype, 'src', {
            configurable: true,
            enumerable: property.enumerable,
            get: function () { return property.get.call(this); },
            set: function (value) {
                tell('media', value);
                property.set.call(this, value);
            }
        });
    }
    watchSource(HTMLMediaElement.prototype);
    watchSource(HTMLSourceElement.prototype);

    var setAttribute = Element.prototype.setAttribute;
    Element.prototype.setAttribute = function (name, value) {
        if (String(name).toLowerCase() === 'src' &&
            (this instanceof HTMLMediaElement || this instanceof HTMLSourceElement))
            tell('media', value);
        return setAttribute.apply(this, arguments);
    };

    if (window.MediaSource) {
        var addSourceBuffer = MediaSource.prototype.addSourceBuffer;
        MediaSource.prototype.addSourceBuffer = function (type) {
            tell('mse', '', type);
            return addSourceBuffer.apply(this, arguments);
        };
    }

    ['playing', 'pause', 'ended'].forEach(function (type) {
        document.addEventListener(type, function (event) {
            var media = event.target;
            if (media instanceof HTMLMediaElement && media.tagName === 'VIDEO')
                send(type, media.currentSrc, media.duration);
        }, true);
    });
})();
