#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QNetworkCookie>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QThread;

// A stream as the page plays it, with what is needed to fetch it as the page would.
struct StreamSource {
    QUrl url; // an HLS playlist, a DASH manifest or a plain media file
    QUrl referrer;
    QByteArray userAgent;
    QList<QNetworkCookie> cookies;
};

// What a stream or file holds, read without saving it: enough to tell a page's main video
// from its adverts and previews.
struct StreamInfo {
    enum class Kind { File, Hls, Dash };
    Kind kind = Kind::File;
    double duration = -1; // seconds; -1 when unknown (a live stream)
    QSize size;           // of the video that would be saved; invalid when unknown
    qint64 bandwidth = 0; // bits per second; 0 when unknown
    bool hasVideo = false;
    QString container; // a file's extension as its own container names it: mp4, webm, ...
    // The playlists an HLS master names: parts of this stream, not streams of their own.
    QList<QUrl> parts;
};
Q_DECLARE_METATYPE(StreamInfo)

// Where the copy is written: a descriptor open for writing and seeking, or why there is none.
struct StreamOutput {
    int fd = -1;
    QString error;
};

// Saves a web stream whole into one file by copying its packets (never decoding them) with
// libavformat: the best variant of an HLS stream, clear or AES-128, with its separate audio
// if it has one; the best video and audio of a DASH stream; or a progressive file. The file
// is MP4, or Matroska when a codec cannot go into MP4. The work runs on a thread of its
// own; progress and the end are reported by queued signals.
class StreamCopy final : public QObject {
    Q_OBJECT
public:
    // Called on the copying thread once the container is known, with its extension ("mp4"
    // or "mkv"), and not at all when the copy fails before. Creating the file stays the
    // caller's, as does the descriptor: it is written and seeked, never closed.
    using OpenOutput = std::function<StreamOutput(const QString &extension)>;

    explicit StreamCopy(QObject *parent = nullptr);
    ~StreamCopy() override; // cancels a copy in progress and waits for its thread

    // Seconds without a byte of input after which the copy fails (10 by default); for the
    // next start.
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }
    int stallSeconds() const { return m_stallSeconds; }

    // False when a copy is still running. The page's referrer, user agent and cookies go
    // with every request; the application's HTTP proxy, if it has one, is used.
    bool start(const StreamSource &source, OpenOutput openOutput);
    // Reads what the source holds and the choice a copy would make, without saving
    // anything: its manifest, the best variant's playlist, or a file's header. probed()
    // or failed() follows. False when a copy or probe is still running.
    bool probe(const StreamSource &source);
    bool isRunning() const { return m_running; }

public slots:
    void cancel();

signals:
    // totalSeconds is -1 while unknown (a live stream); bytesPerSecond is the recent rate.
    void progress(qint64 inputBytes, double secondsDone, double totalSeconds,
                  double bytesPerSecond);
    void finished(const QString &extension, qint64 bytesWritten, double duration);
    void probed(const StreamInfo &info);
    void failed(const QString &reason);

private:
    class Job;

    bool begin(const StreamSource &source, OpenOutput openOutput, bool probe);

    std::shared_ptr<Job> m_job;
    QThread *m_thread = nullptr;
    int m_stallSeconds = 10;
    bool m_running = false;
};
