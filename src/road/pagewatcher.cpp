#include "pagewatcher.h"

#include "appstate.h"
#include "browser.h"
#include "currentrequest.h"
#include "eventpump.h"

#include <QLineEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

PageWatcher::PageWatcher(AppState &state, Browser &browser, CurrentRequest &request,
                         EventPump &pump, const DownloadViews &views, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_browser(browser)
    , m_request(request)
    , m_pump(pump)
    , m_views(views)
{
    connect(m_views.TmrWebGet, &QTimer::timeout, this, &PageWatcher::Tick);
    // StartPageLoad starts the timer, also when it runs already.
    m_timerStarts = m_views.TmrWebGet->bindableActive().addNotifier([this] {
        if (m_views.TmrWebGet->isActive())
            ++m_loadsStarted;
    });
}

void PageWatcher::Tick()
{
    // The phases let events run; a tick of this same timer arriving meanwhile must not
    // start a phase of its own (it would see the browser going home as a new page and
    // send the script to the blank page).
    if (m_ticking)
        return;
    m_ticking = true;
    const bool busy = m_browser.Busy();
    const bool light = !m_views.ImgRed->isHidden();
    RequestRun *run = m_request.run();
    if (run && run != m_rested && run->phase() == RequestRun::Phase::Done &&
        (run->result().gaveUp ||
         (run->result().outcome == RequestRun::Outcome::Stopped && !run->download()))) {
        m_rested = run;
        givenUp();
    } else if (busy && !light) {
        // The address box stays usable: a new request asks before it replaces this one.
        m_views.ImgRed->show();
    } else if (!busy && light) {
        if (m_state.RequestPending)
            secondPhase();
        else
            firstPhase();
    }
    m_pump.processEvents();
    run = m_request.run();
    if (const Finder::Search search = run ? run->search() : Finder::Search::None;
        search != m_search) {
        m_search = search;
        emit searchChanged(search, run ? run->result().rejection : QString());
    }
    m_ticking = false;
}

void PageWatcher::firstPhase()
{
    m_state.RequestPending = true;
    m_views.ImgRed->hide();
    m_browser.Stop();
    const int loads = m_loadsStarted;
    m_pump.processEvents();
    // A request made meanwhile has a page of its own loading: this script is not for it.
    if (m_loadsStarted == loads)
        RunExtractionScript();
    m_views.txtUrl->setEnabled(true);
}

void PageWatcher::secondPhase()
{
    m_state.RequestPending = false;
    m_views.ImgRed->hide();
    m_browser.Stop();
    m_browser.GoHome();
    // A request made while events run here has a page of its own loading, which the rest
    // of the reset would stop and then no longer watch: leave the browser and timer to it.
    const int loads = m_loadsStarted;
    const auto newRequest = [&] { return m_loadsStarted != loads; };
    m_pump.processEvents();
    if (!newRequest()) {
        m_browser.Refresh();
        m_pump.processEvents();
    }
    if (!newRequest()) {
        m_browser.Stop();
        m_pump.processEvents();
        m_pump.processEvents();
    }
    if (!newRequest())
        m_views.TmrWebGet->stop();
    m_views.txtUrl->setEnabled(true);
    const QString address = m_views.txtUrl->text();
    ListView *list = m_views.List;
    for (int i = 0; i < list->ListCount(); ++i)
        if (list->List(i) == address)
            list->setSelected(i, true);
}

void PageWatcher::givenUp()
{
    m_state.RequestPending = false;
    m_views.ImgRed->hide();
    m_views.TmrWebGet->stop();
    m_views.txtUrl->setEnabled(true);
}

void PageWatcher::RunExtractionScript()
{
    // The chosen format's script: only Google Video has one per format.
    if (RequestRun *run = m_request.run())
        run->find(chosenFormat(m_views));
    m_pump.processEvents();
}
