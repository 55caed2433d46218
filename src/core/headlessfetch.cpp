/*
 * Fetches one video without a window by moving through phases. First the page loads, then the
 * site's extraction script is sent as a navigation, then the first media request is saved. The
 * first outcome to reach finish ends everything. One single-shot timer bounds the wait from start
 * to the media request, and it is restarted on every transfer progress, so it also bounds a stall
 * in the download.
 */
#include "headlessfetch.h"

#include "mediasaver.h"
#include "sitecatalogue.h"

using namespace Qt::StringLiterals;

HeadlessFetch::HeadlessFetch(WebEngineBrowser &browser, MediaSaver &saver, QObject *parent)
    : QObject(parent)
    , m_browser(browser)
    , m_saver(saver)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (m_download)
            m_download->cancel();
        finish(TimedOut, m_phase == Phase::Saving ? u"The download stalled"_s
                                                  : u"No video arrived in time"_s);
    });
    connect(&m_browser, &WebEngineBrowser::pageLoaded, this, &HeadlessFetch::onPageLoaded);
    connect(&m_browser, &WebEngineBrowser::mediaRequested, this, &HeadlessFetch::onMedia);
    connect(&m_browser, &WebEngineBrowser::alertShown, this, [this](const QString &text) {
        // An alert ends the fetch only while the page or its script may still raise it; once
        // saving has started, alerts are ignored.
        if (m_phase == Phase::PageLoading || m_phase == Phase::ScriptSent)
            finish(Alert, text);
    });
}

void HeadlessFetch::start(const QUrl &page, int siteKey, int formatIndex, int timeoutSeconds)
{
    const ExtractionScript *script = SiteCatalogue::script(siteKey, formatIndex);
    if (!script) {
        // Reported at once, before any navigation, and the timer is never started.
        finish(Refused, u"This site has no script for that format"_s);
        return;
    }
    m_script = script->address;
    m_phase = Phase::PageLoading;
    m_timeout.setInterval(timeoutSeconds * 1000);
    m_timeout.start();
    m_browser.Navigate(QString::fromUtf8(page.toEncoded()));
}

void HeadlessFetch::onPageLoaded(WebEngineBrowser::LoadResult result, const QString &errorText)
{
    using LoadResult = WebEngineBrowser::LoadResult;
    if (m_phase == Phase::PageLoading) {
        if (result != LoadResult::Succeeded) {
            finish(Failed, u"The page could not be loaded: "_s + errorText);
            return;
        }
        // The script address goes out only after the page loaded successfully, as a second
        // navigation in the same browser.
        m_phase = Phase::ScriptSent;
        m_browser.Navigate(m_script);
    } else if (m_phase == Phase::ScriptSent) {
        // A navigation that becomes a download ends as "stopped"; anything else means
        // the script's address was no file.
        if (result == LoadResult::Failed)
            finish(Failed, u"The video could not be loaded: "_s + errorText);
        else if (result == LoadResult::Succeeded)
            finish(Failed, u"The video address led to a web page, not a file"_s);
    }
}

void HeadlessFetch::onMedia(const MediaRequest &request)
{
    // Also accepted while the page is still loading, because the page may ask for the media
    // itself. Any request after the first is ignored, since the phase is then Saving.
    if (m_phase != Phase::ScriptSent && m_phase != Phase::PageLoading)
        return;
    // Set before the already-saved check, so later page events can no longer end the fetch.
    m_phase = Phase::Saving;
    if (m_alreadySaved) {
        const QString existing = m_alreadySaved(request);
        if (!existing.isEmpty()) {
            finish(Saved, existing);
            return;
        }
    }
    m_download = m_saver.start(request);
    emit downloadStarted(m_download);
    // From here the timer restarts on each progress, so it measures how long the transfer has been
    // quiet.
    m_timeout.start();
    connect(m_download, &MediaDownload::progress, this, [this] { m_timeout.start(); });
    connect(m_download, &MediaDownload::finished, this,
            [this](const QString &path) { finish(Saved, path); });
    connect(m_download, &MediaDownload::failed, this,
            [this](const QString &reason) { finish(Failed, reason); });
}

void HeadlessFetch::finish(int outcome, const QString &text)
{
    // Only the first outcome is reported; later calls do nothing.
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_timeout.stop();
    emit done(outcome, text);
}
