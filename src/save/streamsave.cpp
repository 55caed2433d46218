#include "streamsave.h"

#include "httptransfer.h"
#include "manifestprobe.h"
#include "safefile.h"
#include "segmentfetcher.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int ProgressMs = 250;
constexpr qint64 MaxRecordBytes = 64LL * 1024 * 1024;
constexpr char RecordMagic[] = "reelcatch stream 1";

QByteArray oneLine(const QString &text)
{
    QByteArray b = text.toUtf8();
    b.replace('\n', ' ').replace('\r', ' ');
    return b;
}

// What one thread hands to another: changed under its lock, and waited on until it holds
// what is wanted or is closed.
template <typename T> struct Handover {
    std::mutex mutex;
    std::condition_variable ready;
    T value{};
    bool closed = false;

    template <typename Change> void change(Change change)
    {
        {
            std::lock_guard lock(mutex);
            change(value);
        }
        ready.notify_all();
    }
    void close()
    {
        change([this](T &) { closed = true; });
    }
    // Takes what is wanted once it is there; false when closed without it.
    template <typename Has, typename Take> bool wait(Has has, Take take)
    {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return closed || has(value); });
        if (!has(value))
            return false;
        take(value);
        return true;
    }
};

// Gathers a plan's pieces into the runs a join reads, track by track. A run begins where its
// first segment does; one read afresh after its init section goes on from the one before.
struct RunGatherer {
    QList<JoinRun> runs;
    qsizetype current[2] = {-1, -1}; // each track's run being filled, in runs
    int runOf[2] = {-1, -1};         // and the plan's run it belongs to
    bool hasMedia[2] = {false, false};

    bool inRun(const StreamPiece &p) const
    {
        return current[p.track] >= 0 && runOf[p.track] == p.run;
    }
    const JoinRun &last(int track) const { return runs[current[track]]; }
    void begin(const StreamPiece &p, qsizetype init, bool continues)
    {
        current[p.track] = runs.size();
        runOf[p.track] = p.run;
        hasMedia[p.track] = false;
        runs.append(JoinRun{p.track, p.start,
                            init >= 0 ? QList<qsizetype>{init} : QList<qsizetype>{}, -1,
                            continues});
    }
    void add(qsizetype index, const StreamPiece &p)
    {
        JoinRun &run = runs[current[p.track]];
        if (p.kind == StreamPiece::Kind::Media && !hasMedia[p.track]) {
            hasMedia[p.track] = true;
            run.start = p.start;
            run.mediaStart = p.mediaTime;
        }
        run.pieces.append(index);
    }
};

} // namespace

// What the join waits on: the place of each piece as it is written.
struct StreamSave::Feed : Handover<QHash<qsizetype, JoinSpan>> {
    void put(qsizetype piece, JoinSpan span)
    {
        change([&](QHash<qsizetype, JoinSpan> &spans) { spans.insert(piece, span); });
    }
    bool take(qsizetype piece, JoinSpan *span)
    {
        return wait([&](const QHash<qsizetype, JoinSpan> &spans) { return spans.contains(piece); },
                    [&](QHash<qsizetype, JoinSpan> &spans) { *span = spans.value(piece); });
    }
};

// The runs a growing join waits for, per track, as the live plan grows.
struct StreamSave::LiveRuns : Handover<std::array<QList<JoinRun>, 2>> {
    void put(JoinRun run)
    {
        change([&](std::array<QList<JoinRun>, 2> &queues) {
            queues[size_t(run.track)].append(std::move(run));
        });
    }
    bool next(int track, JoinRun *run)
    {
        return wait(
            [track](const std::array<QList<JoinRun>, 2> &queues) {
                return !queues[size_t(track)].isEmpty();
            },
            [&](std::array<QList<JoinRun>, 2> &queues) {
                *run = queues[size_t(track)].takeFirst();
            });
    }
};

