#include "headlessfetch.h"

#include "mediasaver.h"
#include "sitecatalogue.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes);
}

} // namespace

HeadlessFetch::HeadlessFetch(WebEngineBrowser &browser, MediaSaver &saver, QObject *parent)
    : QObject(parent)
    , m_browser(browser)
    , m_saver(saver)
{
    m_timeout.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the time given is the least waited.
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, &HeadlessFetch::onTimeout);
    connect(&m_browser, &WebEngineBrowser::pageLoaded, this, &HeadlessFetch::onPageLoaded);
    connect(&m_browser, &WebEngineBrowser::mediaRequested, this, &HeadlessFetch::onMedia);
    // A script's alert says it found nothing; any other page's alerts say nothing about
    // its video.
    connect(&m_browser, &WebEngineBrowser::alertShown, this, [this](const QString &text) {
        if ((m_phase == Phase::PageLoading && !m_findOnPage) || m_phase == Phase::ScriptSent)
            finish(Alert, text);
    });
}

void HeadlessFetch::start(const QUrl &page, int siteKey, int formatIndex, int timeoutSeconds)
{
    const SiteRow *row = SiteCatalogue::site(siteKey);
    m_findOnPage = row && row->anyPage;
    const ExtractionScript *script = SiteCatalogue::script(siteKey, formatIndex);
    if (!script && !m_findOnPage) {
        finish(Refused, u"This site has no script for that format"_s);
        return;
    }
    m_script = script ? script->address : QString();
    m_phase = Phase::PageLoading;
    m_timeoutSeconds = qBound(1, timeoutSeconds, MaxTimeoutSeconds);
    m_timeout.setInterval(m_timeoutSeconds * 1000);
    m_timeout.start();
    m_browser.WatchNextPage(m_findOnPage);
    m_browser.Navigate(QString::fromUtf8(page.toEncoded()));
}

void HeadlessFetch::onPageLoaded(WebEngineBrowser::LoadResult result, const QString &errorText)
{
    using LoadResult = WebEngineBrowser::LoadResult;
    if (m_phase == Phase::PageLoading) {
        // An address that is itself a video or a stream ends its load unshown; the finder
        // has it already.
        const bool hasCandidates = m_findOnPage && m_browser.finder()->candidateCount() > 0;
        if (result != LoadResult::Succeeded && !hasCandidates) {
            finish(Failed, u"The page could not be loaded: "_s + errorText);
            return;
        }
        if (m_findOnPage) {
            m_phase = Phase::Finding;
            m_browser.FindMedia();
            return;
        }
        m_phase = Phase::ScriptSent;
        m_browser.Navigate(m_script);
    } else if (m_phase == Phase::Finding) {
        // The page's process died under the search.
        if (result == LoadResult::Failed && !m_browser.finder()->searching())
            finish(Failed, u"The page could not be loaded: "_s + errorText);
    } else if (m_phase == Phase::ScriptSent) {
        // The script's navigation is stopped before it is sent and ends as "stopped";
        // anything else means it led nowhere the saver could go.
        if (result == LoadResult::Failed)
            finish(Failed, u"The video could not be loaded: "_s + errorText);
        else if (result == LoadResult::Succeeded)
            finish(Failed, u"The video address led to a web page, not a file"_s);
    }
}

void HeadlessFetch::onMedia(const MediaRequest &request)
{
    if (m_phase != Phase::ScriptSent && m_phase != Phase::Finding)
        return;
    m_phase = Phase::Saving;
    emit mediaFound(request);
    m_download = m_saver.save(request);
    emit downloadStarted(m_download);
    m_lastReceived = m_download->received();
    m_timeout.start();
    // Only new bytes count as life: the download's progress ticks every second regardless.
    connect(m_download, &Download::progress, this, [this](qint64 received) {
        if (received != m_lastReceived) {
            m_lastReceived = received;
            m_timeout.start();
        }
    });
    connect(m_download, &Download::finished, this,
            [this](const QString &path) { finish(Saved, path); });
    connect(m_download, &Download::failed, this, [this](const QString &reason) {
        // Nothing of the file came: the address itself failed.
        finish(Failed, m_download && m_download->received() == 0
                           ? u"The video could not be loaded: "_s + reason
                           : reason);
    });
}

void HeadlessFetch::onTimeout()
{
    if (m_phase == Phase::Finding) {
        const QString refused = m_browser.finder()->rejection();
        finish(TimedOut, u"no video found on the page after "_s +
                             QString::number(m_timeoutSeconds) +
                             u" s: it may need a person (a consent or age wall); try the "
                             "window's Show page"_s +
                             (refused.isEmpty() ? QString()
                                                : u". What the page offered could not be "
                                                  "saved: "_s +
                                                      refused));
        return;
    }
    if (m_phase != Phase::Saving) {
        finish(TimedOut, u"No video arrived in time"_s);
        return;
    }
    // A stall is an interruption like any other: the ".part" is kept for the next run.
    if (m_download) {
        m_download->disconnect(this);
        m_download->stop();
    }
    finish(TimedOut, u"stalled: no data for "_s + QString::number(m_timeoutSeconds) + u" s"_s);
}

void HeadlessFetch::interrupt(int signal)
{
    if (m_phase == Phase::Done)
        return;
    QString text = u"interrupted before the video started"_s;
    if (m_download && m_download->state() == Download::State::Running) {
        m_download->disconnect(this);
        m_download->stop();
        const qint64 got = m_download->received();
        const qint64 total = m_download->total();
        if (!m_download->keepsPartWhenStopped())
            text = u"interrupted after "_s + sizeText(got) +
                   u" of the stream; a stream cannot be continued, so nothing was kept"_s;
        else if (m_download->state() == Download::State::Stopped && got > 0)
            text = u"interrupted after "_s + sizeText(got) +
                   (total > 0 ? u" of "_s + sizeText(total) : QString()) + u"; kept in "_s +
                   m_download->partPath() + u", the same request continues it"_s;
        else
            text = u"interrupted before any of the video arrived"_s;
    }
    finish(128 + signal, text);
}

void HeadlessFetch::finish(int outcome, const QString &text)
{
    if (m_phase == Phase::Done)
        return;
    // A search given up stops looking at the page.
    if (m_findOnPage && m_phase != Phase::Saving)
        m_browser.finder()->off();
    m_phase = Phase::Done;
    m_timeout.stop();
    emit done(outcome, text);
}
