#include "webenginebrowser.h"

#include "displaytext.h"
#include "messageboxes.h"
#include "requestwatch.h"
#include "sitecatalogue.h"

#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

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
        const QString text = printable(msg);
        emit m_owner.alertShown(text);
        m_owner.m_alerts.show(text, QStringLiteral("Message from webpage"), MsgIcon::Exclamation,
                              MsgButtons::Ok);
    }
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {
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
    : QObject(parent)
    , m_alerts(alerts)
    , m_profile(new QWebEngineProfile(this))
    , m_watch(new RequestWatch(this))
{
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
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The engine wants its pages gone before their profile.
    delete m_page;
}

void WebEngineBrowser::createPage()
{
    auto *page = new Page(m_profile, *this);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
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
        emit pageLoaded(result, info.errorString());
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status == QWebEnginePage::NormalTerminationStatus || page != m_page)
                    return;
                // A page whose process was killed no longer reports its loads reliably:
                // it is replaced by a fresh one. Media already handed to the saver does not
                // depend on it.
                page->disconnect(this);
                page->deleteLater();
                createPage();
                m_busy = false;
                m_startPending = false;
                emit pageLoaded(LoadResult::Failed,
                                QStringLiteral("The web engine's page process ended unexpectedly"));
            });
    m_page = page;
}

void WebEngineBrowser::Navigate(const QString &address)
{
    if (!m_page || address.isEmpty())
        return;
    if (address.startsWith(QStringLiteral("javascript:"), Qt::CaseInsensitive)) {
        // Run in the page's own world, like an address typed into the bar: the page's
        // document and globals are visible and nothing replaces the document.
        m_lastScript = address;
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
    m_watch->expectMedia(false);
    m_scriptRunning = false;
    m_busy = true;
    m_startPending = true;
    m_requested = QUrl(address);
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
    const bool busy = m_busy || m_spellUnseen;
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
        takeMedia(m_scriptNavigations.last());
}

void WebEngineBrowser::takeMedia(const QUrl &url)
{
    MediaRequest request;
    request.url = url;
    request.pageUrl = m_pageAddress;
    request.referrer = m_page ? m_page->url() : QUrl();
    request.userAgent = m_profile->httpUserAgent().toUtf8();
    request.cookies = m_cookies.allCookies();
    request.pageTitle = m_title;
    if (const ExtractionScript *script = SiteCatalogue::scriptByAddress(m_lastScript))
        request.extension = script->extension;
    emit mediaRequested(request);
}