StreamRecord StreamRecord::read(const QString &path)
{
    StreamRecord r;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return r;
    QByteArray data;
    char chunk[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 && data.size() < MaxRecordBytes)
        data.append(chunk, n);
    ::close(fd);
    const QList<QByteArray> lines = data.split('\n');
    if (lines.size() < 4 || lines[0] != RecordMagic || !lines[1].startsWith("page ") ||
        !lines[2].startsWith("title ") || !lines[3].startsWith("plan "))
        return r;
    r.page = QUrl::fromEncoded(lines[1].sliced(5));
    r.title = QString::fromUtf8(lines[2].sliced(6));
    r.plan = lines[3].sliced(5);
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const QList<QByteArray> w = lines[i].split(' ');
        if (w.size() != 4 || w[0] != "done")
            continue; // a line cut by the end of the program is not trusted
        bool a = false;
        bool b = false;
        bool c = false;
        const qsizetype index = w[1].toLongLong(&a);
        const JoinSpan span{w[2].toLongLong(&b), w[3].toLongLong(&c)};
        if (a && b && c && index >= 0 && span.offset >= 0 && span.length > 0)
            r.done.insert(index, span);
    }
    return r;
}

StreamSave::StreamSave(StreamSaveJob job)
    : m_job(std::move(job))
{
}

StreamSave::~StreamSave()
{
    halt();
    stopJoin();
    if (m_recordFd >= 0)
        ::close(m_recordFd);
    if (m_piecesFd >= 0)
        ::close(m_piecesFd);
}

bool StreamSave::durationAgrees(double written, double planned)
{
    return std::abs(written - planned) <= std::max(0.5, planned * 0.01);
}

void StreamSave::start()
{
    m_network = new QNetworkAccessManager(this);
    auto *jar = new SaverCookieJar(m_network);
    jar->setAllCookies(m_job.request.cookies);
    m_network->setCookieJar(jar);
    FetchSettings settings;
    settings.page =
        m_job.request.pageUrl.isValid() ? m_job.request.pageUrl : m_job.request.referrer;
    settings.referrer = m_job.request.referrer;
    settings.userAgent = m_job.request.userAgent;
    settings.concurrent = m_job.concurrent;
    settings.stallSeconds = m_job.stallSeconds;
    settings.retryPauseMs = m_job.retryPauseMs;
    m_fetcher = new SegmentFetcher(m_network, settings, this);
    connect(m_fetcher, &SegmentFetcher::piece, this, &StreamSave::onPiece);
    connect(m_fetcher, &SegmentFetcher::failed, this, &StreamSave::endLiveOrFail);
    connect(m_fetcher, &SegmentFetcher::finished, this, [this] {
        if (m_plan.live && !m_liveStop)
            QTimer::singleShot(int(std::clamp(m_plan.refresh, 0.5, 5.0) * 1000), this,
                               &StreamSave::refreshLive);
        else
            join();
    });
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(ProgressMs);
    connect(m_progressTimer, &QTimer::timeout, this, &StreamSave::report);
    m_progressTimer->start();
    struct stat st;
    m_written = ::fstat(m_job.fd, &st) == 0 ? qint64(st.st_size) : 0;
    fetchManifest(m_job.request.url, 0);
}

void StreamSave::halt()
{
    stopPreview();
    stopJoin();
    m_ended = true;
    if (m_fetcher)
        m_fetcher->abort();
    if (m_progressTimer)
        m_progressTimer->stop();
    if (m_liveTimer)
        m_liveTimer->stop();
}

void StreamSave::fail(const QString &reason, bool partKept)
{
    if (m_ended)
        return;
    halt();
    emit failed(reason, partKept);
}

// A live stream is most often ended by its playlist being taken down, not by a last line
// saying so: when the server stops answering, what was recorded is kept, and why it ends
// there is said. Anything else, and a recording with nothing yet, fails.
void StreamSave::endLiveOrFail(const QString &reason)
{
    if (m_ended || m_liveStop)
        return;
    if (!m_plan.live || m_record.done.isEmpty()) {
        fail(reason);
        return;
    }
    m_liveLost =
        u"the live stream stopped answering, so the recording ends there ("_s + reason + u')';
    finishLive();
}

void StreamSave::fetchManifest(const QUrl &url, int depth)
{
    m_fetcher->fetch(SegmentFetcher::What::Manifest, url, 0, -1, ManifestLimits::MaxBytes,
                     [this, depth](const QByteArray &text, const QUrl &at, const QString &error) {
                         if (!error.isEmpty())
                             fail(error);
                         else
                             onManifest(text, at, depth);
                     });
}

