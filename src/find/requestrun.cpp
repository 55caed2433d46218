#include "requestrun.h"

#include "download.h"
#include "mediasaver.h"
#include "savebounds.h"
#include "scriptfinder.h"
#include "sitecatalogue.h"

#include <QLocale>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes);
}

} // namespace

RequestRun::RequestRun(Browser &browser, MediaSaver &saver, const RunOptions &options,
                       QObject *parent)
    : QObject(parent)
    , m_browser(browser)
    , m_saver(saver)
    , m_options(options)
    , m_scriptFinder(new ScriptFinder(browser, this))
{
    m_deadline.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the time given is the least waited.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &RequestRun::onDeadline);
}

RequestRun::~RequestRun()
{
    if (m_phase == Phase::Loading || m_phase == Phase::Finding)
        release();
}

void RequestRun::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}

void RequestRun::setActivity(const QString &text)
{
    if (m_activity == text)
        return;
    m_activity = text;
    emit activityChanged(text);
}

QString RequestRun::foundText(const MediaRequest &request)
{
    QStringList parts;
    if (request.duration > 0) {
        const qint64 seconds = qRound64(request.duration);
        if (seconds < 60)
            parts << QString::number(seconds) + u" s"_s;
        else if (seconds < 3600)
            parts << QString::number((seconds + 30) / 60) + u" min"_s;
        else
            parts << QString::number(seconds / 3600) + u" h "_s +
                         QString::number(seconds % 3600 / 60) + u" min"_s;
    }
    if (request.size.isValid() && !request.size.isEmpty())
        parts << QString::number(request.size.width()) + u'x' +
                     QString::number(request.size.height());
    return parts.isEmpty() ? u"found the video"_s : u"found: "_s + parts.join(u", "_s);
}

void RequestRun::listen(bool on)
{
    if (!on) {
        m_browser.disconnect(this);
        if (m_finder)
            m_finder->disconnect(this);
        return;
    }
    connect(&m_browser, &Browser::pageLoaded, this, &RequestRun::onPageLoaded);
    // A script's alert says it found nothing; the page's own, while it loads, say nothing
    // of its video.
    connect(&m_browser, &Browser::alertShown, this, [this](const QString &text) {
        if (m_phase == Phase::Finding && m_finder->alertEndsSearch())
            finish(Outcome::Alert, text);
    });
    connect(&m_browser, &Browser::pageEnded, this, [this](const QString &reason) {
        finish(Outcome::Failed, u"The page could not be loaded: "_s + reason, true);
    });
    // A person who closes the page has had their go: the request gets its full time again.
    connect(&m_browser, &Browser::personLeft, this, [this] {
        if (m_deadline.isActive())
            m_deadline.start(m_options.timeout);
    });
    connect(m_finder, &Finder::found, this, &RequestRun::onFound);
    // Nothing found once the page has loaded, been scrolled through and let play, and gone
    // quiet: where no person will come, that is the end.
    connect(m_finder, &Finder::searchChanged, this, [this](Finder::Search search) {
        if (search == Finder::Search::Holding)
            setActivity(u"waiting for the page to play"_s);
        else if (search == Finder::Search::Looking)
            setActivity(u"looking for the video"_s);
        if (search != Finder::Search::NeedsPerson || m_options.waitForPerson ||
            m_phase != Phase::Finding)
            return;
        const QString rejection = m_finder->rejection();
        m_searchGivenUp = true;
        finish(Outcome::NoVideo,
               u"no video found on the page: it may need a person (a consent or age wall)"_s, true,
               rejection);
    });
    connect(m_finder, &Finder::note, this, &RequestRun::note);
}

void RequestRun::start(const RunTarget &target)
{
    if (m_phase != Phase::Idle)
        return;
    m_target = target;
    const SiteRow *site = SiteCatalogue::site(target.site);
    // A site that no finder takes still has its page loaded; nothing then finds its video
    // (the script finder sends no script), and the request waits out its time.
    m_finder = m_scriptFinder;
    for (Finder *finder : {static_cast<Finder *>(m_scriptFinder), m_browser.pageFinder()}) {
        if (finder && finder->handles(site)) {
            m_finder = finder;
            break;
        }
    }
    listen(true);
    setPhase(Phase::Loading);
    setActivity(u"looking for the video"_s);
    m_deadline.start(m_options.timeout);
    m_finder->prepare();
    m_browser.Navigate(QString::fromUtf8(target.page.toEncoded()));
}

