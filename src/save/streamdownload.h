#pragma once

#include "download.h"
#include "mediarequest.h"
#include "saver.h"

class QThread;
class StreamSave;

// An HLS or DASH stream as one more kind of Download, saved by StreamSave in a thread of its
// own: its pieces are fetched into "<title>.mp4.part" with a record beside it, then joined
// into one file that takes its name (".mp4", or ".mkv" when a codec needs it), never
// replacing what is there. A stop or a lost connection keeps both for the next request of
// the same video, which fetches only what is missing; a cancel removes them. Stopping a live
// recording ends it and keeps what was recorded under its name.
class StreamDownload final : public Download {
    Q_OBJECT
public:
    // stem: the folder and the file's name without an extension.
    StreamDownload(const MediaRequest &request, QString stem, const SavePolicy &policy,
                   int stallSeconds, QObject *parent);
    ~StreamDownload() override;

    // Takes a name (or the ".part" an earlier save of this video left) and starts, or ends
    // at once (queued) when a file of that name is to be skipped or cannot be made.
    void launch();

    QUrl url() const { return m_request.url; }
    bool canResume() const override { return state() == State::Failed && m_partKept; }
    bool keepsPartWhenStopped() const override { return true; }
    bool recordingLive() const override { return m_live && state() == State::Running; }

public slots:
    void cancel() override;
    void stop() override;
    void resume() override;

private:
    void run();
    void onProgress(qint64 bytes, double secondsDone, double secondsTotal, bool live);
    void onFinished(const QString &joined, const QString &extension, const QString &warning);
    void onFailed(const QString &reason, bool partKept);
    // Ends the save's thread; nothing writes the ".part" after it returns.
    void halt();
    void removePart(bool joinedToo = true);

    MediaRequest m_request;
    QString m_stem;
    bool m_overwrite = false;
    bool m_skip = false;
    bool m_resume = true;
    int m_concurrent = 4;
    double m_liveSeconds = 0;
    int m_piecesPerRead = 150;
    int m_stallSeconds;
    int m_fd = -1;
    int m_number = 0;
    bool m_partKept = false;
    bool m_live = false;
    QThread *m_thread = nullptr;
    StreamSave *m_save = nullptr;
};

// HLS and DASH streams, each saved by a StreamDownload.
class StreamSaver final : public Saver {
public:
    bool handles(const MediaRequest &request) const override
    {
        return request.kind == MediaRequest::Kind::Stream;
    }
    Download *save(const MediaRequest &request, const SaveSettings &settings,
                   QObject *parent) override;
};
