// Tells the program what the page asks for and plays. It runs before the page's own
// scripts and takes everything it uses then, so nothing the page replaces later (a
// prototype's toJSON, a getter, console.log) reaches its reports. Each report is one
// console line: the request's token, then a JSON object written here, by hand. Only
// trusted events count as played; same-origin frames a page makes itself (about:blank,
// srcdoc) are watched as the page is.
(function () {
    'use strict';
    var token = '@TOKEN@';
    var apply = Reflect.apply;
    var defineProperty = Object.defineProperty;
    var describe = Object.getOwnPropertyDescriptor;
    var consoleObject = console;
    var log = console.log;
    var URLClass = URL;
    var hrefOf = describe(URL.prototype, 'href').get;
    var baseOf = describe(Node.prototype, 'baseURI').get;
    var charCodeAt = String.prototype.charCodeAt;
    var sliceOf = String.prototype.slice;
    var hexDigits = '0123456789abcdef';
    var toStringOf = String;
    var WeakSetClass = WeakSet;
    var weakHas = WeakSet.prototype.has;
    var weakAdd = WeakSet.prototype.add;
    var tagNameOf = describe(Element.prototype, 'tagName').get;
    var widthOf = describe(Element.prototype, 'clientWidth').get;
    var heightOf = describe(Element.prototype, 'clientHeight').get;
    var currentSrcOf = describe(HTMLMediaElement.prototype, 'currentSrc').get;
    var durationOf = describe(HTMLMediaElement.prototype, 'duration').get;
    var targetOf = describe(Event.prototype, 'target').get;
    var contentWindowOf = describe(HTMLIFrameElement.prototype, 'contentWindow').get;
    var addEventListener = EventTarget.prototype.addEventListener;
    var trustedOf = function (event) { return event.isTrusted === true; };
    var isFiniteNumber = Number.isFinite;
    var told = Object.create(null);
    var watched = new WeakSetClass();
    var count = 0;

    // Only what a page cannot redefine is used here: indexing, concatenation, and the
    // functions taken above.
    function quote(text, most) {
        var s = apply(sliceOf, toStringOf(text), [0, most || 8192]);
        var out = '"';
        for (var i = 0; i < s.length; i++) {
            var c = apply(charCodeAt, s, [i]);
            if (c === 34)
                out += '\\"';
            else if (c === 92)
                out += '\\\\';
            else if (c < 32 || (c >= 0x7f && c < 0xa0) || c === 0x2028 || c === 0x2029)
                out += '\\u' + hexDigits[(c >> 12) & 15] + hexDigits[(c >> 8) & 15] +
                       hexDigits[(c >> 4) & 15] + hexDigits[c & 15];
            else
                out += s[i];
        }
        return out + '"';
    }

    function absolute(address, doc) {
        try {
            return apply(hrefOf, new URLClass(toStringOf(address), apply(baseOf, doc, [])), []);
        } catch (e) {
            return '';
        }
    }

    function send(kind, url, extra, area) {
        if (count >= 5000 || url.length > 8192)
            return;
        count++;
        apply(log, consoleObject,
              [token + ' {"k":' + quote(kind) + ',"u":' + quote(url) + ',"x":' +
               quote(extra === undefined || extra === null ? '' : extra, 200) + ',"a":' +
               (isFiniteNumber(area) ? area : 0) + '}']);
    }

    function tell(kind, url, extra) {
        var key = kind + ' ' + url + ' ' + (extra || '');
        if (told[key])
            return;
        told[key] = 1;
        send(kind, url, extra, 0);
    }

    function isVideo(node) {
        try {
            return apply(tagNameOf, node, []) === 'VIDEO';
        } catch (e) {
            return false;
        }
    }

    function watch(win) {
        try {
            if (!win || apply(weakHas, watched, [win]))
                return;
            apply(weakAdd, watched, [win]);
            var doc = win.document;
            var fetchFunction = win.fetch;
            if (fetchFunction) {
                win.fetch = function (input) {
                    var address = input && typeof input === 'object' && 'url' in input ?
                        input.url : input;
                    tell('request', absolute(address, doc));
                    var answer = apply(fetchFunction, this, arguments);
                    answer.then(function (response) {
                        tell('response', absolute(response.url || address, doc),
                             response.headers.get('content-type'));
                    }, function () {});
                    return answer;
                };
            }
            var open = win.XMLHttpRequest.prototype.open;
            win.XMLHttpRequest.prototype.open = function (method, address) {
                tell('request', absolute(address, doc));
                var request = this;
                this.addEventListener('load', function () {
                    tell('response', absolute(request.responseURL || address, doc),
                         request.getResponseHeader('content-type'));
                });
                return apply(open, this, arguments);
            };
            [win.HTMLMediaElement.prototype, win.HTMLSourceElement.prototype].forEach(
                function (prototype) {
                    var property = describe(prototype, 'src');
                    if (!property || !property.set)
                        return;
                    defineProperty(prototype, 'src', {
                        configurable: true,
                        enumerable: property.enumerable,
                        get: function () { return apply(property.get, this, []); },
                        set: function (value) {
                            tell('media', absolute(value, doc));
                            apply(property.set, this, [value]);
                        }
                    });
                });
            var setAttribute = win.Element.prototype.setAttribute;
            win.Element.prototype.setAttribute = function (name, value) {
                if (toStringOf(name).toLowerCase() === 'src' &&
                    (this instanceof win.HTMLMediaElement || this instanceof win.HTMLSourceElement))
                    tell('media', absolute(value, doc));
                return apply(setAttribute, this, arguments);
            };
            if (win.MediaSource) {
                var addSourceBuffer = win.MediaSource.prototype.addSourceBuffer;
                win.MediaSource.prototype.addSourceBuffer = function (type) {
                    tell('mse', '', type);
                    return apply(addSourceBuffer, this, arguments);
                };
            }
            // Registered first, in the capture phase of the window itself: no listener of
            // the page's runs before it, and a made-up event is not trusted.
            ['playing', 'pause', 'ended', 'waiting'].forEach(function (type) {
                win.addEventListener(type, function (event) {
                    if (!trustedOf(event))
                        return;
                    var media = apply(targetOf, event, []);
                    if (!isVideo(media))
                        return;
                    send(type, apply(currentSrcOf, media, []), apply(durationOf, media, []),
                         apply(widthOf, media, []) * apply(heightOf, media, []));
                }, true);
            });
            watchSight(win);
            // Frames the page makes without a page of their own share its origin and can
            // fetch for it: they are watched as soon as the page can reach them.
            var frameProto = win.HTMLIFrameElement.prototype;
            ['contentWindow', 'contentDocument'].forEach(function (name) {
                var property = describe(frameProto, name);
                if (!property || !property.get)
                    return;
                defineProperty(frameProto, name, {
                    configurable: true,
                    enumerable: property.enumerable,
                    get: function () {
                        watchFrame(apply(contentWindowOf, this, []));
                        return apply(property.get, this, []);
                    }
                });
            });
            new win.MutationObserver(function (changes) {
                changes.forEach(function (change) {
                    change.addedNodes.forEach(function (node) {
                        if (node.nodeType === 1 && apply(tagNameOf, node, []) === 'IFRAME')
                            watchFrame(apply(contentWindowOf, node, []));
                    });
                });
            }).observe(doc, {childList: true, subtree: true});
        } catch (e) {
        }
    }

    // The hidden page has no screen, so nothing on it ever comes into sight: a player made
    // when it does would never be. When the program scrolls the page through, every target
    // the page watches for sight is told it was seen, once.
    var sightWatchers = [];
    function watchSight(win) {
        var Native = win.IntersectionObserver;
        if (!Native)
            return;
        var observe = Native.prototype.observe;
        Native.prototype.observe = function (target) {
            for (var i = 0; i < sightWatchers.length; i++) {
                if (sightWatchers[i].observer === this) {
                    sightWatchers[i].targets.push(target);
                    return apply(observe, this, arguments);
                }
            }
            return apply(observe, this, arguments);
        };
        win.IntersectionObserver = function IntersectionObserver(callback, options) {
            var observer = Reflect.construct(Native, [callback, options],
                                             new.target || win.IntersectionObserver);
            if (sightWatchers.length < 200)
                sightWatchers.push({observer: observer, callback: callback, targets: []});
            return observer;
        };
        win.IntersectionObserver.prototype = Native.prototype;
    }
    function revealAll() {
        var now = performance.now();
        for (var i = 0; i < sightWatchers.length; i++) {
            var w = sightWatchers[i];
            var targets = w.targets;
            w.targets = [];
            var entries = [];
            for (var j = 0; j < targets.length && j < 500; j++) {
                var box = targets[j].getBoundingClientRect();
                entries.push({target: targets[j], isIntersecting: true, intersectionRatio: 1,
                              boundingClientRect: box, intersectionRect: box, rootBounds: null,
                              time: now, isVisible: true});
            }
            if (entries.length) {
                try {
                    apply(w.callback, w.observer, [entries, w.observer]);
                } catch (e) {
                }
            }
        }
    }
    apply(addEventListener, document, [token + '-reveal', revealAll, true]);

    function watchFrame(inner) {
        try {
            // Reading its document throws for another origin's frame: that one has a page,
            // and its own watch, of its own.
            if (inner && inner.document)
                watch(inner);
        } catch (e) {
        }
    }

    watch(window);
})();
