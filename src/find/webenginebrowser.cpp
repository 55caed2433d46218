#include "webenginebrowser.h"

#include "displaytext.h"
#include "engineenvironment.h"
#include "loaderror.h"
#include "messageboxes.h"
#include "requestwatch.h"

#include <QFile>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <algorithm>
#include <csignal>
#include <utility>

class WebEngineBrowser::Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile *profile, WebEngineBrowser &owner)
        : QWebEnginePage(profile, &owner)
        , m_owner(owner)
    {
    }

protected:
    void javaScriptAlert(const QUrl &, const QString &msg) override
    {
        // A page already replaced has nothing more to say.
        if (m_owner.m_page == this)
            m_owner.onAlert(printable(msg));
    }
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                  const QString &) override
    {
        // The page's own messages are not shown; the finder's watch script reports here.
        if (m_owner.m_page == this)
            m_owner.m_finder->onConsoleMessage(message);
    }
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Told in the order the page started them, and before any request is sent.
        if (isMainFrame)
            m_owner.onNavigation(url);
        return true;
    }

private:
    WebEngineBrowser &m_owner;
};

WebEngineBrowser::WebEngineBrowser(MessageBoxes &alerts, QObject *parent)
    : Browser(parent)
    , m_alerts(alerts)
    , m_profile(new QWebEngineProfile(this))
    , m_watch(new RequestWatch(this))
    , m_finder(new MediaFinder([this](const QUrl &url) { return requestFor(url); }, this))
{
    connect(m_watch, &RequestWatch::requestSeen, m_finder, &MediaFinder::onRequest);
    // A cached watch page would never reach the server and could carry an expired media
    // address; and a cache entry still being written by an abandoned transfer held a later
    // identical request back until the next navigation.
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setUrlRequestInterceptor(m_watch);
    // A script that found nothing says so; whatever the page does next is not the media.
    connect(this, &WebEngineBrowser::alertShown, m_watch, [this] { m_watch->expectMedia(false); });
    QWebEngineCookieStore *store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie &c) { m_cookies.insertCookie(c); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie &c) { m_cookies.deleteCookie(c); });
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            &WebEngineBrowser::onDownloadRequested);
    createPage();
    m_alertClock.start();
    connect(&m_memorySampler, &QTimer::timeout, this, &WebEngineBrowser::sampleMemory);
    m_memorySampler.start(1000);
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The engine wants its pages gone before their profile.
    for (const QPointer<QWebEnginePage> &retired : std::as_const(m_retiredPages))
        delete retired;
    delete m_page;
}

void WebEngineBrowser::createPage()
{
    auto *page = new Page(m_profile, *this);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    m_sampledPid = 0;
    m_peakKiB = 0;
    connect(page, &QWebEnginePage::renderProcessPidChanged, this, &WebEngineBrowser::sampleMemory);
    // A stopped navigation leaves the page as it was instead of showing an error page.
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_busy = true;
        m_spellUnseen = true;
        m_startPending = false;
    });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        // The end of a load given up for a newer one can arrive after that one was asked
        // for and before it has started: it says nothing about the newer load.
        if (m_startPending && info.url() != m_requested)
            return;
        m_startPending = false;
        m_busy = false;
        LoadResult result = LoadResult::Failed;
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            result = LoadResult::Succeeded;
        else if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
            result = LoadResult::Stopped;
        else if (m_scriptNavigations.contains(info.url()))
            result = LoadResult::Stopped; // the script's navigation, stopped before it was sent
        if (result == LoadResult::Succeeded && info.url().scheme() != u"about")
            m_title = m_page->title();
        m_failure = result == LoadResult::Failed ? loadFailureOf(info) : LoadFailure{};
        emit pageLoaded(result, loadErrorText(info));
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status == QWebEnginePage::NormalTerminationStatus || page != m_page)
                    return;
                // When the script heap is full, V8 ends the process with a trap: reported as
                // a crash whose code is SIGTRAP, as for a failed check, but by a process
                // that had grown to near the heap's cap.
                const bool outOfMemory = status == QWebEnginePage::CrashedTerminationStatus &&
                                         exitCode == SIGTRAP &&
                                         m_peakKiB >= EngineEnvironment::ScriptHeapMiB * 1024 / 2;
                replacePage();
                const QString reason =
                    outOfMemory
                        ? outOfMemoryText()
                        : QStringLiteral("The web engine's page process ended unexpectedly");
                if (outOfMemory) {
                    emit pageOutOfMemory();
                    emit pageEnded(reason);
                }
                m_failure = {};
                emit pageLoaded(LoadResult::Failed, reason);
            });
    m_page = page;
}

void WebEngineBrowser::replacePage()
{
    // A page whose process died no longer reports its loads reliably: a fresh one takes
    // its place. Media already handed to the saver does not depend on it. A page whose
    // message is up is still inside its alert: it goes once that has returned.
    QWebEnginePage *old = m_page;
    old->disconnect(this);
    // A search has nothing left to watch.
    m_finder->off();
    m_watch->letPagePlay(false);
    if (m_openMessages > 0) {
        m_retiredPages.append(old);
        m_alerts.closePageMessages();
    } else {
        old->deleteLater();
    }
    createPage();
    m_busy = false;
    m_startPending = false;
}

