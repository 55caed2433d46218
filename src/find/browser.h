#pragma once

#include <QString>
#include <QtGlobal>

// The hidden browser as the download road drives it. No result is read and no
// failure is reported: every call simply has its effect or none.
class Browser {
public:
    virtual ~Browser() = default;
    // A page address starts loading it; a "javascript:" address runs the script in the
    // page already loaded; "" does nothing by itself (a Stop follows it).
    virtual void Navigate(const QString &address) = 0;
    virtual void Stop() = 0;
    virtual void GoHome() = 0;
    virtual void Refresh() = 0;
    // True while the browser is loading or navigating.
    virtual bool Busy() = 0;
    // True once after the browser gave up the request of its own accord (its page ran past
    // the request's time or used too much memory): there is nothing more to wait for.
    virtual bool GaveUp() { return false; }

    // The Any site, where no script knows the way to the video. WatchNextPage(true) before
    // a page's Navigate: the page is watched from its first moment for the media it
    // requests and plays. FindMedia() once it has loaded: its video is chosen and saved as
    // a script's would be, and Busy() holds until then.
    virtual void WatchNextPage(bool watch) { Q_UNUSED(watch) }
    virtual void FindMedia() {}
    enum class Search {
        None,        // no search under way
        Looking,     // the page has loaded and its video is being chosen
        NeedsPerson, // nothing found, even after letting the page play
        NotFound,    // given up: no video found in the request's time
    };
    virtual Search SearchState() { return Search::None; }
    // Once a search ended NotFound: why what the page offered could not be saved
    // ("address: reason"), or empty when it offered nothing.
    virtual QString SearchRefusal() { return {}; }
    // Shows the page being searched in a window of its own, for a person to click through
    // what the program cannot (a consent or age wall); it closes itself when the search ends.
    virtual void ShowPage() {}
};

// How long a request may wait for its page and its video unless told otherwise, in the
// window and in reelcatch-get alike.
inline constexpr int DefaultRequestTimeoutSeconds = 120;
