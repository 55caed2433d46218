#include "mediafinder.h"

#include "sitecatalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int TickMs = 100;
// Nothing new this long: the page has shown what it has.
constexpr qint64 QuietMs = 1000;
// The longest wait for probes still running once one video is known.
constexpr qint64 SettleMs = 6000;
// Nothing found this long after the load: the page is let play.
constexpr qint64 PlayAfterMs = 1000;
// Nothing found this long after that: it may need a person.
constexpr qint64 PersonAfterMs = 4000;
// A short video's end, and this long after it, is waited for: a player starts the main
// video after its advert.
constexpr qint64 HoldMarginMs = 3000;
constexpr qint64 ReadEveryMs = 2000;
constexpr qsizetype MaxReportChars = 16 * 1024;
constexpr qsizetype MaxPageDataChars = 1024 * 1024;
constexpr int MaxAddressChars = 8192;

const QString ScriptName = u"reelcatch media finder"_s;

QString resourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString key(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

QString describe(const StreamInfo &info)
{
    QString text = info.kind == StreamInfo::Kind::Hls    ? u"HLS"_s
                   : info.kind == StreamInfo::Kind::Dash ? u"DASH"_s
                                                         : info.container + u" file"_s;
    text += info.duration >= 0 ? u", "_s + QString::number(info.duration, 'f', 1) + u" s"_s
                               : u", length unknown"_s;
    if (info.size.isValid())
        text += u", "_s + QString::number(info.size.width()) + u'x' +
                QString::number(info.size.height());
    if (!info.hasVideo)
        text += u", no video"_s;
    return text;
}

qint64 areaOf(const QSize &size)
{
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

} // namespace

MediaFinder::MediaFinder(RequestFor requestFor, QObject *parent)
    : Finder(parent)
    , m_requestFor(std::move(requestFor))
{
    m_tick.setInterval(TickMs);
    connect(&m_tick, &QTimer::timeout, this, &MediaFinder::tick);
    m_clock.start();
}

MediaFinder::~MediaFinder()
{
    off();
}

bool MediaFinder::handles(const SiteRow *site) const
{
    return site && site->anyPage;
}

Finder::Search MediaFinder::search() const
{
    switch (m_stage) {
    case Stage::Looking:
        return Search::Looking;
    case Stage::NeedsPerson:
        return Search::NeedsPerson;
    default:
        return Search::None;
    }
}

QString MediaFinder::loadEnded(Browser::LoadResult result, const QString &errorText) const
{
    // The page's process died under the search, which it ended.
    return result == Browser::LoadResult::Failed && !searching()
               ? u"The page could not be loaded: "_s + errorText
               : QString();
}

MediaFinder::Hint MediaFinder::hintFor(const QUrl &url, const QByteArray &contentType)
{
    const QByteArray type = contentType.trimmed().toLower().split(';').first().trimmed();
    if (type.contains("mpegurl"))
        return Hint::Hls;
    if (type == "application/dash+xml")
        return Hint::Dash;
    const QString path = url.path().toLower();
    if (path.endsWith(".m3u8"_L1) || path.endsWith(".m3u"_L1))
        return Hint::Hls;
    if (path.endsWith(".mpd"_L1))
        return Hint::Dash;
    for (const char *suffix : {".mp4", ".webm", ".m4v", ".mov"})
        if (path.endsWith(QLatin1StringView(suffix)))
            return Hint::File;
    // Segments of a stream are video too, but never the video.
    if (type.startsWith("video/") && type != "video/mp2t" && !type.contains("segment"))
        return Hint::File;
    return Hint::None;
}

void MediaFinder::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    emit stageChanged(stage);
}

void MediaFinder::watch(QWebEnginePage *page)
{
    off();
    if (!page)
        return;
    m_page = page;
    ++m_generation;
    const QByteArray random = QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
                              QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    m_token = u"reelcatch-"_s + QString::fromLatin1(random);
    QWebEngineScript script;
    script.setName(ScriptName);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(resourceText(u":/finder/watch.js"_s).replace(u"@TOKEN@"_s, m_token));
    page->scripts().insert(script);
    // A player that starts by itself shows its video sooner; nobody hears it.
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page->setAudioMuted(true);
    m_clock.restart();
    m_lastNewMs = 0;
    setStage(Stage::Watching);
}

