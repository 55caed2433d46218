/*
 * Finds the video of any page by watching it from three sides. An injected script reports the
 * page's requests and playback on the console under a per-page token. The engine's own request
 * watch feeds onRequest, and readPage pulls the page's meta data on load and again every two
 * seconds. Each address becomes one candidate, keyed by its address without fragment and ranked by
 * how far its source is trusted. schedule probes candidates with StreamCopy, and onProbed records
 * what each one holds. Once beginSearch has run, tick hands candidates and page facts to
 * MediaChoice::decide and scrolls, plays, holds or chooses as it says; watch must come first, and
 * off undoes it.
 */
#include "mediafinder.h"

#include "localaddress.h"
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
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int TickMs = 100;
// The page's data is read again this often, so players and meta data that appear after the load
// are still found.
constexpr qint64 ReadEveryMs = 2000;
// After the scroll through the page: time for a player made on sight to ask.
constexpr int ScrollSettleMs = 200;
// These caps bound what the page can hand over. Input beyond them is dropped. Once MaxEngineSeen
// addresses are remembered, later requests go unrecorded, so those addresses rank only as said.
constexpr qsizetype MaxReportChars = 16 * 1024;
constexpr qsizetype MaxPageDataChars = 1024 * 1024;
constexpr int MaxAddressChars = 8192;
constexpr int MaxEngineSeen = 5000;

const QString ScriptName = u"reelcatch media finder"_s;

// An unreadable resource gives an empty string, so the script injected or run is then empty.
QString resourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Dropping the fragment makes "a.mp4#t=5" and "a.mp4" one candidate. This key is used by the
// index, the covered parts, the refusals and the engine's requests alike.
QString key(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

// Gives, for example, "HLS, 120.0 s, 1280x720" or "mp4 file, length unknown, no video".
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

} // namespace

MediaFinder::MediaFinder(RequestFor requestFor, QObject *parent)
    : Finder(parent)
    , m_requestFor(std::move(requestFor))
{
    m_tick.setInterval(TickMs);
    connect(&m_tick, &QTimer::timeout, this, &MediaFinder::tick);
    // Every time the finder stores is milliseconds on this clock, which watch restarts for each
    // page.
    m_clock.start();
}

MediaFinder::~MediaFinder()
{
    // Removes the injected script and ends the probes before the object goes.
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
    case Stage::Holding:
        return Search::Holding;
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
    // Parameters are cut and case is lowered, so "Application/X-MpegURL; charset=utf-8" matches
    // "mpegurl". The content type is checked before the path, so an ".mp4" address served as a
    // DASH manifest counts as DASH.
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
    // None leaves the choice to the caller: media elements and video reports take it as a file,
    // while fetched resources are dropped unless the page already named them.
    return Hint::None;
}

// stageChanged follows every change, but searchChanged follows only when the coarser Search value
// differs. Watching to Off, for example, maps None to None and emits no searchChanged.
void MediaFinder::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    const Search before = search();
    m_stage = stage;
    emit stageChanged(stage);
    if (search() != before)
        emit searchChanged(search());
}

void MediaFinder::watch(QWebEnginePage *page)
{
    // Calling off first means a page watched before loses its script, settings and candidates
    // before the new one is set up.
    off();
    if (!page)
        return;
    m_page = page;
    // The generation lets runJavaScript callbacks meant for an earlier page be recognised and
    // dropped.
    ++m_generation;
    // The token is fresh for each page. onConsoleMessage takes only console lines that begin with
    // it, and watch.js receives it through the @TOKEN@ replacement.
    const QByteArray random = QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
                              QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    m_token = u"reelcatch-"_s + QString::fromLatin1(random);
    QWebEngineScript script;
    script.setName(ScriptName);
    // The script runs at document creation in every frame and in the page's own world. It
    // therefore sees requests and players from their start, but what it says is only the page's
    // word.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(resourceText(u":/finder/watch.js"_s).replace(u"@TOKEN@"_s, m_token));
    page->scripts().insert(script);
    // A player that starts by itself shows its video sooner; nobody hears it.
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page->setAudioMuted(true);
    m_clock.restart();
    // Resetting the clock and the last-news time together keeps the quiet periods in decide
    // measured from this page's start.
    m_lastNewMs = 0;
    setStage(Stage::Watching);
}

