#pragma once

#include "download.h"
#include "mediarequest.h"
#include "saver.h"

#include <memory>

class StreamCopy;

// An HLS or DASH stream saved whole by StreamCopy, as one more kind of Download: written
// as "<title>.mp4.part" (or ".mkv.part", once the codecs are known) and given its name
// when complete, never replacing what is there. A stream copy cannot be continued, so a
// stopped, cancelled or failed one leaves nothing behind.
class StreamDownload final : public Download {
    Q_OBJECT
public:
    // stem: the folder and the file's name without an extension.
    StreamDownload(const MediaRequest &request, QString stem, const SavePolicy &policy,
                   int stallSeconds, QObject *parent);
    ~StreamDownload() override;

    // Starts the copy, or ends at once (queued) when a file of that name is to be skipped.
    void launch();

    QUrl url() const { return m_request.url; }
    bool canResume() const override { return false; }
    bool keepsPartWhenStopped() const override { return false; }

public slots:
    void cancel() override;
    void stop() override;
    void resume() override {}

private:
    struct Output;

    void onProgress(qint64 inputBytes, double secondsDone, double totalSeconds);
    void onFinished();
    void onFailed(const QString &reason);
    // Waits for the copy's thread and removes its file.
    void halt(State state, const QString &text);
    void discardOutput();

    MediaRequest m_request;
    QString m_stem;
    bool m_overwrite = false;
    bool m_skip = false;
    int m_stallSeconds;
    StreamCopy *m_copy = nullptr;
    std::shared_ptr<Output> m_output;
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
