#pragma once

#include "mediarequest.h"
#include "resumerecord.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkCookieJar>
#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// How a complete file takes its name.
enum class FinalName {
    Numbered, // the name, or the next free "Name (n).ext"; nothing is ever replaced
    Replace,  // replaces whatever file has the name, in one step
};

// The saver's cookies: the page's, each sent only where the cookie rules let it go,
// redirects included.
class SaverCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    using QNetworkCookieJar::setAllCookies;
};

// What one HTTP transfer needs, copied into the saver's thread.
struct TransferJob {
    MediaRequest request;
    // The saver's, in its thread, with a SaverCookieJar: one for all transfers, so that
    // Qt's HTTP thread and its memory live as long as the saver, not one per file.
    QNetworkAccessManager *network = nullptr;
    QString folder;
    QString basePath; // the un-numbered final path
    int number = 0;   // the numbered name chosen at the start
    FinalName finalName = FinalName::Numbered;
    QString partPath;
    int fd = -1;          // the ".part", open for writing at its end; the transfer closes it
    qint64 offset = 0;    // bytes already in it
    ResumeRecord record;  // the video; validator and length when resuming
    qint64 maxBytes = -1; // the largest file saved; -1 for no limit
};

// One GET of a media file into its ".part", run in the saver's thread, so that neither the
// network nor the disk ever holds up the window. The reply's buffer is bounded: when the
// disk is slower than the network, reading pauses and TCP slows the server down. Answers
// that are not the whole file (a part nobody asked for, conflicting lengths, an empty
// body, a web page) fail with the reason; bytes beyond the declared length are dropped.
// No address on this machine or its network is fetched for a page that is not (every
// redirect is checked); a file over the size limit, or one that would leave the disk too
// full, is stopped.
class HttpTransfer final : public QObject {
    Q_OBJECT
public:
    explicit HttpTransfer(TransferJob job);
    ~HttpTransfer() override;

    void start();
    // Stops at once and closes the file: nothing is written after it returns. False when
    // the transfer had already ended (its finished or failed signal is on the way).
    bool halt();
    qint64 received() const { return m_received; }

    // Bytes the reply may hold before reading pauses. Smaller buffers wake the threads
    // more often per byte: 1 MiB saved at 0.9x curl's rate on loopback, 4 MiB at 1.0x.
    static constexpr qint64 ReadBufferBytes = 4 * 1024 * 1024;

signals:
    void progressed(qint64 received, qint64 total, bool acceptsRanges);
    void finished(const QString &path, qint64 bytes);
    // keepPart: the ".part" and its record stay, to be resumed.
    void failed(const QString &reason, bool keepPart, bool acceptsRanges);

private:
    void request(bool ranged);
    void send(const QUrl &url);
    static bool isRedirect(int status);
    void follow();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    bool checkWholeFile(int status);
    bool checkRange(int status);
    void startOver();
    void complete();
    void fail(const QString &reason, bool keepPart);
    void dropReply();
    void closeFile();
    void report(bool now);
    QString networkReason() const;
    bool roomFor(qint64 bytes);

    TransferJob m_job;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_buffer;
    bool m_ranged = false; // this request asked for the rest of the file
    int m_redirects = 0;
    bool m_checked = false; // the answer's head was looked at and taken
    bool m_ended = false;
    qint64 m_received = 0;
    qint64 m_total = -1;
    QElapsedTimer m_sinceReport;
    qint64 m_spaceCheckedAt = -1; // m_received at the last look at the disk
    QTimer *m_reportLater = nullptr;
};