void RequestRun::onPageLoaded(Browser::LoadResult result, const QString &errorText)
{
    if (m_phase == Phase::Loading) {
        // An address that is itself a video or a stream ends its load unshown; the finder
        // has it already. A page that failed to load has nothing to find, and says so at
        // once, also where a person would have been asked to look at it.
        const bool failed = result == Browser::LoadResult::Failed ||
                            (m_options.findWhenLoaded && result != Browser::LoadResult::Succeeded);
        if (failed && !m_finder->hasCandidates()) {
            m_loadFailure = m_browser.loadFailure();
            finish(Outcome::Failed, u"The page could not be loaded: "_s + errorText, true);
            return;
        }
        if (m_options.findWhenLoaded)
            find();
    } else if (m_phase == Phase::Finding) {
        if (const QString why = m_finder->loadEnded(result, errorText); !why.isEmpty())
            finish(Outcome::Failed, why);
    }
}

void RequestRun::find(int format)
{
    if (m_phase != Phase::Loading)
        return;
    if (format >= 0)
        m_target.format = format;
    setPhase(Phase::Finding);
    m_finder->find(m_target);
}

void RequestRun::onFound(const MediaRequest &request)
{
    if (m_phase != Phase::Finding)
        return;
    m_deadline.stop();
    // From here on only the download says how the request goes.
    listen(false);
    m_media = request;
    // A stream is joined into its file anyway: it takes its tags then, not in a rewrite.
    if (const SiteRow *site = SiteCatalogue::site(m_target.site);
        site && site->anyPage && m_options.keep.metadata &&
        request.kind == MediaRequest::Kind::Stream)
        m_media->tags = ExtrasKeeper::tagsFor(request);
    setActivity(foundText(request));
    setPhase(Phase::Saving);
    emit mediaFound(*m_media);
    Download *download = m_saver.save(*m_media);
    m_download = download;
    emit downloadStarted(download);
    connect(download, &Download::finished, this, &RequestRun::onDownloadEnded);
    connect(download, &Download::failed, this, &RequestRun::onDownloadEnded);
    // Whatever saves it: a stream's size is only known as it grows.
    if (const qint64 max = m_saver.policy().maxFileSize; max > 0) {
        connect(download, &Download::progress, this, [this, max](qint64 received) {
            if (received <= max || m_phase != Phase::Saving || !m_download)
                return;
            m_download->disconnect(this);
            m_download->cancel();
            finish(Outcome::Failed, SaveBounds::overLimit(received, max, false));
        });
    }
    if (m_options.stallLimit <= 0ms)
        return;
    m_lastReceived = download->received();
    m_deadline.start(m_options.stallLimit);
    // Only new bytes count as life: the download's progress ticks every second regardless.
    connect(download, &Download::progress, this, [this](qint64 received) {
        if (received != m_lastReceived && m_phase == Phase::Saving) {
            m_lastReceived = received;
            m_deadline.start(m_options.stallLimit);
        }
    });
}

void RequestRun::onDownloadEnded()
{
    Download *d = m_download;
    if (!d || m_phase != Phase::Saving)
        return;
    switch (d->state()) {
    case Download::State::Finished:
        if (!d->warningText().isEmpty()) {
            m_kept.warnings.append(d->warningText());
            emit warning(d->warningText());
        }
        if (d->skipped())
            finish(Outcome::AlreadySaved, d->path());
        else
            keepExtras(d->path());
        break;
    case Download::State::Cancelled:
    case Download::State::Stopped:
        finish(Outcome::Stopped, d->errorText());
        break;
    default:
        // Nothing of the file came: the address itself failed.
        finish(Outcome::Failed, d->received() == 0
                                    ? u"The video could not be loaded: "_s + d->errorText()
                                    : d->errorText());
        break;
    }
}

