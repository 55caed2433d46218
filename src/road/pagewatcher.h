#pragma once

#include "browser.h"
#include "downloadviews.h"

#include <QObject>
#include <QProperty>

struct AppState;
class EventPump;

// Follows the hidden browser tick by tick once a page load has started: when the page
// has loaded it sends the site's extraction script; when the navigation the script
// started has ended it resets the browser, stops and ticks the request's list entries.
// When the browser gives the request up, it comes to rest with no request waiting. On the
// Any site the browser's search for the video takes the script's place, and how it goes
// is told on.
class PageWatcher final : public QObject {
    Q_OBJECT
public:
    PageWatcher(AppState &state, Browser &browser, EventPump &pump, const DownloadViews &views,
                QObject *parent = nullptr);

    void Tick();
    void RunExtractionScript();

signals:
    // refusal: see Browser::SearchRefusal().
    void searchChanged(Browser::Search search, const QString &refusal);

private:
    void firstPhase();
    void secondPhase();
    void givenUp();
    bool chosen(int format) const;
    void send(const QString &scriptName);

    AppState &m_state;
    Browser &m_browser;
    EventPump &m_pump;
    DownloadViews m_views;
    bool m_ticking = false;
    // Page loads started so far, to tell whether a request came in while a phase let
    // events run.
    int m_loadsStarted = 0;
    QPropertyNotifier m_timerStarts;
    Browser::Search m_search = Browser::Search::None;
};
