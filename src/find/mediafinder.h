#pragma once

#include "finder.h"
#include "mediachoice.h"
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
#include <optional>
#include <utility>
#include <vector>

class QWebEnginePage;

// Finds the video of any page, where no site's script knows the way (the Any site). From
// the page's first moment it collects candidates, trusted by their source (MediaChoice):
// what a trusted video element plays, what the engine requested for the page, what the
// page says (meta data, JSON-LD, video elements, sources set by script), what its state
// names, and files it fetched itself. A script installed before the page's own reports its
// scripts' requests, sources they set, MediaSource use and playback, as console lines
// marked with a token of this request's own; the request watch reports what the engine
// requests. Once the page has loaded, beginSearch() reads its data and probes candidates
// (a bounded number, a few at a time: manifest or header only), and the choice is made as
// soon as the probes are done and the page has been quiet a moment. A short clip the page
// plays while a longer video is known (an advert) is held against it. When nothing is
// found, the page is scrolled through for players made on sight, then let play by one
// click on its largest play control or video; after that it may need a person.
class MediaFinder final : public Finder {
    Q_OBJECT
public:
    enum class Stage {
        Off,         // not watching: a site's script finds the video
        Watching,    // the page loads; candidates are collected and probed
        Looking,     // the page has loaded; the video is being chosen
        Holding,     // a short clip plays; a longer video is known
        NeedsPerson, // nothing found, even after letting the page play
        Found,
    };
    using Hint = MediaChoice::Hint;

    // How an address is fetched as the page would: its cookies, referrer, user agent, title.
    using RequestFor = std::function<MediaRequest(const QUrl &)>;

    static constexpr int MaxCandidates = 300;
    static constexpr int MaxProbes = MediaChoice::MaxProbes;
    static constexpr int ParallelProbes = 3;
    static constexpr int ProbeSeconds = 15;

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
    bool searching() const
    {
        return m_stage == Stage::Looking || m_stage == Stage::Holding ||
               m_stage == Stage::NeedsPerson;
    }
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
    using Candidate = MediaChoice::Candidate;
    using Source = MediaChoice::Source;

    void setStage(Stage stage);
    void consider(const QUrl &url, Hint hint, Source source, const QString &how, qint64 area = 0);
    void onPlayback(const QString &kind, const QUrl &url, const QByteArray &extra, qint64 area);
    void replaced(const QUrl &next);
    void readPage();
    void onPageData(const QString &json);
    void scroll();
    void play();
    void schedule();
    void onProbed(const QUrl &url, const StreamInfo *info, const QString &error);
    Candidate *find(const QUrl &url);
    QString refusal(const QUrl &url) const;
    bool engineRequested(const QUrl &url) const;
    MediaChoice::Facts facts() const;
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
    QSet<QString> m_engineSeen;     // addresses the engine itself requested for the page
    QSet<QString> m_refused;        // local addresses a page named, each noted once
    QList<QPointer<StreamCopy>> m_probes;
    int m_probesStarted = 0;
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_searchMs = -1;
    qint64 m_lastNewMs = 0;
    qint64 m_scrollStartMs = -1;
    qint64 m_scrollEndMs = -1;
    qint64 m_playedMs = -1;
    qint64 m_lastReadMs = -1;
    bool m_pageRead = false;
    bool m_batch = false; // candidates arrive in a batch: probe once all are known
    QString m_rejection;
    Source m_rejectionSource = Source::OwnFile;
    bool m_rejected = false;
    // The clip the page's trusted video element plays: its length, and its time played.
    std::optional<MediaChoice::Clip> m_clip;
    QString m_clipKey;
    qint64 m_clipSinceMs = -1; // playing since, or -1 while it stalls, pauses or has ended
    int m_generation = 0;      // of watch(): answers from a page watched before are dropped
    QString m_title;
    QString m_documentTitle;
    QString m_description;
    QUrl m_image;
    QList<SubtitleTrack> m_tracks;
};
