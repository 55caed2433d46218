#pragma once

#include "mediarequest.h"
#include "streamjoin.h"
#include "streamplan.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QNetworkAccessManager;
class SegmentFetcher;

// The pieces a stream save has fetched, kept beside its ".part" (as "<part>.segments") so
// that a cut save is continued with only what is missing: which video it is, which plan
// the pieces belong to, and where each done piece lies in the ".part".
struct StreamRecord {
    QUrl page;
    QString title;
    QByteArray plan; // StreamPlan::fingerprint()
    QHash<qsizetype, JoinSpan> done;

    static QString pathFor(const QString &partPath)
    {
        return partPath + QStringLiteral(".segments");
    }
    // Where a live recording whose ".part" is the file that plays keeps the pieces fetched.
    static QString piecesPathFor(const QString &partPath)
    {
        return partPath + QStringLiteral(".pieces");
    }
    // An empty record (no page) when there is none or it cannot be read.
    static StreamRecord read(const QString &path);
    bool isSameVideo(const MediaRequest &request) const
    {
        return page.isValid() && page == request.pageUrl && title == request.pageTitle;
    }
};

struct StreamSaveJob {
    MediaRequest request;
    int fd = -1; // the ".part", claimed, holding the fetched pieces; the save's own until it ends
    QString partPath;
    int concurrent = 4;
    int stallSeconds = 20;
    double liveSeconds = 0; // a live recording ends after this long; 0: when stopped or ended
    int retryPauseMs = 300;
    int piecesPerRead = 150; // SavePolicy::piecesPerRead
};

// One stream saved as plan -> fetch -> join, run in a thread of its own: the manifest is
// fetched once and planned, the pieces fetched (SegmentFetcher) into the ".part" in the
// plan's order with a record of each, then joined (StreamJoin) into "<part>.join", which
// the caller gives its name. It succeeds only when every planned piece came and the file
// lasts as long as the plan says.
class StreamSave final : public QObject {
    Q_OBJECT
public:
    explicit StreamSave(StreamSaveJob job);
    ~StreamSave() override;

    // Asks a join in progress to end; safe from any thread.
    void cancelJoin() { m_cancelled = true; }
    // Within max(0.5 s, 1 %) of the plan.
    static bool durationAgrees(double written, double planned);

public slots:
    void start();
    // Ends every request; what is in the ".part" and its record stays.
    void halt();
    // A live recording: stop fetching and finish what has come into a file.
    void finishLive();

signals:
    void progress(qint64 bytesRead, double secondsDone, double secondsTotal, bool live);
    // joined: "<part>.join", complete; extension: its container's.
    // warning: why a live recording ended there when it did not end by itself; else empty.
    void finished(const QString &joined, const QString &extension, double duration,
                  const QString &warning);
    void failed(const QString &reason, bool partKept);

private:
    void fetchManifest(const QUrl &url, int depth);
    void endLiveOrFail(const QString &reason);
    void onManifest(const QByteArray &text, const QUrl &url, int depth);
    void planned(StreamPlan plan);
    void fetchIndexes();
    void fetchKeys();
    void fetchPieces();
    void onPiece(qsizetype index, const QByteArray &bytes);
    // Starts joining: for a stream that will not grow, as soon as its pieces are fetched
    // for; for a live one, when its recording ends.
    void join();
    void stopJoin();
    void onJoined(const JoinResult &result, double planned, const QString &joined);
    void fail(const QString &reason, bool partKept = true);
    void report();
    bool writeRecordHeader();
    // A live recording of separate video and audio: the ".part" is a fragmented file joined
    // as the pieces come, so that it plays at every moment; the pieces go beside it.
    bool openPieces();
    void queuePreview();
    void stopPreview();
    int piecesFd() const { return m_piecesFd >= 0 ? m_piecesFd : m_job.fd; }
    void refreshLive();
    // A live manifest read again: tracks of fresh, from its track 0, go on firstTrack on.
    void onLivePlan(const StreamPlan &fresh, int tracks, int firstTrack = 0);
    // Appends fresh's new pieces of track from as track; true when there were some.
    bool mergeLive(const StreamPlan &fresh, int from, int track);

    StreamSaveJob m_job;
    QNetworkAccessManager *m_network = nullptr;
    SegmentFetcher *m_fetcher = nullptr;
    StreamPlan m_plan;
    StreamRecord m_record;
    QHash<int, QByteArray> m_keys;
    qint64 m_written = 0; // bytes in the ".part"
    int m_recordFd = -1;
    QUrl m_mediaUrls[2]; // HLS: each track's playlist, read again while live
    QUrl m_dashUrl;      // DASH: the manifest, read again while live
    QString m_dashIds[2];
    QByteArray m_audioText;
    QUrl m_audioUrl;
    qint64 m_variantBandwidth = 0;
    std::atomic<bool> m_cancelled{false};
    struct Feed;
    std::shared_ptr<Feed> m_feed;
    std::thread m_joinThread;
    bool m_preview = false;
    int m_piecesFd = -1;
    QString m_piecesPath; // the pieces' file: the ".part" itself unless previewed
    struct LiveRuns;
    std::shared_ptr<LiveRuns> m_liveRuns;
    std::shared_ptr<Feed> m_previewFeed;
    std::thread m_previewThread;
    qsizetype m_queued = 0;              // pieces given to the preview
    QHash<qint64, qsizetype> m_runInits; // track << 32 | run -> its init section
    bool m_joining = false;
    bool m_ended = false;
    bool m_liveStop = false;
    QString m_liveLost; // why the recording ended when the server stopped answering
    bool m_wasLive = false;
    double m_secondsDone = 0;
    double m_origin = 0; // where the first planned piece starts
    qint64 m_lastSequence[2] = {-1, -1};
    int m_livePending = 0; // live playlists asked for and not yet read
    bool m_liveAdded = false;
    class QTimer *m_progressTimer = nullptr;
    class QTimer *m_liveTimer = nullptr;
};
