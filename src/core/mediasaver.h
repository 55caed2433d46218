#pragma once

#include "mediarequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

// One media file being saved. It is written under "<final name>.part" and renamed only
// when complete; the final name never overwrites an existing file. A failed or
// cancelled download removes its partial file.
class MediaDownload final : public QObject {
    Q_OBJECT
public:
    enum class State { Running, Finished, Failed, Cancelled };

    State state() const { return m_state; }
    QString fileName() const;                    // the name it will have
    QString path() const { return m_finalPath; } // where it is; set when finished
    QString partPath() const { return m_part.fileName(); }
    QUrl url() const { return m_request.url; }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; } // -1 until known
    double rate() const { return m_rate; }   // bytes per second, recent
    bool stalled() const { return m_stalled; }
    QString errorText() const { return m_error; }

    // Seconds without data after which the download counts as stalled.
    int stallSeconds() const { return m_stallSeconds; }

public slots:
    void cancel();

signals:
    void progress(qint64 received, qint64 total, double bytesPerSecond);
    void stalledChanged(bool stalled);
    void finished(const QString &path);
    void failed(const QString &reason);

private:
    friend class MediaSaver;
    MediaDownload(const MediaRequest &request, QString folder, QString finalPath,
                  QNetworkAccessManager &network, int stallSeconds, QObject *parent);
    bool openPart();
    void begin();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onTick();
    void fail(const QString &reason);
    void end(State state);
    void emitProgress();
    void updateRate();
    QString networkReason() const;

    MediaRequest m_request;
    QString m_folder;
    QString m_finalPath;
    QNetworkAccessManager &m_network;
    QPointer<QNetworkReply> m_reply;
    QFile m_part;
    bool m_partCreated = false;
    State m_state = State::Running;
    qint64 m_received = 0;
    qint64 m_total = -1;
    double m_rate = 0;
    qint64 m_rateBytes = 0;
    bool m_stalled = false;
    int m_stallSeconds;
    QString m_error;
    QElapsedTimer m_sinceData;
    QElapsedTimer m_sinceRate;
    QElapsedTimer m_sinceProgress;
    QTimer m_tick;
};

// Saves media files into a folder (by default the user's download folder, or the home
// folder when there is none), named after the watch page's title.
class MediaSaver final : public QObject {
    Q_OBJECT
public:
    explicit MediaSaver(QString folder = {}, QObject *parent = nullptr);
    ~MediaSaver() override;

    QString folder() const { return m_folder; }
    static QString defaultFolder();

    // Seconds without data after which a download shows as stalled (10 by default).
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }

    // Starts saving; the download reports its end by finished() or failed(), also when
    // it cannot start at all (those signals are then queued).
    MediaDownload *start(const MediaRequest &request);

    // A title made fit to be a file name on any common file system.
    static QString cleanFileName(const QString &title);
    // The name for a request: cleaned title + "." + extension, or the server's name.
    static QString fileNameFor(const MediaRequest &request);

signals:
    void downloadStarted(MediaDownload *download);

private:
    QString uniquePath(const QString &fileName) const;

    QString m_folder;
    QNetworkAccessManager *m_network;
    int m_stallSeconds = 10;
    QSet<QString> m_reserved; // final paths of downloads in progress
};
