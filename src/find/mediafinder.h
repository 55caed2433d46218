#pragma once

#include "finder.h"
#include "requestwatch.h"
#include "streamcopy.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <utility>
#include <vector>

class QWebEnginePage;

// Finds the video of any page, where no site's script knows the way (the Any site). From
// the page's first moment it collects candidates, in this order of trust:
//   0  what a video element plays, and the HLS and DASH manifests the page fetches;
//   1  what the page says: og:video, twitter:player:stream, JSON-LD VideoObject.contentUrl,
//      and media sources its scripts set;
//   2  the video elements' sources, and what media elements request;
//   3  files of video types the page fetches itself (often a player's segments).
// A script installed before the page's own reports fetch and XMLHttpRequest addresses,
// media sources set by script, MediaSource use and playback, as console lines marked with
// a token of this request's own; the request watch reports the rest. Once the page has
// loaded, search() reads its data, probes the candidates (a bounded number, a few at a
// time: manifest or header only) and chooses the longest video, then the largest picture,
// then the highest bandwidth. A short video the page is playing (an advert) is held
// against a longer one that follows it. When nothing is found, the page is let play: one
// click on its largest play control or video. Then it may need a person.
class MediaFinder final : public Finder {
    Q_OBJECT
public:
    enum class Stage {
        Off,         // not watching: a site's script finds the video
        Watching,    // the page loads; candidates are collected and probed
        Looking,     // the page has loaded; the video is being chosen
        NeedsPerson, // nothing found, even after letting the page play
        Found,
    };
    enum class Hint { None, File, Hls, Dash };

    // How an address is fetched as the page would: its cookies, referrer, user agent, title.
    using RequestFor = std::function<MediaRequest(const QUrl &)>;

    static constexpr int MaxCandidates = 300;
    static constexpr int MaxProbes = 16;
    static constexpr int ParallelProbes = 3;
    static constexpr int ProbeSeconds = 15;
    // A video shorter than this that the page plays first may be an advert.
    static constexpr double ShortSeconds = 40;

    explicit MediaFinder(RequestFor requestFor, QObject *parent = nullptr);
    ~MediaFinder() override;

    // The Finder seam: the Any site's pages.
    bool handles(const SiteRow *site) const override;
    // The browser watches its next page for this finder (takePrepared()).
    void prepare() override { m_prepared = true; }
    void find(const RunTarget &) override { beginSearch(); }
    void stop() override { off(); }
    bool hasCandidates() const override { return candidateCount() > 0; }
    QString loadEnded(Browser::LoadResult result, const QString &errorText) const override;
    Search search() const override;
    QString rejection() const override { return m_rejection; }
    // Whether the next page is to be watched; asked once, when it is loaded.
    bool takePrepared() { return std::exchange(m_prepared, false); }

    // Watches the page from its next document on: installs the reporting script, lets it
    // play without a gesture, muted. Anything watched before is forgotten.
    void watch(QWebEnginePage *page);
    // Stops watching and takes the script and settings off the page.
    void off();
    // The page has loaded: read it, and choose once the candidates are known.
    void beginSearch();

    void onRequest(const RequestWatch::Seen &seen);
    // True when the line was one of the watch script's reports.
    bool onConsoleMessage(const QString &message);

    Stage stage() const { return m_stage; }
    bool searching() const { return m_stage == Stage::Looking || m_stage == Stage::NeedsPerson; }
    // Candidates so far, and how many of them were probed.
    int candidateCount() const { return int(m_candidates.size()); }
    int probesStarted() const { return m_probesStarted; }

    // What an address is by its name, or by the content type it came with.
    static Hint hintFor(const QUrl &url, const QByteArray &contentType = {});

    // The decision's clock, for tests that run it without waiting.
    void tick();

signals:
    void stageChanged(MediaFinder::Stage stage);

private:
    struct Candidate {
        QUrl url;
        Hint hint = Hint::None;
        int rank = 3;
        qint64 area = 0; // of its video element
        qint64 seenMs = 0;
        QString how;
        enum class Probe { Waiting, Running, Done, Failed, Covered } probe = Probe::Waiting;
        StreamInfo info;
    };

    void setStage(Stage stage);
    void consider(const QUrl &url, Hint hint, int rank, const QString &how, qint64 area = 0);
    void readPage();
    void onPageData(const QString &json);
    void play();
    void schedule();
    void onProbed(const QUrl &url, const StreamInfo *info, const QString &error);
    Candidate *find(const QUrl &url);
    bool better(const Candidate &a, const Candidate &b) const;
    bool probesPending() const;
    void choose(const Candidate &best);
    qint64 now() const { return m_clock.elapsed(); }

    RequestFor m_requestFor;
    bool m_prepared = false;
    QPointer<QWebEnginePage> m_page;
    Stage m_stage = Stage::Off;
    QString m_token;
    std::vector<Candidate> m_candidates;
    QHash<QString, size_t> m_index; // by address, fragment dropped
    QSet<QString> m_parts;          // playlists that belong to a master already probed
    QList<QPointer<StreamCopy>> m_probes;
    int m_probesStarted = 0;
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_searchMs = -1;
    qint64 m_lastNewMs = 0;
    qint64 m_firstGoodMs = -1;
    qint64 m_playedMs = -1;
    qint64 m_lastReadMs = -1;
    qint64 m_endedMs = -1;
    bool m_pageRead = false;
    bool m_batch = false; // candidates arrive in a batch: probe once all are known
    QString m_rejection;
    int m_rejectionRank = 4;
    bool m_playing = false;
    int m_generation = 0; // of watch(): answers from a page watched before are dropped
    QString m_title;
    QString m_documentTitle;
};
