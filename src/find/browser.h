#pragma once

#include "loaderror.h"
#include "mediarequest.h"

#include <QObject>
#include <QString>

class Finder;

// The hidden browser as the download road drives it. No result is read from the five
// calls and no failure is reported: each simply has its effect or none. What happens to the
// page is told by the signals, which a request run follows.
class Browser : public QObject {
    Q_OBJECT
public:
    enum class LoadResult { Succeeded, Stopped, Failed };

    using QObject::QObject;

    // A page address starts loading it; a "javascript:" address runs the script in the
    // page already loaded; "" does nothing by itself (a Stop follows it).
    virtual void Navigate(const QString &address) = 0;
    virtual void Stop() = 0;
    virtual void GoHome() = 0;
    virtual void Refresh() = 0;
    // True while the browser is loading or navigating, or its page finder searches.
    virtual bool Busy() = 0;

    // Ends the page's work at once, a script that never returns included.
    virtual void EndPage() { Stop(); }
    // The finder for pages no site's script knows, where this browser has one.
    virtual Finder *pageFinder() { return nullptr; }
    // While a person is busy with the page (reading its message, clicking through it in a
    // window), the request's time does not run out.
    virtual bool heldByPerson() { return false; }
    // How the last load that failed, failed, as the engine numbered it; read when
    // pageLoaded(Failed) arrives.
    virtual LoadFailure loadFailure() const { return {}; }

signals:
    // A load ended: succeeded, stopped (also when a navigation turned into a download), or
    // failed, with errorText saying why.
    void pageLoaded(Browser::LoadResult result, const QString &errorText);
    void alertShown(const QString &text);
    // Where a script sent the browser: the media, stopped before its request was sent.
    void scriptNavigated(const MediaRequest &request);
    // The page's process was ended for what the page did (it filled its script heap):
    // the request is given up. reason: its words; pageLoaded(Failed) follows.
    void pageEnded(const QString &reason);
    // A person has finished with the page: the request's time starts again.
    void personLeft();
};

// How long a request may wait for its page and its video unless told otherwise, in the
// window and in reelcatch-get alike.
inline constexpr int DefaultRequestTimeoutSeconds = 120;
