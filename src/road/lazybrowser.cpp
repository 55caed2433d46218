/*
 * A Browser that makes its WebEngineBrowser only at start() or at the first call that needs a
 * page, then passes the engine's signals on as its own. Stop, Refresh, EndPage, Busy and
 * loadFailure do nothing, or give defaults, while no engine exists; Navigate, GoHome and
 * pageFinder create it. ShowPage lends the engine's page to a PageWindow that closes itself once
 * the search leaves its looking stages.
 */
#include "lazybrowser.h"

#include "messageboxes.h"
#include "pagewindow.h"
#include "webenginebrowser.h"

#include <QTimer>

LazyBrowser::LazyBrowser(MessageBoxes &alerts, QObject *parent)
    : Browser(parent)
    , m_alerts(alerts)
{
}

LazyBrowser::~LazyBrowser()
{
    // The window borrows the engine's page: it goes first.
    delete m_pageWindow;
}

void LazyBrowser::start()
{
    // Repeated calls keep the first engine, so signals are connected once.
    if (m_engine)
        return;
    m_engine = std::make_unique<WebEngineBrowser>(m_alerts);
    WebEngineBrowser *engine = m_engine.get();
    connect(engine, &Browser::pageLoaded, this, &Browser::pageLoaded);
    connect(engine, &Browser::alertShown, this, &Browser::alertShown);
    connect(engine, &Browser::scriptNavigated, this, &Browser::scriptNavigated);
    connect(engine, &Browser::pageEnded, this, &Browser::pageEnded);
    connect(engine, &WebEngineBrowser::pageOutOfMemory, this, [this] {
        // Not from inside the engine's report of the death.
        QTimer::singleShot(0, this, [this] {
            m_alerts.show(WebEngineBrowser::outOfMemoryText(), QString(), MsgIcon::Exclamation,
                          MsgButtons::Ok);
        });
    });
}

void LazyBrowser::Navigate(const QString &address)
{
    start();
    m_engine->Navigate(address);
}

void LazyBrowser::Stop()
{
    if (m_engine)
        m_engine->Stop();
}

void LazyBrowser::GoHome()
{
    start();
    m_engine->GoHome();
}

void LazyBrowser::Refresh()
{
    if (m_engine)
        m_engine->Refresh();
}

bool LazyBrowser::Busy()
{
    return m_engine && m_engine->Busy();
}

void LazyBrowser::EndPage()
{
    if (m_engine)
        m_engine->endPage();
}

Finder *LazyBrowser::pageFinder()
{
    start();
    return m_engine->finder();
}

bool LazyBrowser::heldByPerson()
{
    // Without an engine there is no page, so nothing can hold the request.
    return m_engine && (m_engine->messageOpen() || (m_pageWindow && m_pageWindow->isVisible()));
}

LoadFailure LazyBrowser::loadFailure() const
{
    return m_engine ? m_engine->loadFailure() : LoadFailure{};
}

void LazyBrowser::ShowPage()
{
    // With no engine or no search under way, there is nothing worth showing.
    if (!m_engine || !m_engine->finder()->searching())
        return;
    // The window is made once and reused on later calls. It is connected once to close when the
    // search moves on.
    if (!m_pageWindow) {
        m_pageWindow = new PageWindow(m_engine->page());
        // Closed as soon as the search has what it looked for, or ends without it.
        connect(m_engine->finder(), &MediaFinder::stageChanged, m_pageWindow,
                [window = m_pageWindow.data()](MediaFinder::Stage stage) {
                    // For example, a change to a found or not found stage closes the window, while
                    // Looking and NeedsPerson keep it open for the person.
                    if (stage != MediaFinder::Stage::Looking &&
                        stage != MediaFinder::Stage::NeedsPerson)
                        window->finish();
                });
        connect(m_pageWindow, &PageWindow::closedByPerson, this, &Browser::personLeft);
    }
    m_pageWindow->showAndRaise();
}