void MediaFinder::off()
{
    // std::exchange empties m_probes before the deletes, so nothing that runs during them sees the
    // old list.
    for (const QPointer<StreamCopy> &probe : std::exchange(m_probes, {}))
        delete probe.data(); // waits for its thread, which the cancel ends at once
    if (m_page) {
        // Every copy of the named script is removed, and the gesture and mute settings that watch
        // changed are set back.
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
    m_engineSeen.clear();
    m_refused.clear();
    m_probesStarted = 0;
    // -1 marks each moment as not reached yet; decide reads that as not scrolled, not played, and
    // so on.
    m_searchMs = m_scrollStartMs = m_scrollEndMs = m_playedMs = m_lastReadMs = -1;
    m_pageRead = false;
    m_clip.reset();
    m_clipKey.clear();
    m_clipSinceMs = -1;
    m_rejection.clear();
    m_rejected = false;
    m_title.clear();
    m_documentTitle.clear();
    m_description.clear();
    m_image.clear();
    m_tracks.clear();
    m_token.clear();
    setStage(Stage::Off);
}

void MediaFinder::beginSearch()
{
    // Runs only from Watching: a second call, or a call without watch, does nothing.
    if (m_stage != Stage::Watching)
        return;
    m_searchMs = now();
    setStage(Stage::Looking);
    // The page is read at once rather than after the first tick's two seconds.
    readPage();
    m_tick.start();
}

bool MediaFinder::engineRequested(const QUrl &url) const
{
    return m_engineSeen.contains(key(url));
}

void MediaFinder::onRequest(const RequestWatch::Seen &seen)
{
    // Requests that arrive after a choice, or while off, are ignored.
    if (m_stage == Stage::Off || m_stage == Stage::Found)
        return;
    // Every request is recorded, whatever its type, so a later report of the same address from the
    // page's script earns Fetched.
    if (m_engineSeen.size() < MaxEngineSeen)
        m_engineSeen.insert(key(seen.url));
    using Type = QWebEngineUrlRequestInfo::ResourceType;
    const Hint hint = hintFor(seen.url);
    switch (seen.resourceType) {
    case Type::ResourceTypeMedia:
        // A player going on to its next video is news, even of an address known already.
        m_lastNewMs = now();
        // Any media request with no known suffix still counts as a file. It is news even when the
        // address is already a candidate.
        replaced(seen.url);
        consider(seen.url, hint == Hint::None ? Hint::File : hint, Source::Fetched,
                 u"a media element asked"_s);
        break;
    case Type::ResourceTypeMainFrame:
    case Type::ResourceTypeSubFrame:
        // A page that is itself a video or stream.
        if (hint != Hint::None) {
            consider(seen.url, hint, Source::Fetched, u"the page is a video"_s);
            // Only a main-frame address marks isPage, which lets decide choose it without waiting
            // for the page's data to be read.
            if (Candidate *c = find(seen.url);
                c && seen.resourceType == Type::ResourceTypeMainFrame)
                c->isPage = true;
        }
        break;
    case Type::ResourceTypeXhr:
    case Type::ResourceTypeUnknown:
    case Type::ResourceTypeSubResource:
        // Plain files fetched this way rank lowest, as OwnFile, since players fetch their segments
        // like this. An address of no known kind counts only if the page already named it, and it
        // then rises to Fetched.
        if (hint == Hint::Hls || hint == Hint::Dash)
            consider(seen.url, hint, Source::Fetched, u"the page fetched a manifest"_s);
        else if (hint == Hint::File)
            consider(seen.url, hint, Source::OwnFile, u"the page fetched a file"_s);
        else if (find(seen.url))
            // Told by the page's own world before the engine asked: now it has.
            consider(seen.url, Hint::None, Source::Fetched, u"the page fetched it"_s);
        break;
    default:
        break;
    }
}

bool MediaFinder::onConsoleMessage(const QString &message)
{
    // A line without the token, or longer than 16 KiB, is not this finder's, so false is returned.
    // A tokened line after Off or Found is taken (true) but ignored.
    if (m_token.isEmpty() || !message.startsWith(m_token) || message.size() > MaxReportChars)
        return false;
    if (m_stage == Stage::Off || m_stage == Stage::Found)
        return true;
    const QJsonObject report =
        QJsonDocument::fromJson(QStringView(message).sliced(m_token.size()).toUtf8()).object();
    const QString kind = report.value("k"_L1).toString();
    const QUrl url(report.value("u"_L1).toString(), QUrl::StrictMode);
    const QByteArray extra = report.value("x"_L1).toString().toUtf8();
    // The page's own world wrote what this says: an address it names is believed at the
    // top only where the engine requested it.
    const Source fetched = engineRequested(url) ? Source::Fetched : Source::Said;
    if (kind == "request"_L1 || kind == "response"_L1) {
        // The content type is read only from a response report. A plain file counts from a request
        // report only; a file's response adds nothing.
        const Hint hint = hintFor(url, kind == "response"_L1 ? extra : QByteArray());
        if (hint == Hint::Hls || hint == Hint::Dash)
            consider(url, hint, fetched, u"the page fetched a manifest"_s);
        else if (hint == Hint::File && kind == "request"_L1)
            consider(url, hint, Source::OwnFile, u"the page fetched a file"_s);
    } else if (kind == "media"_L1) {
        const Hint hint = hintFor(url);
        consider(url, hint == Hint::None ? Hint::File : hint, Source::Said,
                 u"a script set a video's source"_s);
    } else if (kind == "playing"_L1 || kind == "pause"_L1 || kind == "ended"_L1 ||
               kind == "waiting"_L1) {
        // "a" is the playing element's area, which ranks candidates of the same source.
        onPlayback(kind, url, extra, qint64(report.value("a"_L1).toDouble()));
    } else if (kind == "mse"_L1) {
        emit note(u"the page plays through MediaSource ("_s + QString::fromUtf8(extra) + u')');
    }
    return true;
}

void MediaFinder::onPlayback(const QString &kind, const QUrl &url, const QByteArray &extra,
                             qint64 area)
{
    // Only what plays from an address of its own: a MediaSource player's "blob:" tells
    // nothing of where its video came from, and its length grows as it is fed.
    const QString scheme = url.scheme();
    // Reports for blob: or data: addresses leave the clip and its played time untouched.
    if (scheme != "http"_L1 && scheme != "https"_L1)
        return;
    const qint64 t = now();
    // Play time accrues only between "playing" and the next event, since every event closes the
    // open stretch. Playing at 1000 and waiting at 4000 adds 3000 ms; facts() adds a stretch still
    // open.
    if (m_clipSinceMs >= 0 && m_clip)
        m_clip->playedMs += t - m_clipSinceMs;
    m_clipSinceMs = -1;
    if (kind == "playing"_L1) {
        bool ok = false;
        const double duration = extra.toDouble(&ok);
        replaced(url);
        // A fresh clip starts when none is known, the last one ended, or the address changed. The
        // same address resuming keeps its played time.
        if (!m_clip || m_clip->ended || m_clipKey != key(url))
            m_clip = MediaChoice::Clip{};
        m_clipKey = key(url);
        // An unreadable or infinite length becomes -1, which decide never holds against.
        m_clip->duration = ok && std::isfinite(duration) ? duration : -1;
        m_clipSinceMs = t;
        const Hint hint = hintFor(url);
        consider(url, hint == Hint::None ? Hint::File : hint,
                 engineRequested(url) ? Source::Played : Source::Said, u"a video plays it"_s, area);
    } else if (kind == "ended"_L1 && m_clip) {
        m_clip->ended = true;
        // What the player does next is the news to wait for.
        m_lastNewMs = t;
    }
}

void MediaFinder::replaced(const QUrl &next)
{
    // A clip the page played, and then left for another video, was not its video: what it
    // played first loses the trust of having been played.
    if (m_clipKey.isEmpty() || m_clipKey == key(next))
        return;
    // The clip's key is turned back into an address to find the candidate. Only a Played one is
    // demoted to Said.
    if (Candidate *before = find(QUrl(m_clipKey)); before && before->source == Source::Played) {
        before->source = Source::Said;
        before->how = u"played first, then left for another video"_s;
    }
}

void MediaFinder::consider(const QUrl &url, Hint hint, Source source, const QString &how,
                           qint64 area)
{
    const QString scheme = url.scheme();
    // Addresses that are invalid, have no host, are not http(s), or are longer than 8192 encoded
    // characters are never candidates.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http"_L1 && scheme != "https"_L1) ||
        url.toEncoded().size() > MaxAddressChars)
        return;
    const QString k = key(url);
    // For a known address, trust only rises (a lower Source wins), the largest area is kept, and a
    // hint fills in only when none was set. It is not counted as news.
    if (Candidate *known = find(url)) {
        if (source < known->source) {
            known->source = source;
            known->how = how;
        }
        known->area = std::max(known->area, area);
        if (known->hint == Hint::None)
            known->hint = hint;
        return;
    }
    // Beyond MaxCandidates, new addresses are dropped without a note.
    if (m_candidates.size() >= size_t(MaxCandidates))
        return;
    // A page may name a service on this machine; it is not read on the page's behalf. The
    // page counts as local when either the address asked for or the one it ended at is.
    if (QString why = refusal(url); !why.isEmpty()) {
        // Each refused address is noted once. The rejection kept is the one from the most trusted
        // source, and the first refusal wins a tie.
        if (!m_refused.contains(k)) {
            m_refused.insert(k);
            emit note(url.toDisplayString() + u": "_s + why);
            if (!m_rejected || source < m_rejectionSource) {
                m_rejected = true;
                m_rejectionSource = source;
                m_rejection = url.toDisplayString() + u": "_s + why;
            }
        }
        return;
    }
    Candidate c;
    c.url = url.adjusted(QUrl::RemoveFragment);
    c.hint = hint;
    c.source = source;
    c.area = area;
    c.how = how;
    c.seenMs = now();
    // An address already listed among a probed manifest's parts starts out Covered, so nextProbe
    // never picks it and decide never counts it as good.
    if (m_parts.contains(k))
        c.probe = Candidate::Probe::Covered;
    // The index holds vector positions. m_candidates only grows until off clears both, so the
    // positions stay valid.
    m_index.insert(k, m_candidates.size());
    m_candidates.push_back(c);
    m_lastNewMs = c.seenMs;
    emit note(u"candidate: "_s + c.url.toDisplayString() + u" ("_s + how + u')');
    // While onPageData adds a batch, scheduling waits, so nextProbe sees all of the batch before
    // picking.
    if (!m_batch)
        schedule();
}

