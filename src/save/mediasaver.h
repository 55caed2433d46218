#pragma once

#include "download.h"
#include "httptransfer.h"
#include "mediarequest.h"
#include "saver.h"

#include <QObject>
#include <QSet>
#include <QThread>

#include <memory>
#include <vector>

class QNetworkAccessManager;

// A media file saved over HTTP, in the saver's thread.
class MediaDownload final : public Download {
    Q_OBJECT
public:
    ~MediaDownload() override;

    QUrl url() const { return m_job.request.url; }
    bool canResume() const override;

public slots:
    void cancel() override;
    void stop() override;
    void resume() override;

private:
    friend class MediaSaver;
    MediaDownload(const TransferJob &job, QThread &thread, int stallSeconds, QObject *parent);
    void launch(int fd, qint64 offset);
    void endLater(State state, const QString &text);
    bool haltTransfer(qint64 *bytes);
    void removePart();

    TransferJob m_job; // without its descriptor, which the transfer owns
    QThread &m_thread;
    HttpTransfer *m_transfer = nullptr;
    int m_generation = 0;
    bool m_partKept = false;
    bool m_acceptsRanges = false;
};

// Saves media files into a folder (by default the user's download folder, or the home
// folder when there is none), named after the watch page's title and the chosen format.
// The transfers run in a thread of the saver's own.
class MediaSaver final : public QObject {
    Q_OBJECT
public:
    explicit MediaSaver(QString folder = {}, QObject *parent = nullptr);
    // Stops what is running the way quitting does: every ".part" is kept for the next run.
    ~MediaSaver() override;

    QString folder() const { return m_folder; }
    static QString defaultFolder();

    // Seconds without data after which a download shows as stalled (10 by default).
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }
    void setPolicy(const SavePolicy &policy) { m_policy = policy; }
    SavePolicy policy() const { return m_policy; }

    // Starts saving a file; the download reports its end by finished() or failed(), also
    // when it cannot start at all (those signals are then queued).
    MediaDownload *start(const MediaRequest &request);
    // Starts saving what the request names with the first saver that handles it: a file
    // as start() does, a stream by StreamSaver, or one added by addSaver(). Reports its
    // end the same way.
    Download *save(const MediaRequest &request);
    // Puts a saver before the others, so that it is asked first.
    void addSaver(std::unique_ptr<Saver> saver);

    // The downloads still running, for a question before quitting.
    QList<Download *> running() const;
    // Stops every running download and keeps its ".part" with its record, for quitting.
    void stopAll();

    // Where the transfers run; a test holds it up to stand in for a slow disk.
    QThread *transferThread() { return &m_thread; }

    // A title made fit to be a file name on any common file system; may be empty.
    static QString cleanFileName(const QString &title);
    // The name for a request: the cleaned title ("video" when nothing is left) and the
    // chosen format's extension. Nothing the server says changes it.
    static QString fileNameFor(const MediaRequest &request);

signals:
    void downloadStarted(Download *download);

private:
    class FileSaver;
    MediaDownload *startFile(const MediaRequest &request);
    bool place(TransferJob &job, QString *error);

    QString m_folder;
    int m_stallSeconds = 10;
    SavePolicy m_policy;
    QSet<QString> m_reserved; // final paths of downloads in progress
    QThread m_thread;
    QNetworkAccessManager *m_network; // lives in m_thread
    std::vector<std::unique_ptr<Saver>> m_savers;
};
