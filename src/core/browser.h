#pragma once

#include <QString>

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
};

// How long a request may wait for its page and its video unless told otherwise, in the
// window and in reelcatch-get alike.
inline constexpr int DefaultRequestTimeoutSeconds = 120;