QString MediaFinder::refusal(const QUrl &url) const
{
    // The address is refused only when it is refused against both the requested page address and
    // the page's current address; passing either check lets it through.
    const QString asked = LocalAddress::refusal(url, m_page ? m_page->requestedUrl() : QUrl());
    if (asked.isEmpty() || !m_page)
        return asked;
    return LocalAddress::refusal(url, m_page->url()).isEmpty() ? QString() : asked;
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
    // The script is read once and shared by every page and every read.
    static const QString script = resourceText(u":/finder/pagedata.js"_s);
    m_page->runJavaScript(
        script, QWebEngineScript::ApplicationWorld,
        [self = QPointer<MediaFinder>(this), generation = m_generation](const QVariant &result) {
            // A result is dropped if the finder is gone, a new page is being watched, or the
            // search is over.
            if (!self || self->m_generation != generation || !self->searching())
                return;
            self->m_pageRead = true;
            self->onPageData(result.toString());
        });
}

void MediaFinder::onPageData(const QString &json)
{
    // Oversized data is ignored whole. m_pageRead was already set, so decide still treats the page
    // as read.
    if (json.size() > MaxPageDataChars)
        return;
    const QJsonObject data = QJsonDocument::fromJson(json.toUtf8()).object();
    m_batch = true;
    m_title = data.value("title"_L1).toString().trimmed();
    m_documentTitle = data.value("documentTitle"_L1).toString().trimmed();
    m_description = data.value("description"_L1).toString().trimmed();
    const QUrl image(data.value("image"_L1).toString(), QUrl::StrictMode);
    if (image.isValid() && (image.scheme() == "http"_L1 || image.scheme() == "https"_L1))
        m_image = image;
    // Meta data and JSON-LD addresses count as said, and as files when their kind is unknown.
    for (const auto &[key, source] : {std::pair{"meta"_L1, u"the page's meta data"_s},
                                      std::pair{"ld"_L1, u"the page's JSON-LD"_s}}) {
        for (const auto &v : data.value(key).toArray()) {
            const QUrl url(v.toString(), QUrl::StrictMode);
            const Hint hint = hintFor(url);
            consider(url, hint == Hint::None ? Hint::File : hint, Source::Said, source);
        }
    }
    for (const auto &v : data.value("videos"_L1).toArray()) {
        const QJsonObject video = v.toObject();
        const QUrl url(video.value("u"_L1).toString(), QUrl::StrictMode);
        const Hint hint = hintFor(url);
        consider(url, hint == Hint::None ? Hint::File : hint, Source::Said, u"a video element"_s,
                 qint64(video.value("a"_L1).toDouble()));
    }
    // Inline state names many addresses, so only those with a media hint become candidates.
    for (const auto &v : data.value("state"_L1).toArray()) {
        const QUrl url(v.toString(), QUrl::StrictMode);
        if (const Hint hint = hintFor(url); hint != Hint::None)
            consider(url, hint, Source::State, u"the page's state names it"_s);
    }
    // Tracks are rebuilt on each read, with labels cut to 35 characters and names to 200.
    m_tracks.clear();
    for (const auto &v : data.value("tracks"_L1).toArray()) {
        const QJsonObject track = v.toObject();
        const QUrl url(track.value("u"_L1).toString(), QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == "http"_L1 || url.scheme() == "https"_L1))
            m_tracks.append({url, track.value("l"_L1).toString().left(35),
                             track.value("n"_L1).toString().left(200)});
    }
    m_batch = false;
    schedule();
    // The choice may be waiting on nothing but this read.
    if (searching())
        tick();
}

