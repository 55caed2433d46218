#pragma once

#include "browser.h"
#include "mediarequest.h"

#include <QObject>
#include <QString>
#include <QUrl>

struct SiteRow;

// What a request asks for: the watch page, the site it is saved through, the format.
struct RunTarget {
    QUrl page;
    int site = 0;
    int format = -1; // a format button's index; -1 when none is chosen
};

// One way of finding the media of a loaded page, picked by the sites it handles: a site's
// extraction script, or the Any-site search. A request run drives it through the same steps.
class Finder : public QObject {
    Q_OBJECT
public:
    enum class Search {
        None,        // no search under way
        Looking,     // the page has loaded and its video is being chosen
        Holding,     // a short clip plays (an advert) before the video: the page plays on
        NeedsPerson, // nothing found, even after letting the page play
        NotFound,    // given up: no video found in the request's time
    };

    using QObject::QObject;

    virtual bool handles(const SiteRow *site) const = 0;
    // Before the page's load: a finder that watches the page from its first moment starts.
    virtual void prepare() {}
    // The page has loaded: find its media; found() follows, or nothing.
    virtual void find(const RunTarget &target) = 0;
    // The request is over: stop looking.
    virtual void stop() = 0;

    // Whether an alert while it searches says that nothing was found (a script's does).
    virtual bool alertEndsSearch() const { return false; }
    // A load of the page ended while this finder searched: why that ends the request, or
    // empty when it does not.
    virtual QString loadEnded(Browser::LoadResult result, const QString &errorText) const
    {
        Q_UNUSED(result)
        Q_UNUSED(errorText)
        return {};
    }
    // The page address itself turned out to be media, so a load that "failed" found it.
    virtual bool hasCandidates() const { return false; }
    virtual Search search() const { return Search::None; }
    // Why what the page offered could not be saved ("address: reason"); empty when it
    // offered nothing, or nothing was refused.
    virtual QString rejection() const { return {}; }

signals:
    void found(const MediaRequest &request);
    void searchChanged(Finder::Search search);
    // One step, for a person following along (reelcatch-get -v).
    void note(const QString &text);
};