void StreamSave::onManifest(const QByteArray &text, const QUrl &url, int depth)
{
    if (m_ended)
        return;
    const ManifestInfo info = ManifestProbe::parse(text, url);
    if (!info.ok()) {
        fail(info.error);
        return;
    }
    switch (info.kind) {
    case ManifestInfo::Kind::Invalid:
        break;
    case ManifestInfo::Kind::HlsMaster: {
        if (depth >= ManifestLimits::MaxNesting) {
            fail(u"the playlist names playlists too deeply"_s);
            return;
        }
        const HlsVariant &variant = info.variants[info.bestVariant()];
        m_variantBandwidth = variant.bandwidth;
        const int audio = info.audioFor(variant);
        if (audio < 0) {
            fetchManifest(variant.url, depth + 1);
            return;
        }
        m_audioUrl = info.audios[audio].url;
        m_fetcher->fetch(SegmentFetcher::What::Manifest, m_audioUrl, 0, -1,
                         ManifestLimits::MaxBytes,
                         [this, variant = variant.url, depth](const QByteArray &t, const QUrl &at,
                                                              const QString &error) {
                             if (!error.isEmpty()) {
                                 fail(error);
                                 return;
                             }
                             m_audioText = t;
                             m_audioUrl = at;
                             fetchManifest(variant, depth + 1);
                         });
        return;
    }
    case ManifestInfo::Kind::HlsMedia:
        m_mediaUrls[0] = url;
        m_mediaUrls[1] = m_audioUrl;
        planned(StreamPlanner::hls(text, url, m_audioText, m_audioUrl, m_variantBandwidth));
        return;
    case ManifestInfo::Kind::Dash: {
        const int video = info.bestVideo();
        const int audio = info.bestAudio();
        m_dashIds[0] = video >= 0 ? info.videos[video].id : QString();
        m_dashIds[1] = audio >= 0 ? info.audioTracks[audio].id : QString();
        m_dashUrl = url;
        planned(StreamPlanner::dash(text, url, m_dashIds[0], m_dashIds[1],
                                    QDateTime::currentDateTimeUtc()));
        return;
    }
    }
}

void StreamSave::planned(StreamPlan plan)
{
    if (!plan.ok()) {
        fail(plan.error);
        return;
    }
    m_plan = std::move(plan);
    m_wasLive = m_plan.live;
    m_preview = m_plan.live && m_plan.tracks > 1;
    m_piecesPath = m_job.partPath;
    // Time done counts from the first piece: a live window starts well into its stream.
    const auto first =
        std::find_if(m_plan.pieces.cbegin(), m_plan.pieces.cend(),
                     [](const StreamPiece &p) { return p.kind == StreamPiece::Kind::Media; });
    m_origin = first == m_plan.pieces.cend() ? 0 : first->start;
    if (m_plan.live) {
        if (m_job.liveSeconds > 0) {
            m_liveTimer = new QTimer(this);
            m_liveTimer->setSingleShot(true);
            connect(m_liveTimer, &QTimer::timeout, this, &StreamSave::finishLive);
            m_liveTimer->start(int(m_job.liveSeconds * 1000));
        }
    }
    fetchIndexes();
}

void StreamSave::fetchIndexes()
{
    const auto it =
        std::find_if(m_plan.pieces.cbegin(), m_plan.pieces.cend(),
                     [](const StreamPiece &p) { return p.kind == StreamPiece::Kind::Index; });
    if (it == m_plan.pieces.cend()) {
        fetchKeys();
        return;
    }
    const qsizetype i = it - m_plan.pieces.cbegin();
    m_fetcher->fetch(SegmentFetcher::What::Index, it->url, it->offset, it->length, it->length,
                     [this, i](const QByteArray &bytes, const QUrl &, const QString &error) {
                         if (!error.isEmpty()) {
                             fail(error);
                             return;
                         }
                         if (!m_plan.expandIndex(i, bytes)) {
                             fail(m_plan.error);
                             return;
                         }
                         fetchIndexes();
                     });
}

