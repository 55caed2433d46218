#pragma once

#include "webenginebrowser.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

class MediaDownload;
class MediaSaver;

// The download road without a window: load the watch page, wait until the engine is
// idle, run the site's extraction script, and save the media it reaches. Driven by the
// engine's own events rather than by polling, so nothing waits longer than it must.
class HeadlessFetch final : public QObject {
    Q_OBJECT
public:
    // Exit codes of reelcatch-get.
    enum Outcome { Saved = 0, Refused = 2, Alert = 3, TimedOut = 4, Failed = 5 };

    HeadlessFetch(WebEngineBrowser &browser, MediaSaver &saver, QObject *parent = nullptr);

    // timeoutSeconds bounds the wait for the media to start and any stall in its transfer.
    void start(const QUrl &page, int siteKey, int formatIndex, int timeoutSeconds);

    // Asked with each media request before it is saved. A path returned ends the fetch as
    // Saved with that path and saves nothing: the video is there already.
    void setAlreadySavedCheck(std::function<QString(const MediaRequest &)> check)
    {
        m_alreadySaved = std::move(check);
    }

signals:
    void downloadStarted(MediaDownload *download);
    // text: the saved file's path, the page's alert, or the reason of a failure.
    void done(int outcome, const QString &text);

private:
    enum class Phase { Idle, PageLoading, ScriptSent, Saving, Done };
    void onPageLoaded(WebEngineBrowser::LoadResult result, const QString &errorText);
    void onMedia(const MediaRequest &request);
    void finish(int outcome, const QString &text);

    WebEngineBrowser &m_browser;
    MediaSaver &m_saver;
    Phase m_phase = Phase::Idle;
    QString m_script;
    QTimer m_timeout;
    QPointer<MediaDownload> m_download;
    std::function<QString(const MediaRequest &)> m_alreadySaved;
};