void WebEngineBrowser::endPage()
{
    if (!m_page)
        return;
    const qint64 pid = m_page->renderProcessPid();
    replacePage();
    // Stopping cannot break into a script that never returns; ending its process can, as
    // a browser's "exit page" does.
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
}

void WebEngineBrowser::sampleMemory()
{
    const qint64 pid = m_page ? m_page->renderProcessPid() : 0;
    if (pid > 0 && pid != m_sampledPid) {
        m_sampledPid = pid;
        m_peakKiB = 0;
    }
    if (pid <= 0)
        return;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            m_peakKiB = std::max(m_peakKiB, line.mid(6).trimmed().split(' ').first().toLongLong());
}

void WebEngineBrowser::onAlert(const QString &text)
{
    const AlertGate::Verdict verdict = m_alertGate.arrive(m_alertClock.elapsed());
    if (verdict == AlertGate::Verdict::Drop) {
        emit alertDropped();
        return;
    }
    emit alertShown(text);
    const int request = m_pageRequests;
    ++m_openMessages;
    const bool stop = m_alerts.showPageMessage(text, QStringLiteral("Message from webpage"),
                                               verdict == AlertGate::Verdict::ShowOfferingStop);
    if (stop && request == m_pageRequests)
        m_alertGate.stop();
    if (--m_openMessages == 0)
        for (const QPointer<QWebEnginePage> &retired : std::exchange(m_retiredPages, {}))
            if (retired)
                retired->deleteLater();
}

void WebEngineBrowser::Navigate(const QString &address)
{
    if (!m_page || address.isEmpty())
        return;
    if (address.startsWith(QStringLiteral("javascript:"), Qt::CaseInsensitive)) {
        // Run in the page's own world, like an address typed into the bar: the page's
        // document and globals are visible and nothing replaces the document.
        m_scriptNavigations.clear();
        m_scriptRunning = true;
        m_watch->expectMedia(true);
        // The result comes back after every navigation the script started has been told.
        const int run = ++m_scriptRuns;
        m_page->runJavaScript(address.mid(11), QWebEngineScript::MainWorld,
                              [self = QPointer<WebEngineBrowser>(this), run](const QVariant &) {
                                  if (self && self->m_scriptRuns == run)
                                      self->onScriptDone();
                              });
        return;
    }
    // A new request starts afresh. A page still waiting on its message is left behind
    // with it: the new request gets a fresh page, and the old one is not heard again.
    ++m_pageRequests;
    m_alertGate.reset();
    if (m_openMessages > 0)
        replacePage();
    m_watch->expectMedia(false);
    m_scriptRunning = false;
    m_busy = true;
    m_startPending = true;
    m_requested = QUrl(address);
    // Watched from before its first request, or not at all.
    const bool watch = m_finder->takePrepared() && m_requested.scheme() != u"about";
    m_watch->letPagePlay(watch);
    if (watch)
        m_finder->watch(m_page);
    else
        m_finder->off();
    // A new page voids the last script's result; going home after it (the window does so
    // as soon as the script's navigation has ended) does not.
    if (m_requested.scheme() != u"about") {
        m_pageAddress = m_requested;
        ++m_scriptRuns;
    }
    m_page->load(m_requested);
}

void WebEngineBrowser::Stop()
{
    m_scriptRunning = false;
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
    m_busy = false;
    m_startPending = false;
    m_spellUnseen = false;
}

void WebEngineBrowser::GoHome()
{
    Navigate(homeAddress());
}

void WebEngineBrowser::Refresh()
{
    if (!m_page)
        return;
    m_scriptRunning = false;
    m_busy = true;
    m_page->triggerAction(QWebEnginePage::Reload);
}

bool WebEngineBrowser::Busy()
{
    // A load that starts and ends between two polls still counts once, so a watcher
    // that polls never misses a navigation.
    const bool busy = m_busy || m_spellUnseen || m_finder->searching();
    m_spellUnseen = false;
    return busy;
}

void WebEngineBrowser::onDownloadRequested(QWebEngineDownloadRequest *download)
{
    // Not accepting a download cancels it. The media never arrives this way (the script's
    // navigation is stopped before it is sent); whatever else the page downloads, an
    // attachment, a link, a frame, is never saved.
    download->cancel();
}

void WebEngineBrowser::onNavigation(const QUrl &url)
{
    if (m_scriptRunning)
        m_scriptNavigations.append(url);
}

void WebEngineBrowser::onScriptDone()
{
    m_scriptRunning = false;
    if (!m_scriptNavigations.isEmpty())
        emit scriptNavigated(requestFor(m_scriptNavigations.last()));
}

MediaRequest WebEngineBrowser::requestFor(const QUrl &url) const
{
    MediaRequest request;
    request.url = url;
    request.pageUrl = m_pageAddress;
    request.referrer = m_page ? m_page->url() : QUrl();
    request.userAgent = m_profile->httpUserAgent().toUtf8();
    request.cookies = m_cookies.allCookies();
    request.pageTitle = m_title;
    return request;
}
