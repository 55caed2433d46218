// Scrolls the page through, a screen at a time, to its end and back to the top, as a
// person reading it would, and tells the page's watch (by its token's event) that all was
// seen: players made only when they come into sight appear. The hidden page has no screen
// and its timers are slowed, so the steps are taken at once. Returns the number of screens,
// bounded however long the page is.
(function () {
    var root = document.scrollingElement || document.documentElement;
    if (!root)
        return 0;
    var screen = Math.max(200, window.innerHeight || 600);
    var steps = Math.max(1, Math.min(40, Math.ceil(root.scrollHeight / screen)));
    for (var i = 1; i < steps; i++)
        window.scrollTo(0, i * screen);
    window.scrollTo(0, 0);
    document.dispatchEvent(new CustomEvent('@TOKEN@-reveal'));
    return steps;
})()