void StreamSave::fetchKeys()
{
    for (qsizetype k = 0; k < m_plan.keys.size(); ++k) {
        if (m_keys.contains(int(k)))
            continue;
        m_fetcher->fetch(SegmentFetcher::What::Key, m_plan.keys[k], 0, -1, 16,
                         [this, k](const QByteArray &key, const QUrl &, const QString &error) {
                             if (!error.isEmpty()) {
                                 fail(error);
                                 return;
                             }
                             m_keys.insert(int(k), key);
                             fetchKeys();
                         });
        return;
    }
    fetchPieces();
}

bool StreamSave::writeRecordHeader()
{
    const QString path = StreamRecord::pathFor(m_job.partPath);
    const StreamRecord kept = StreamRecord::read(path);
    if (kept.isSameVideo(m_job.request) && kept.plan == m_plan.fingerprint()) {
        // Continued: only pieces wholly within the ".part" count, and the ".part" ends where
        // the last of them does, so that a piece cut short by the end is fetched again.
        qint64 end = 0;
        for (auto it = kept.done.cbegin(); it != kept.done.cend(); ++it)
            if (it.key() < m_plan.pieces.size() && it->offset + it->length <= m_written)
                m_record.done.insert(it.key(), it.value());
        for (const JoinSpan &s : std::as_const(m_record.done))
            end = std::max(end, s.offset + s.length);
        if (::ftruncate(m_job.fd, off_t(end)) != 0)
            return false;
        m_written = end;
        m_recordFd = ::open(QFile::encodeName(path).constData(),
                            O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        return m_recordFd >= 0;
    }
    // Anything else in the ".part" belongs to another plan.
    if (::ftruncate(m_job.fd, 0) != 0)
        return false;
    m_written = 0;
    ::unlink(QFile::encodeName(path).constData());
    m_recordFd = SafeFile::createNew(path);
    if (m_recordFd < 0)
        return false;
    const QByteArray head =
        QByteArray(RecordMagic) + "\npage " + m_job.request.pageUrl.toEncoded() + "\ntitle " +
        oneLine(m_job.request.pageTitle) + "\nplan " + m_plan.fingerprint() + '\n';
    return SafeFile::writeAll(m_recordFd, head.constData(), head.size());
}

void StreamSave::fetchPieces()
{
    if ((m_recordFd < 0 && !writeRecordHeader()) || (m_preview && !openPieces())) {
        fail(u"Cannot write to the download folder: "_s + SafeFile::errorText(errno), false);
        return;
    }
    ::lseek(piecesFd(), off_t(m_written), SEEK_SET);
    QList<qsizetype> order;
    for (qsizetype i = 0; i < m_plan.pieces.size(); ++i)
        if (!m_record.done.contains(i))
            order.append(i);
    // Tracks are fetched side by side in time, as the join reads them.
    std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
        return m_plan.pieces.at(a).start < m_plan.pieces.at(b).start;
    });
    report();
    m_fetcher->run(m_plan, order, m_keys);
    // A stream that will not grow is joined as its pieces come.
    if (!m_plan.live)
        join();
    else if (m_preview)
        queuePreview();
}

