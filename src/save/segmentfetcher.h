#pragma once

#include "streamplan.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace SegmentLimits {
// Far beyond any real stream's segment, yet well short of filling a disk or memory.
constexpr qint64 Ceiling = 512LL * 1024 * 1024;
// The least a segment may hold whatever its bandwidth says: short segments of low rates
// vary a lot.
constexpr qint64 Floor = 8LL * 1024 * 1024;
// How much over bandwidth x duration a segment may be.
constexpr int Margin = 4;
constexpr int MaxConcurrent = 16;
// Bits per second assumed when the manifest names none: above any web stream's 4K rate.
constexpr qint64 UnknownBandwidth = 50LL * 1000 * 1000;
} // namespace SegmentLimits

struct FetchSettings {
    QUrl page; // where the stream was found: local addresses are refused unless it is one
    QUrl referrer;
    QByteArray userAgent;
    int concurrent = 4;
    int retries = 3;
    int retryPauseMs = 300; // doubled after every try
    int stallSeconds = 20;
};

// Whether bytes start the way a stream's media does (MPEG-TS, ISO BMFF, WebM, ADTS or
// ID3-tagged audio): a web page or an error text in a segment's place is not.
bool looksLikeMedia(const QByteArrayView bytes);
// AES-128-CBC with PKCS#7 padding, as HLS encrypts; false when the padding is wrong.
bool decryptAes128(const QByteArray &data, const QByteArray &key, const QByteArray &iv,
                   QByteArray *out);

// Fetches what a stream's plan lists through Qt's network stack, with the page's referrer and
// user agent and the manager's cookie jar: several pieces at a time, handed on in the plan's
// order, at most `concurrent` of them held at once. A piece that fails for a reason that may
// pass (the connection, a 5xx, a stall, a short or non-media body) is tried again after a
// growing pause; a 4xx is final.
class SegmentFetcher final : public QObject {
    Q_OBJECT
public:
    enum class What { Manifest, Key, Init, Index, Media };
    using Done = std::function<void(const QByteArray &body, const QUrl &url, const QString &error)>;

    SegmentFetcher(QNetworkAccessManager *network, FetchSettings settings,
                   QObject *parent = nullptr);
    ~SegmentFetcher() override;

    // One request (a manifest, a key, an index) under the same rules; done is called once.
    void fetch(What what, const QUrl &url, qint64 offset, qint64 length, qint64 limit, Done done);
    // The pieces at these indexes of the plan, in this order; keys: the plan's keys by index.
    void run(const StreamPlan &plan, const QList<qsizetype> &order,
             const QHash<int, QByteArray> &keys);
    // Stops every request; nothing is reported after it.
    void abort();
    // Body bytes read from the network, retries and all.
    qint64 bytesRead() const { return m_bytesRead; }
    // The most a piece may hold: exactly its range, else by its track's bandwidth.
    static qint64 limitFor(const StreamPiece &piece, const StreamPlan &plan);

signals:
    void piece(qsizetype index, const QByteArray &bytes);
    void finished();
    void failed(const QString &reason);

private:
    struct Attempt {
        What what = What::Media;
        QUrl url;
        qint64 offset = 0;
        qint64 length = -1;
        qint64 limit = SegmentLimits::Ceiling;
        int tries = 0;
        QPointer<QNetworkReply> reply;
        QByteArray body;
        QElapsedTimer sinceData;
        Done done;
        qsizetype slot = -1; // position in the run's order; -1 for a single fetch
        bool encrypted = false;
    };

    void send(Attempt *a);
    void onReadyRead(Attempt *a);
    void onFinished(Attempt *a);
    // retry: the reason may pass.
    void settle(Attempt *a, const QString &error, bool retry);
    void onTick();
    void startMore();
    void deliver();

    QNetworkAccessManager *m_network;
    FetchSettings m_settings;
    QList<Attempt *> m_attempts;
    QTimer m_tick;
    qint64 m_bytesRead = 0;

    StreamPlan m_plan;
    QList<qsizetype> m_order;
    QHash<int, QByteArray> m_keys;
    qsizetype m_nextStart = 0;
    qsizetype m_nextDeliver = 0;
    QMap<qsizetype, QByteArray> m_ready;
    bool m_running = false;
};
