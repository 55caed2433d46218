#pragma once

#include "downloadviews.h"
#include "finder.h"

#include <QObject>
#include <QPointer>
#include <QProperty>

struct AppState;
class Browser;
class CurrentRequest;
class EventPump;
class RequestRun;

// Follows the hidden browser tick by tick once a page load has started, and shows it: the
// busy light while the browser is busy. When the page has loaded it lets the request run
// find its media (the site's extraction script, or on the Any site the search for the
// video, whose progress is told on); when the navigation that followed has ended it resets
// the browser, stops and ticks the request's list entries. When the run gives the request
// up by itself, it comes to rest with no request waiting.
class PageWatcher final : public QObject {
    Q_OBJECT
public:
    PageWatcher(AppState &state, Browser &browser, CurrentRequest &request, EventPump &pump,
                const DownloadViews &views, QObject *parent = nullptr);

    void Tick();
    void RunExtractionScript();

signals:
    // refusal: once a search ended NotFound, why what the page offered could not be saved.
    void searchChanged(Finder::Search search, const QString &refusal);

private:
    void firstPhase();
    void secondPhase();
    void givenUp();

    AppState &m_state;
    Browser &m_browser;
    CurrentRequest &m_request;
    EventPump &m_pump;
    DownloadViews m_views;
    bool m_ticking = false;
    // Page loads started so far, to tell whether a request came in while a phase let
    // events run.
    int m_loadsStarted = 0;
    QPropertyNotifier m_timerStarts;
    Finder::Search m_search = Finder::Search::None;
    // The run that gave up, once the watcher has come to rest for it.
    QPointer<RequestRun> m_rested;
};
