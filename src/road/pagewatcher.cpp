#include "pagewatcher.h"

#include "appstate.h"
#include "browser.h"
#include "eventpump.h"

#include <QLineEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

PageWatcher::PageWatcher(AppState &state, Browser &browser, EventPump &pump,
                         const DownloadViews &views, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_browser(browser)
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
    if (m_browser.GaveUp()) {
        givenUp();
    } else if (busy && !light) {
        m_views.ImgRed->show();
        m_views.txtUrl->setEnabled(false);
    } else if (!busy && light) {
        if (m_state.RequestPending)
            secondPhase();
        else
            firstPhase();
    }
    m_pump.processEvents();
    if (const Browser::Search search = m_browser.SearchState(); search != m_search) {
        m_search = search;
        emit searchChanged(search, m_browser.SearchRefusal());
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

bool PageWatcher::chosen(int format) const
{
    return m_views.FileType[size_t(format)]->Left() == ChosenLeft;
}

void PageWatcher::send(const QString &scriptName)
{
    if (const ExtractionScript *script = SiteCatalogue::scriptByName(scriptName))
        m_browser.Navigate(script->address);
}

void PageWatcher::RunExtractionScript()
{
    switch (m_state.SelectedSite) {
    case 1:
        send(u"txtYouTubeFlv"_s);
        break;
    case 2:
        if (chosen(FormatFlv))
            send(u"txtGoogleFlv"_s);
        if (chosen(FormatAvi))
            send(u"txtGoogleAvi"_s);
        if (chosen(FormatMp4))
            send(u"txtGoogleMP4"_s);
        break;
    case 3:
        send(u"txtBreakWmv"_s);
        break;
    case 4:
        send(u"txtPutFile"_s);
        break;
    case 5:
        send(u"txtDailyFlv"_s);
        break;
    default:
        if (const SiteRow *site = SiteCatalogue::site(m_state.SelectedSite); site && site->anyPage)
            m_browser.FindMedia();
        break;
    }
    m_pump.processEvents();
}
