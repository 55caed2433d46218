#include "lazybrowser.h"

#include "mediasaver.h"
#include "messageboxes.h"
#include "pagewindow.h"
#include "webenginebrowser.h"

#include <utility>

using namespace std::chrono_literals;

LazyBrowser::LazyBrowser(MessageBoxes &alerts, MediaSaver &saver,
                         std::chrono::milliseconds requestTimeout, QObject *parent)
    : QObject(parent)
    , m_alerts(alerts)
    , m_saver(saver)
    , m_requestTimeout(requestTimeout)
{
    m_deadline.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the time given is the least waited.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &LazyBrowser::onDeadline);
}

LazyBrowser::~LazyBrowser()
{
    // The window borrows the engine's page: it goes first.
    delete m_pageWindow;
}

void LazyBrowser::start()
{
    if (m_engine)
        return;
    m_engine = std::make_unique<WebEngineBrowser>(m_alerts);
    WebEngineBrowser *engine = m_engine.get();
    connect(engine, &WebEngineBrowser::mediaRequested, &m_saver, &MediaSaver::save);
    // The script has answered: with a video, or with its alert.
    connect(engine, &WebEngineBrowser::mediaRequested, &m_deadline, &QTimer::stop);
    connect(engine, &WebEngineBrowser::alertShown, this, [this] {
        if (m_scriptSent)
            m_deadline.stop();
    });
    connect(engine, &WebEngineBrowser::pageOutOfMemory, this, [this] {
        m_deadline.stop();
        m_gaveUp = true;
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
    if (address.startsWith(QStringLiteral("javascript:"), Qt::CaseInsensitive)) {
        // A request given up has no page left to run a script in.
        if (m_gaveUp)
            return;
        m_scriptSent = true;
    } else if (!address.isEmpty()) {
        m_gaveUp = false;
        m_searchGivenUp = false;
        m_scriptSent = false;
        m_deadline.start(m_requestTimeout);
    }
    m_engine->Navigate(address);
}

void LazyBrowser::Stop()
{
    if (m_engine)
        m_engine->Stop();
}

void LazyBrowser::GoHome()
{
    // The request has ended.
    m_deadline.stop();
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

bool LazyBrowser::GaveUp()
{
    return std::exchange(m_gaveUp, false);
}

void LazyBrowser::WatchNextPage(bool watch)
{
    start();
    m_engine->WatchNextPage(watch);
}

void LazyBrowser::FindMedia()
{
    if (m_gaveUp || !m_engine)
        return;
    m_scriptSent = true;
    m_engine->FindMedia();
}

Browser::Search LazyBrowser::SearchState()
{
    if (m_searchGivenUp)
        return Search::NotFound;
    return m_engine ? m_engine->SearchState() : Search::None;
}

void LazyBrowser::ShowPage()
{
    if (!m_engine || !m_engine->finder()->searching())
        return;
    if (!m_pageWindow) {
        m_pageWindow = new PageWindow(m_engine->page());
        // Closed as soon as the search has what it looked for, or ends without it.
        connect(m_engine->finder(), &MediaFinder::stageChanged, m_pageWindow,
                [window = m_pageWindow.data()](MediaFinder::Stage stage) {
                    if (stage != MediaFinder::Stage::Looking &&
                        stage != MediaFinder::Stage::NeedsPerson)
                        window->finish();
                });
        // A person who closes it has had their go: the request gets its full time again.
        connect(m_pageWindow, &PageWindow::closedByPerson, this, [this] {
            if (m_deadline.isActive())
                m_deadline.start(m_requestTimeout);
        });
    }
    m_pageWindow->showAndRaise();
}

void LazyBrowser::onDeadline()
{
    // A page's message waiting for its reader is no runaway script, nor is a page a person
    // is clicking through.
    if (m_engine->messageOpen() || (m_pageWindow && m_pageWindow->isVisible())) {
        m_deadline.start(1s);
        return;
    }
    m_gaveUp = true;
    m_searchGivenUp = m_engine->finder()->searching();
    m_refusal = m_engine->finder()->rejection();
    m_engine->endPage();
}