bool StreamSave::openPieces()
{
    if (m_piecesFd >= 0)
        return true;
    m_piecesPath = StreamRecord::piecesPathFor(m_job.partPath);
    ::unlink(QFile::encodeName(m_piecesPath).constData());
    m_piecesFd = SafeFile::createNew(m_piecesPath);
    if (m_piecesFd < 0)
        return false;
    // What came before belongs to another recording.
    m_record.done.clear();
    m_written = 0;
    if (::ftruncate(m_job.fd, 0) != 0)
        return false;
    const int fetched =
        ::open(QFile::encodeName(m_piecesPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int out = ::dup(m_job.fd);
    if (fetched < 0 || out < 0) {
        if (fetched >= 0)
            ::close(fetched);
        if (out >= 0)
            ::close(out);
        return false;
    }
    ::lseek(out, 0, SEEK_SET);
    m_liveRuns = std::make_shared<LiveRuns>();
    m_previewFeed = std::make_shared<Feed>();
    m_previewThread = std::thread([fetched, out, tracks = m_plan.tracks, runs = m_liveRuns,
                                   feed = m_previewFeed, tags = m_job.request.tags] {
        const std::atomic<bool> never{false};
        const auto next = [runs](int track, JoinRun *run) { return runs->next(track, run); };
        const auto spanOf = [feed](qsizetype piece, JoinSpan *span) {
            return feed->take(piece, span);
        };
        const auto open = [out](const QString &, QString *) { return out; };
        // Only what the recording stops with counts; this file is for watching meanwhile.
        StreamJoin::joinGrowing(fetched, tracks, next, spanOf, open, never, tags);
        ::close(fetched);
        ::close(out);
    });
    return true;
}

void StreamSave::queuePreview()
{
    // The pieces planned since the last call, as runs of each track: a run goes on where the
    // last left off, each read after its init section.
    RunGatherer gather;
    for (; m_queued < m_plan.pieces.size(); ++m_queued) {
        const StreamPiece &p = m_plan.pieces.at(m_queued);
        const qint64 key = (qint64(p.track) << 32) | p.run;
        if (p.kind == StreamPiece::Kind::Init)
            m_runInits.insert(key, m_queued);
        if (!gather.inRun(p)) {
            const bool goesOn = p.kind != StreamPiece::Kind::Init && m_runInits.contains(key);
            gather.begin(p, goesOn ? m_runInits.value(key) : -1, goesOn);
        }
        gather.add(m_queued, p);
    }
    for (JoinRun &run : gather.runs) {
        run.start -= m_origin; // as in the file it ends with
        m_liveRuns->put(std::move(run));
    }
}

void StreamSave::stopPreview()
{
    if (m_liveRuns)
        m_liveRuns->close();
    if (m_previewFeed)
        m_previewFeed->close();
    if (m_previewThread.joinable())
        m_previewThread.join();
}

void StreamSave::onPiece(qsizetype index, const QByteArray &bytes)
{
    if (m_ended)
        return;
    if (!SafeFile::writeAll(piecesFd(), bytes.constData(), bytes.size())) {
        fail(errno == ENOSPC ? u"Disk full: no space left for the video"_s
                             : u"Cannot write the video: "_s + SafeFile::errorText(errno));
        return;
    }
    const JoinSpan span{m_written, bytes.size()};
    m_written += bytes.size();
    m_record.done.insert(index, span);
    if (m_feed)
        m_feed->put(index, span);
    if (m_previewFeed)
        m_previewFeed->put(index, span);
    const QByteArray line = "done " + QByteArray::number(index) + ' ' +
                            QByteArray::number(span.offset) + ' ' +
                            QByteArray::number(span.length) + '\n';
    SafeFile::writeAll(m_recordFd, line.constData(), line.size());
    const StreamPiece &p = m_plan.pieces.at(index);
    if (p.kind == StreamPiece::Kind::Media) {
        m_secondsDone = std::max(m_secondsDone, p.start + p.duration - m_origin);
        m_lastSequence[p.track] = std::max(m_lastSequence[p.track], p.sequence);
    }
}

void StreamSave::report()
{
    if (m_ended || !m_fetcher)
        return;
    emit progress(m_fetcher->bytesRead(), m_secondsDone, m_plan.live ? -1 : m_plan.duration,
                  m_plan.live);
}

void StreamSave::finishLive()
{
    if (m_ended || !m_plan.live || m_liveStop)
        return;
    m_liveStop = true;
    m_fetcher->abort();
    // Only the pieces that came in order count: the recording ends at the first gap.
    join();
}

void StreamSave::refreshLive()
{
    if (m_ended || m_liveStop)
        return;
    m_livePending = 0;
    m_liveAdded = false;
    const auto ask = [this](const QUrl &url, const std::function<void(const QByteArray &)> &read) {
        ++m_livePending;
        m_fetcher->fetch(SegmentFetcher::What::Manifest, url, 0, -1, ManifestLimits::MaxBytes,
                         [this, read](const QByteArray &text, const QUrl &, const QString &error) {
                             if (!error.isEmpty())
                                 endLiveOrFail(error);
                             else
                                 read(text);
                         });
    };
    if (m_dashUrl.isValid()) {
        // One manifest holds every track.
        ask(m_dashUrl, [this](const QByteArray &text) {
            const StreamPlan fresh = StreamPlanner::dash(
                text, m_dashUrl, m_dashIds[0], m_dashIds[1], QDateTime::currentDateTimeUtc());
            onLivePlan(fresh, fresh.tracks);
        });
        return;
    }
    for (int track = 0; track < m_plan.tracks; ++track) {
        const QUrl url = m_mediaUrls[track];
        if (url.isValid())
            ask(url, [this, track, url](const QByteArray &text) {
                onLivePlan(StreamPlanner::hls(text, url), 1, track);
            });
    }
}

void StreamSave::onLivePlan(const StreamPlan &fresh, int tracks, int firstTrack)
{
    if (m_ended || m_liveStop)
        return;
    if (!fresh.ok()) {
        endLiveOrFail(fresh.error);
        return;
    }
    for (int t = 0; t < tracks; ++t)
        m_liveAdded = mergeLive(fresh, t, firstTrack + t) || m_liveAdded;
    if (!fresh.live)
        m_plan.live = false; // the stream has ended: what is left is fetched, then joined
    // Every track's playlist is read before the next round of fetching starts.
    if (--m_livePending > 0)
        return;
    if (m_liveAdded || !m_plan.live) {
        fetchKeys();
        return;
    }
    QTimer::singleShot(int(std::clamp(m_plan.refresh, 0.5, 5.0) * 1000), this,
                       &StreamSave::refreshLive);
}

bool StreamSave::mergeLive(const StreamPlan &fresh, int from, int track)
{
    // The new pieces go on after the last one of the track, their breaks kept.
    int lastRun = 0;
    double end = 0;
    for (const StreamPiece &p : std::as_const(m_plan.pieces)) {
        if (p.track != track)
            continue;
        lastRun = std::max(lastRun, p.run);
        end = std::max(end, p.start + p.duration);
    }
    int runOfLast = -1;
    for (const StreamPiece &p : fresh.pieces)
        if (p.track == from && p.kind == StreamPiece::Kind::Media &&
            p.sequence == m_lastSequence[track])
            runOfLast = p.run;
    bool added = false;
    double at = end;
    int run = lastRun;
    QHash<int, StreamPiece> inits; // the fresh plan's init section of each run
    // A fresh plan's key, as this plan's: each key fetched once.
    const auto keyOf = [&](int k) {
        if (k < 0)
            return -1;
        if (!m_plan.keys.contains(fresh.keys[k]))
            m_plan.keys.append(fresh.keys[k]);
        return int(m_plan.keys.indexOf(fresh.keys[k]));
    };
    for (StreamPiece p : fresh.pieces) {
        if (p.track != from)
            continue;
        if (p.kind == StreamPiece::Kind::Init) {
            inits.insert(p.run, p);
            continue;
        }
        if (p.kind != StreamPiece::Kind::Media || p.sequence <= m_lastSequence[track])
            continue;
        const int freshRun = p.run;
        p.track = track;
        p.run = lastRun + (runOfLast < 0 ? 1 : p.run - runOfLast);
        p.start = at;
        at += p.duration;
        if (p.run != run && inits.contains(freshRun)) {
            // A new run (a new period, a break) starts with its own init section.
            StreamPiece init = inits.value(freshRun);
            init.track = track;
            init.run = p.run;
            init.start = p.start;
            init.key = keyOf(init.key);
            m_plan.pieces.append(init);
        }
        p.key = keyOf(p.key);
        run = p.run;
        m_plan.pieces.append(p);
        m_lastSequence[track] = p.sequence;
        added = true;
    }
    return added;
}

void StreamSave::join()
{
    if (m_ended || m_joining)
        return;
    if (m_liveTimer)
        m_liveTimer->stop();
    stopPreview();
    // Every planned piece goes in, waited for as it comes; a stopped live recording keeps
    // what came without a gap.
    RunGatherer gather;
    double planned = 0;
    double firstStart = -1;
    bool gap[2] = {false, false};
    qsizetype initOf[2] = {-1, -1}; // the init section the run's pieces follow
    for (qsizetype i = 0; i < m_plan.pieces.size(); ++i) {
        const StreamPiece &p = m_plan.pieces.at(i);
        if (m_liveStop && (gap[p.track] || !m_record.done.contains(i))) {
            gap[p.track] = true; // each track as far as it came without a gap
            continue;
        }
        if (!gather.inRun(p)) {
            initOf[p.track] = p.kind == StreamPiece::Kind::Init ? i : -1;
            gather.begin(p, -1, false);
        } else if (initOf[p.track] >= 0 &&
                   gather.last(p.track).pieces.size() > std::max(1, m_job.piecesPerRead)) {
            // A demuxer of fragmented MP4 indexes every sample it reads: a long run is read
            // in stretches, each after its init section, so that memory stays flat.
            gather.begin(p, initOf[p.track], true);
        }
        gather.add(i, p);
        if (p.kind == StreamPiece::Kind::Media && p.track == 0) {
            firstStart = firstStart < 0 ? p.start : firstStart;
            planned = std::max(planned, p.start + p.duration - firstStart);
        }
    }
    QList<JoinRun> runs = std::move(gather.runs);
    // Live runs start where the recording did.
    if (firstStart > 0)
        for (JoinRun &r : runs)
            r.start -= firstStart;
    // A live stream that ended is as long as what was recorded of it.
    if (!m_wasLive && m_plan.duration > 0)
        planned = m_plan.duration;
    // Read through a descriptor of its own: the ".part" may have been opened for writing
    // only, and the join reads at its own places.
    const int fetched =
        ::open(QFile::encodeName(m_piecesPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fetched < 0) {
        fail(u"Cannot read the fetched stream: "_s + SafeFile::errorText(errno));
        return;
    }
    m_joining = true;
    m_feed = std::make_shared<Feed>();
    for (auto it = m_record.done.cbegin(); it != m_record.done.cend(); ++it)
        m_feed->put(it.key(), it.value());
    const QString joined = m_job.partPath + u".join"_s;
    // On a thread of its own, so that it joins what has come while the rest is fetched.
    m_joinThread = std::thread([this, fetched, runs, planned, joined, feed = m_feed,
                                tags = m_job.request.tags] {
        int outFd = -1;
        const auto open = [&](const QString &, QString *error) {
            ::unlink(QFile::encodeName(joined).constData());
            outFd = SafeFile::createNew(joined);
            if (outFd < 0)
                *error = u"Cannot write to the download folder: "_s + SafeFile::errorText(errno);
            return outFd;
        };
        const auto spanOf = [feed](qsizetype piece, JoinSpan *span) {
            return feed->take(piece, span);
        };
        const JoinResult result = StreamJoin::join(fetched, runs, spanOf, open, m_cancelled, tags);
        ::close(fetched);
        if (outFd >= 0)
            ::close(outFd);
        QMetaObject::invokeMethod(
            this, [this, result, planned, joined] { onJoined(result, planned, joined); },
            Qt::QueuedConnection);
    });
}

void StreamSave::stopJoin()
{
    m_cancelled = true;
    if (m_feed)
        m_feed->close();
    if (m_joinThread.joinable())
        m_joinThread.join();
}

void StreamSave::onJoined(const JoinResult &result, double planned, const QString &joined)
{
    if (m_joinThread.joinable())
        m_joinThread.join();
    m_joining = false;
    if (m_ended || m_cancelled) {
        ::unlink(QFile::encodeName(joined).constData());
        return;
    }
    m_progressTimer->stop();
    report();
    if (!result.error.isEmpty() || !durationAgrees(result.duration, planned)) {
        ::unlink(QFile::encodeName(joined).constData());
        fail(!result.error.isEmpty()
                 ? result.error
                 : u"the saved stream lasts "_s + QString::number(result.duration, 'f', 1) +
                       u" s, but the stream says "_s + QString::number(planned, 'f', 1) + u" s"_s);
        return;
    }
    m_ended = true;
    if (m_piecesFd >= 0)
        ::unlink(QFile::encodeName(m_piecesPath).constData());
    emit finished(joined, result.extension, result.duration, m_liveLost);
}