void MediaFinder::off()
{
    for (const QPointer<StreamCopy> &probe : std::exchange(m_probes, {}))
        delete probe.data(); // waits for its thread, which the cancel ends at once
    if (m_page) {
        for (const QWebEngineScript &s : m_page->scripts().find(ScriptName))
            m_page->scripts().remove(s);
        m_page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
        m_page->setAudioMuted(false);
    }
    m_page.clear();
    m_tick.stop();
    m_candidates.clear();
    m_index.clear();
    m_parts.clear();
    m_probesStarted = 0;
    m_searchMs = m_firstGoodMs = m_playedMs = m_lastReadMs = m_endedMs = -1;
    m_pageRead = false;
    m_playing = false;
    m_rejection.clear();
    m_rejectionRank = 4;
    m_title.clear();
    m_documentTitle.clear();
    m_token.clear();
    setStage(Stage::Off);
}

void MediaFinder::beginSearch()
{
    if (m_stage != Stage::Watching)
        return;
    m_searchMs = now();
    setStage(Stage::Looking);
    readPage();
    m_tick.start();
}

void MediaFinder::onRequest(const RequestWatch::Seen &seen)
{
    if (m_stage == Stage::Off || m_stage == Stage::Found)
        return;
    using Type = QWebEngineUrlRequestInfo::ResourceType;
    const Hint hint = hintFor(seen.url);
    switch (seen.resourceType) {
    case Type::ResourceTypeMedia:
        consider(seen.url, hint == Hint::None ? Hint::File : hint, 2, u"a media element asked"_s);
        break;
    case Type::ResourceTypeMainFrame:
    case Type::ResourceTypeSubFrame:
        // A page that is itself a video or stream.
        if (hint != Hint::None)
            consider(seen.url, hint, 0, u"the page is a video"_s);
        break;
    case Type::ResourceTypeXhr:
    case Type::ResourceTypeUnknown:
    case Type::ResourceTypeSubResource:
        if (hint == Hint::Hls || hint == Hint::Dash)
            consider(seen.url, hint, 0, u"the page fetched a manifest"_s);
        else if (hint == Hint::File)
            consider(seen.url, hint, 3, u"the page fetched a file"_s);
        break;
    default:
        break;
    }
}

bool MediaFinder::onConsoleMessage(const QString &message)
{
    if (m_token.isEmpty() || !message.startsWith(m_token) || message.size() > MaxReportChars)
        return false;
    if (m_stage == Stage::Off || m_stage == Stage::Found)
        return true;
    const QJsonObject report =
        QJsonDocument::fromJson(QStringView(message).sliced(m_token.size()).toUtf8()).object();
    const QString kind = report.value("k"_L1).toString();
    const QUrl url(report.value("u"_L1).toString(), QUrl::StrictMode);
    const QByteArray extra = report.value("x"_L1).toString().toUtf8();
    if (kind == "request"_L1 || kind == "response"_L1) {
        const Hint hint = hintFor(url, kind == "response"_L1 ? extra : QByteArray());
        if (hint == Hint::Hls || hint == Hint::Dash)
            consider(url, hint, 0, u"the page fetched a manifest"_s);
        else if (hint == Hint::File && kind == "request"_L1)
            consider(url, hint, 3, u"the page fetched a file"_s);
    } else if (kind == "media"_L1) {
        const Hint hint = hintFor(url);
        consider(url, hint == Hint::None ? Hint::File : hint, 1,
                 u"a script set a video's source"_s);
    } else if (kind == "playing"_L1) {
        m_playing = true;
        const Hint hint = hintFor(url);
        consider(url, hint == Hint::None ? Hint::File : hint, 0, u"a video plays it"_s);
    } else if (kind == "pause"_L1 || kind == "ended"_L1) {
        m_playing = false;
        if (kind == "ended"_L1)
            m_endedMs = now();
    } else if (kind == "mse"_L1) {
        emit note(u"the page plays through MediaSource ("_s + QString::fromUtf8(extra) + u')');
    }
    return true;
}

void MediaFinder::consider(const QUrl &url, Hint hint, int rank, const QString &how, qint64 area)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http"_L1 && scheme != "https"_L1) ||
        url.toEncoded().size() > MaxAddressChars)
        return;
    const QString k = key(url);
    if (Candidate *known = find(url)) {
        if (rank < known->rank) {
            known->rank = rank;
            known->how = how;
        }
        known->area = std::max(known->area, area);
        if (known->hint == Hint::None)
            known->hint = hint;
        return;
    }
    if (m_candidates.size() >= size_t(MaxCandidates))
        return;
    Candidate c;
    c.url = url.adjusted(QUrl::RemoveFragment);
    c.hint = hint;
    c.rank = rank;
    c.area = area;
    c.how = how;
    c.seenMs = now();
    if (m_parts.contains(k))
        c.probe = Candidate::Probe::Covered;
    m_index.insert(k, m_candidates.size());
    m_candidates.push_back(c);
    m_lastNewMs = c.seenMs;
    emit note(u"candidate: "_s + c.url.toDisplayString() + u" ("_s + how + u')');
    if (!m_batch)
        schedule();
}