void MediaFinder::scroll()
{
    if (!m_page)
        return;
    m_scrollStartMs = now();
    // decide waits a further QuietMs after this end before letting the page play.
    m_scrollEndMs = m_scrollStartMs + ScrollSettleMs;
    // The script is not cached because each page's token is written into it.
    const QString script = resourceText(u":/finder/scroll.js"_s).replace(u"@TOKEN@"_s, m_token);
    m_page->runJavaScript(
        script, QWebEngineScript::ApplicationWorld,
        [self = QPointer<MediaFinder>(this), generation = m_generation](const QVariant &result) {
            if (!self || self->m_generation != generation)
                return;
            // The result is the number of screens scrolled; one screen gives no note.
            const int steps = result.toInt();
            if (steps > 1)
                emit self->note(u"nothing found yet: scrolling the page through ("_s +
                                QString::number(steps) + u" screens)"_s);
        });
}

void MediaFinder::play()
{
    if (!m_page)
        return;
    // The time is stored before the script runs, so the wait before NeedsPerson counts from the
    // attempt to start playback.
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
    // Finished probes are deleted later, so their pointers go null. Removing them frees slots for
    // new probes.
    m_probes.removeIf([](const QPointer<StreamCopy> &p) { return p.isNull(); });
    while (m_probes.size() < ParallelProbes) {
        const int i = MediaChoice::nextProbe(m_candidates, m_probesStarted);
        if (i < 0)
            return;
        Candidate &next = m_candidates[size_t(i)];
        next.probe = Candidate::Probe::Running;
        ++m_probesStarted;
        auto *probe = new StreamCopy(this);
        // A probe that stalls for half its time fails. The single-shot timer, owned by the probe,
        // cancels it at the full limit, and the timer goes with the probe.
        probe->setStallSeconds(ProbeSeconds / 2);
        const QUrl url = next.url;
        // Results are matched by address through find, so a result for a candidate that off has
        // cleared changes nothing.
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
        // The probe fetches with the referrer, user agent and cookies that a real request for this
        // address would carry.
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
        // Failures compete for the reported rejection the same way refusals do: the most trusted
        // source wins.
        if (!m_rejected || c->source < m_rejectionSource) {
            m_rejected = true;
            m_rejectionSource = c->source;
            m_rejection = url.toDisplayString() + u": "_s + error;
        }
    } else {
        // A candidate already covered stays Covered, and so is never good. Only its info is kept.
        if (c->probe != Candidate::Probe::Covered)
            c->probe = Candidate::Probe::Done;
        c->info = *info;
        emit note(u"probed: "_s + url.toDisplayString() + u": "_s + describe(*info));
        // Each part of a manifest is marked covered, now and for any later candidate through
        // m_parts, so segments are never probed or chosen apart from their manifest.
        for (const QUrl &part : info->parts) {
            if (key(part) == key(url))
                continue;
            m_parts.insert(key(part));
            if (Candidate *covered = find(part))
                covered->probe = Candidate::Probe::Covered;
        }
    }
    schedule();
    if (searching())
        tick();
}

