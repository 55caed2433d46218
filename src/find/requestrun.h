#pragma once

#include "browser.h"
#include "download.h"
#include "extraskeeper.h"
#include "finder.h"
#include "mediarequest.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

class MediaSaver;
class ScriptFinder;

// How a front end wants its requests run.
struct RunOptions {
    // The wait for the video: the page's load and the finder's answer.
    std::chrono::milliseconds timeout{std::chrono::seconds(DefaultRequestTimeoutSeconds)};
    // Silence of the transfer after which it is stopped (its ".part" kept) and the run
    // ends timed out; zero for none, where a person watches the download and decides.
    std::chrono::milliseconds stallLimit{0};
    // The finder starts as soon as the page has loaded, and a page that cannot be loaded
    // ends the run. Otherwise the front end calls find() once it has seen the load end,
    // whatever its result, as the window does when its light has shown the load.
    bool findWhenLoaded = true;
    // A search that found nothing, even after letting the page play, waits for a person
    // to click through the page (the window's Show page); otherwise it ends there.
    bool waitForPerson = false;
    // What an Any-site video keeps of its page once saved: subtitles, tags and picture.
    KeepOptions keep;
};

// One address taken through load, finding and saving, against the Browser seam and the
// saver: what the window and reelcatch-get each start and observe. The finder is the one
// that handles the target's site; the run owns the deadline, the rule that a script's
// alert ends the request, and the words of every end.
class RequestRun final : public QObject {
    Q_OBJECT
public:
    enum class Phase { Idle, Loading, Finding, Saving, Done };
    Q_ENUM(Phase)
    enum class Outcome { Saved, AlreadySaved, Alert, NoVideo, TimedOut, Refused, Failed, Stopped };
    Q_ENUM(Outcome)
    struct Result {
        Outcome outcome = Outcome::Failed;
        // For a person: the saved file's path, the page's alert, or what went wrong.
        QString text;
        // NoVideo: why what the page offered could not be saved; empty when it offered nothing.
        QString rejection;
        // The run ended by itself before anything was saved: its time ran out, or the page
        // could not load or died. Nothing of it is left to wait for.
        bool gaveUp = false;
        // Failed: the page's load failed thus (set only when it did).
        LoadFailure loadFailure;
    };
    static constexpr int MaxTimeoutSeconds = 86400;

    RequestRun(Browser &browser, MediaSaver &saver, const RunOptions &options,
               QObject *parent = nullptr);
    ~RequestRun() override;

    // Loads the page, watched by the finder that handles the target's site.
    void start(const RunTarget &target);
    // The page has loaded: the finder's turn. format: the format chosen now, -1 to keep the
    // target's.
    void find(int format = -1);
    // Ends the run: a download under way stops and keeps its ".part"; the text says how far
    // it got.
    void stop();
    // A newer request takes the browser: this one stops looking, but a download it started
    // goes on and still ends the run.
    void release();

    Phase phase() const { return m_phase; }
    const RunTarget &target() const { return m_target; }
    const Result &result() const { return m_result; }
    Finder::Search search() const;
    // What the run is doing, in a person's words: "looking for the video", "waiting for
    // the page to play", "found: 10 min, 1280x720", "no video on this page"; empty before
    // the start. Once saving has begun it says what was found, and the download speaks.
    QString activity() const { return m_activity; }
    // "found: 1 h 5 min, 1920x1080", with what the finder learnt of the video.
    static QString foundText(const MediaRequest &request);

    // What was found, once it was.
    const std::optional<MediaRequest> &media() const { return m_media; }
    Download *download() const { return m_download; }
    // What was kept with the saved video, once the run is done.
    const KeptExtras &kept() const { return m_kept; }

signals:
    void phaseChanged(RequestRun::Phase phase);
    void mediaFound(const MediaRequest &request);
    void downloadStarted(Download *download);
    void note(const QString &text);
    void activityChanged(const QString &text);
    // Something kept with the video could not be; the video itself is saved.
    void warning(const QString &text);
    void finished(const RequestRun::Result &result);

private:
    void setPhase(Phase phase);
    void takeKept();
    void setActivity(const QString &text);
    void listen(bool on);
    void onPageLoaded(Browser::LoadResult result, const QString &errorText);
    void onFound(const MediaRequest &request);
    void onDeadline();
    void onDownloadEnded();
    void keepExtras(const QString &path);
    void finish(Outcome outcome, const QString &text, bool gaveUp = false,
                const QString &rejection = {});
    QString seconds() const;

    Browser &m_browser;
    MediaSaver &m_saver;
    RunOptions m_options;
    ScriptFinder *m_scriptFinder;
    Finder *m_finder = nullptr;
    RunTarget m_target;
    Phase m_phase = Phase::Idle;
    Result m_result;
    QString m_activity;
    bool m_searchGivenUp = false;
    bool m_released = false;
    QTimer m_deadline;
    std::optional<MediaRequest> m_media;
    QPointer<Download> m_download;
    qint64 m_lastReceived = -1;
    QPointer<ExtrasKeeper> m_keeper;
    KeptExtras m_kept;
    LoadFailure m_loadFailure;
};
Q_DECLARE_METATYPE(RequestRun::Result)