MediaFinder::Candidate *MediaFinder::find(const QUrl &url)
{
    const auto it = m_index.constFind(key(url));
    return it == m_index.constEnd() ? nullptr : &m_candidates[*it];
}

void MediaFinder::readPage()
{
    if (!m_page)
        return;
    m_lastReadMs = now();
    static const QString script = resourceText(u":/finder/pagedata.js"_s);
    m_page->runJavaScript(
        script, QWebEngineScript::ApplicationWorld,
        [self = QPointer<MediaFinder>(this), generation = m_generation](const QVariant &result) {
            if (!self || self->m_generation != generation || !self->searching())
                return;
            self->m_pageRead = true;
            self->onPageData(result.toString());
        });
}

void MediaFinder::onPageData(const QString &json)
{
    if (json.size() > MaxPageDataChars)
        return;
    const QJsonObject data = QJsonDocument::fromJson(json.toUtf8()).object();
    m_batch = true;
    m_title = data.value("title"_L1).toString().trimmed();
    m_documentTitle = data.value("documentTitle"_L1).toString().trimmed();
    for (const auto &[key, source] : {std::pair{"meta"_L1, u"the page's meta data"_s},
                                      std::pair{"ld"_L1, u"the page's JSON-LD"_s}}) {
        for (const auto &v : data.value(key).toArray()) {
            const QUrl url(v.toString(), QUrl::StrictMode);
            const Hint hint = hintFor(url);
            consider(url, hint == Hint::None ? Hint::File : hint, 1, source);
        }
    }
    for (const auto &v : data.value("videos"_L1).toArray()) {
        const QJsonObject video = v.toObject();
        const QUrl url(video.value("u"_L1).toString(), QUrl::StrictMode);
        const Hint hint = hintFor(url);
        consider(url, hint == Hint::None ? Hint::File : hint, 2, u"a video element"_s,
                 qint64(video.value("a"_L1).toDouble()));
    }
    m_batch = false;
    schedule();
}

void MediaFinder::play()
{
    if (!m_page)
        return;
    m_playedMs = now();
    emit note(u"nothing found yet: letting the page play"_s);
    static const QString script = resourceText(u":/finder/play.js"_s);
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                          [self = QPointer<MediaFinder>(this)](const QVariant &result) {
                              if (self && !result.toString().isEmpty())
                                  emit self->note(u"clicked the page's "_s + result.toString());
                          });
}

void MediaFinder::schedule()
{
    if (m_stage == Stage::Off || m_stage == Stage::Found)
        return;
    m_probes.removeIf([](const QPointer<StreamCopy> &p) { return p.isNull(); });
    while (m_probes.size() < ParallelProbes && m_probesStarted < MaxProbes) {
        // Files a page fetches itself are mostly a player's segments: looked at only when
        // nothing better is there.
        const bool better =
            std::any_of(m_candidates.begin(), m_candidates.end(), [](const Candidate &c) {
                return c.rank < 3 && (c.probe == Candidate::Probe::Waiting ||
                                      c.probe == Candidate::Probe::Running ||
                                      (c.probe == Candidate::Probe::Done && c.info.hasVideo));
            });
        Candidate *next = nullptr;
        for (Candidate &c : m_candidates) {
            if (c.probe != Candidate::Probe::Waiting || (better && c.rank == 3))
                continue;
            if (!next || c.rank < next->rank || (c.rank == next->rank && c.area > next->area))
                next = &c;
        }
        if (!next)
            return;
        next->probe = Candidate::Probe::Running;
        ++m_probesStarted;
        auto *probe = new StreamCopy(this);
        probe->setStallSeconds(ProbeSeconds / 2);
        const QUrl url = next->url;
        connect(probe, &StreamCopy::probed, this, [this, probe, url](const StreamInfo &info) {
            probe->deleteLater();
            onProbed(url, &info, {});
        });
        connect(probe, &StreamCopy::failed, this, [this, probe, url](const QString &reason) {
            probe->deleteLater();
            onProbed(url, nullptr, reason);
        });
        QTimer::singleShot(ProbeSeconds * 1000, probe, &StreamCopy::cancel);
        m_probes.append(probe);
        const MediaRequest r = m_requestFor(url);
        probe->probe(StreamSource{r.url, r.referrer, r.userAgent, r.cookies});
    }
}