MediaChoice::Facts MediaFinder::facts() const
{
    MediaChoice::Facts f;
    f.now = now();
    f.pageRead = m_pageRead;
    f.lastNewMs = m_lastNewMs;
    f.scrollStartMs = m_scrollStartMs;
    f.scrollEndMs = m_scrollEndMs;
    f.playedMs = m_playedMs;
    f.probesStarted = m_probesStarted;
    f.clip = m_clip;
    // The copy includes play time still accruing, which m_clip does not hold until the next event.
    if (f.clip && m_clipSinceMs >= 0)
        f.clip->playedMs += f.now - m_clipSinceMs;
    return f;
}

void MediaFinder::tick()
{
    if (!searching())
        return;
    // m_lastReadMs is -1 until beginSearch's first read, so rereads start only after that.
    if (m_lastReadMs >= 0 && now() - m_lastReadMs >= ReadEveryMs)
        readPage();
    using MediaChoice::Step;
    // decide asks for Scroll only while scrollStartMs is -1 and for Play only while playedMs is
    // -1, so each runs at most once per page.
    const MediaChoice::Decision d = MediaChoice::decide(m_candidates, facts());
    switch (d.step) {
    case Step::Choose:
        choose(m_candidates[size_t(d.best)]);
        break;
    case Step::Hold:
        if (m_stage != Stage::Holding)
            emit note(u"a short clip plays first: waiting for the page to play its video"_s);
        setStage(Stage::Holding);
        break;
    case Step::Scroll:
        scroll();
        break;
    case Step::Play:
        play();
        break;
    case Step::NeedsPerson:
        if (m_stage != Stage::NeedsPerson)
            emit note(u"no video found: the page may need a person"_s);
        setStage(Stage::NeedsPerson);
        break;
    case Step::Wait:
        // A hold that decide no longer asks for goes back to Looking while the wait goes on.
        if (m_stage == Stage::Holding)
            setStage(Stage::Looking);
        break;
    }
}

void MediaFinder::choose(const Candidate &best)
{
    MediaRequest request = m_requestFor(best.url);
    // The title from the page's data is preferred, and the document's title is used only when it
    // is empty.
    const QString title = m_title.isEmpty() ? m_documentTitle : m_title;
    if (!title.isEmpty())
        request.pageTitle = title;
    // A file keeps its own container's extension; a stream's is known once it is read.
    if (best.info.kind == StreamInfo::Kind::File)
        request.extension = best.info.container;
    else
        request.kind = MediaRequest::Kind::Stream;
    request.duration = best.info.duration;
    request.size = best.info.size;
    request.description = m_description;
    request.thumbnail = m_image;
    request.subtitles = m_tracks;
    emit note(u"chose "_s + best.url.toDisplayString() + u" ("_s + best.how + u", "_s +
              describe(best.info) + u')');
    // The tick is stopped and the remaining probes are cancelled, so nothing else is chosen after
    // this.
    m_tick.stop();
    for (const QPointer<StreamCopy> &probe : std::exchange(m_probes, {}))
        if (probe)
            probe->cancel();
    // The stage becomes Found before found is emitted, so requests and reports that arrive while
    // its handlers run are ignored.
    setStage(Stage::Found);
    emit found(request);
}