// What the keeper kept, after what the download itself had to say.
void RequestRun::takeKept()
{
    const QStringList before = m_kept.warnings;
    m_kept = m_keeper->kept();
    m_kept.warnings = before + m_kept.warnings;
}

void RequestRun::keepExtras(const QString &path)
{
    const SiteRow *site = SiteCatalogue::site(m_target.site);
    // The five sites' old formats have no place for them, nor do their pages offer any.
    if (!m_media || !site || !site->anyPage || !ExtrasKeeper::hasWork(*m_media, m_options.keep)) {
        finish(Outcome::Saved, path);
        return;
    }
    m_deadline.stop();
    m_keeper = new ExtrasKeeper(*m_media, path, m_options.keep, this);
    connect(m_keeper, &ExtrasKeeper::note, this, &RequestRun::note);
    connect(m_keeper, &ExtrasKeeper::warning, this, &RequestRun::warning);
    connect(m_keeper, &ExtrasKeeper::finished, this, [this, path] {
        takeKept();
        m_keeper->deleteLater();
        finish(Outcome::Saved, path);
    });
    m_keeper->start();
}

QString RequestRun::seconds() const
{
    const auto limit = m_phase == Phase::Saving ? m_options.stallLimit : m_options.timeout;
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
           u" s"_s;
}

void RequestRun::onDeadline()
{
    if (m_phase == Phase::Saving) {
        // A stall is an interruption like any other: the ".part" is kept for the next run.
        const QString text = u"stalled: no data for "_s + seconds();
        if (m_download) {
            m_download->disconnect(this);
            m_download->stop();
        }
        finish(Outcome::TimedOut, text);
        return;
    }
    // A page's message waiting for its reader is no runaway script, nor is a page a person
    // is clicking through.
    if (m_browser.heldByPerson()) {
        m_deadline.start(1s);
        return;
    }
    const Finder::Search search = m_finder->search();
    const bool searched =
        search == Finder::Search::Looking || search == Finder::Search::NeedsPerson;
    const QString rejection = m_finder->rejection();
    const QString after = seconds();
    m_finder->stop();
    listen(false);
    // Its script may never return: the page is ended, not just stopped.
    m_browser.EndPage();
    if (searched) {
        m_searchGivenUp = true;
        finish(Outcome::NoVideo,
               u"no video found on the page after "_s + after +
                   u": it may need a person (a consent or age wall)"_s,
               true, rejection);
    } else {
        finish(Outcome::TimedOut, u"No video arrived in time"_s, true);
    }
}

void RequestRun::stop()
{
    if (m_phase == Phase::Done)
        return;
    // The video is whole: what its extras had got so far is let go.
    if (m_keeper) {
        const QString path = m_download ? m_download->path() : QString();
        takeKept();
        delete m_keeper;
        finish(Outcome::Saved, path);
        return;
    }
    QString text = u"interrupted before the video started"_s;
    if (m_download && m_download->recordingLive()) {
        // The recording is finished into its file; its end ends the run.
        m_download->stop();
        return;
    }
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
    finish(Outcome::Stopped, text);
}

void RequestRun::release()
{
    if (m_phase != Phase::Loading && m_phase != Phase::Finding) {
        m_released = true;
        return;
    }
    m_deadline.stop();
    listen(false);
    m_finder->stop();
    m_released = true;
    finish(Outcome::Stopped, u"a newer request took its place"_s);
}

Finder::Search RequestRun::search() const
{
    if (m_searchGivenUp)
        return Finder::Search::NotFound;
    if (m_released || !m_finder ||
        (m_phase != Phase::Loading && m_phase != Phase::Finding && m_phase != Phase::Saving))
        return Finder::Search::None;
    return m_finder->search();
}

void RequestRun::finish(Outcome outcome, const QString &text, bool gaveUp, const QString &rejection)
{
    if (m_phase == Phase::Done)
        return;
    // A search given up stops looking at the page.
    if (m_finder && m_phase != Phase::Saving && !m_released)
        m_finder->stop();
    listen(false);
    m_deadline.stop();
    m_result = {outcome, text, rejection, gaveUp, m_loadFailure};
    if (outcome == Outcome::NoVideo)
        setActivity(u"no video on this page"_s);
    setPhase(Phase::Done);
    emit finished(m_result);
}