void MediaFinder::onProbed(const QUrl &url, const StreamInfo *info, const QString &error)
{
    Candidate *c = find(url);
    if (!c)
        return;
    if (!info) {
        c->probe = Candidate::Probe::Failed;
        emit note(u"not a video: "_s + url.toDisplayString() + u": "_s + error);
        if (c->rank < m_rejectionRank) {
            m_rejectionRank = c->rank;
            m_rejection = url.toDisplayString() + u": "_s + error;
        }
    } else {
        if (c->probe != Candidate::Probe::Covered)
            c->probe = Candidate::Probe::Done;
        c->info = *info;
        emit note(u"probed: "_s + url.toDisplayString() + u": "_s + describe(*info));
        for (const QUrl &part : info->parts) {
            if (key(part) == key(url))
                continue;
            m_parts.insert(key(part));
            if (Candidate *covered = find(part))
                covered->probe = Candidate::Probe::Covered;
        }
        if (info->hasVideo && m_firstGoodMs < 0)
            m_firstGoodMs = now();
    }
    schedule();
    if (searching())
        tick();
}

bool MediaFinder::probesPending() const
{
    return std::any_of(m_candidates.begin(), m_candidates.end(), [this](const Candidate &c) {
        return c.probe == Candidate::Probe::Running ||
               (c.probe == Candidate::Probe::Waiting && m_probesStarted < MaxProbes);
    });
}

bool MediaFinder::better(const Candidate &a, const Candidate &b) const
{
    const double da = a.info.duration;
    const double db = b.info.duration;
    if (std::abs(da - db) > 1.0)
        return da > db;
    const qint64 aa = areaOf(a.info.size);
    const qint64 ab = areaOf(b.info.size);
    if (aa != ab)
        return aa > ab;
    if (a.info.bandwidth != b.info.bandwidth)
        return a.info.bandwidth > b.info.bandwidth;
    if (a.rank != b.rank)
        return a.rank < b.rank;
    return a.seenMs < b.seenMs;
}

void MediaFinder::tick()
{
    if (!searching())
        return;
    const qint64 t = now();
    if (m_lastReadMs >= 0 && t - m_lastReadMs >= ReadEveryMs)
        readPage();
    const Candidate *best = nullptr;
    int played = 0;
    for (const Candidate &c : m_candidates) {
        if (c.probe != Candidate::Probe::Done || !c.info.hasVideo)
            continue;
        if (c.rank == 0)
            ++played;
        if (!best || better(c, *best))
            best = &c;
    }
    const bool pending = probesPending();
    if (!best) {
        if (!m_pageRead || pending)
            return;
        if (m_playedMs < 0 && t - m_searchMs >= PlayAfterMs)
            play();
        else if (m_playedMs >= 0 && t - m_playedMs >= PersonAfterMs &&
                 m_stage != Stage::NeedsPerson) {
            emit note(u"no video found: the page may need a person"_s);
            setStage(Stage::NeedsPerson);
        }
        return;
    }
    if (!m_pageRead || (pending && t - m_firstGoodMs < SettleMs) || t - m_lastNewMs < QuietMs)
        return;
    // The first short video a page plays may be its advert: the main video follows it.
    const bool playingIt = m_playing || (m_endedMs >= 0 && t - m_endedMs < HoldMarginMs);
    if (best->info.duration >= 0 && best->info.duration < ShortSeconds && played <= 1 &&
        playingIt && t < best->seenMs + qint64(best->info.duration * 1000) + HoldMarginMs)
        return;
    choose(*best);
}

void MediaFinder::choose(const Candidate &best)
{
    MediaRequest request = m_requestFor(best.url);
    const QString title = m_title.isEmpty() ? m_documentTitle : m_title;
    if (!title.isEmpty())
        request.pageTitle = title;
    // A file keeps its own container's extension; a stream's is known once it is read.
    if (best.info.kind == StreamInfo::Kind::File)
        request.extension = best.info.container;
    else
        request.kind = MediaRequest::Kind::Stream;
    emit note(u"chose "_s + best.url.toDisplayString() + u" ("_s + best.how + u", "_s +
              describe(best.info) + u')');
    m_tick.stop();
    for (const QPointer<StreamCopy> &probe : std::exchange(m_probes, {}))
        if (probe)
            probe->cancel();
    setStage(Stage::Found);
    emit found(request);
}
