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
};
