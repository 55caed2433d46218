#pragma once

#include "webenginebrowser.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class Download;
class MediaSaver;

// The download road without a window: load the watch page, wait until the engine is
// idle, run the site's extraction script, and save the media it reaches; on the Any site,
// watch the page and save the video the finder chooses. Driven by the engine's own events
// rather than by polling, so nothing waits longer than it must.
class HeadlessFetch final : public QObject {
    Q_OBJECT
public:
    // Exit codes of reelcatch-get; an interruption by signal s ends with 128 + s.
    enum Outcome { Saved = 0, Refused = 2, Alert = 3, TimedOut = 4, Failed = 5 };
    static constexpr int MaxTimeoutSeconds = 86400;

    HeadlessFetch(WebEngineBrowser &browser, MediaSaver &saver, QObject *parent = nullptr);

    // timeoutSeconds (1 to MaxTimeoutSeconds) bounds the wait for the video to start, and
    // then the silence of its transfer: progress without new bytes does not count.
    void start(const QUrl &page, int siteKey, int formatIndex, int timeoutSeconds);
    // Ends now with 128 + signal; a transfer under way is stopped and its ".part" kept,
    // and the text says how far it got.
    void interrupt(int signal);

signals:
    // The media the page led to, just before it is handed to the saver.
    void mediaFound(const MediaRequest &request);
    // Any kind of download: the file a script led to, or one day a stream.
    void downloadStarted(Download *download);
    // text: the saved file's path, the page's alert, or the reason of a failure.
    void done(int outcome, const QString &text);

private:
    enum class Phase { Idle, PageLoading, ScriptSent, Finding, Saving, Done };
    void onPageLoaded(WebEngineBrowser::LoadResult result, const QString &errorText);
    void onMedia(const MediaRequest &request);
    void onTimeout();
    void finish(int outcome, const QString &text);

    WebEngineBrowser &m_browser;
    MediaSaver &m_saver;
    Phase m_phase = Phase::Idle;
    QString m_script;
    bool m_findOnPage = false; // the Any site: no script, the finder chooses
    int m_timeoutSeconds = 0;
    QTimer m_timeout;
    QPointer<Download> m_download;
    qint64 m_lastReceived = -1;
};
