/*
 * Fetches a stream's pieces, and single requests such as manifests or keys, through one
 * QNetworkAccessManager. Each request is an Attempt in m_attempts that goes send →
 * onReadyRead/onFinished → settle. settle either sends the attempt again after a pause, hands a
 * single fetch's body to its Done callback, or stores a run piece in m_ready under its slot.
 * deliver then emits the stored pieces in the order's sequence and calls startMore to refill the
 * window. m_tick checks every 200 ms for attempts that have gone without data too long, and abort
 * drops every attempt so that nothing is reported after it.
 */
#include "segmentfetcher.h"

#include "httpfailure.h"
#include "localaddress.h"
#include "manifestprobe.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int TickMs = 200;
constexpr int MaxRedirects = 10;
// This caps what a declared Content-Length may reserve ahead of time. A body that really is larger
// still grows as it arrives.
constexpr qint64 ReserveLimit = 16 * 1024 * 1024;

QString tooLarge()
{
    return u"a segment is far larger than the stream says"_s;
}

QString whatName(SegmentFetcher::What what)
{
    switch (what) {
    case SegmentFetcher::What::Manifest:
        return u"the manifest"_s;
    case SegmentFetcher::What::Key:
        return u"the stream's key"_s;
    case SegmentFetcher::What::Init:
        return u"the stream's init section"_s;
    case SegmentFetcher::What::Index:
        return u"the stream's index"_s;
    case SegmentFetcher::What::Media:
        return u"a segment"_s;
    }
    return {};
}

// These are the four-character ISO BMFF box types that may open a segment. The type sits at bytes
// 4 to 7, after the box's size.
bool isBox(QByteArrayView type)
{
    static const char *const boxes[] = {"ftyp", "styp", "moof", "moov", "sidx", "emsg",
                                        "prft", "free", "skip", "mdat", "uuid", "pdin"};
    return std::any_of(std::begin(boxes), std::end(boxes),
                       [type](const char *b) { return type == QByteArrayView(b, 4); });
}

} // namespace

bool looksLikeMedia(const QByteArrayView bytes)
{
    if (bytes.size() < 4)
        return false;
    const auto b = [bytes](qsizetype i) { return quint8(bytes[i]); };
    // MPEG-TS is accepted only when byte 188 also holds the sync byte. A body under 189 bytes has
    // only its first byte checked.
    if (b(0) == 0x47) // MPEG-TS: a sync byte every 188
        return bytes.size() < 189 || b(188) == 0x47;
    if (bytes.size() >= 8 && isBox(bytes.sliced(4, 4)))
        return true;
    if (b(0) == 0x1a && b(1) == 0x45 && b(2) == 0xdf && b(3) == 0xa3) // EBML
        return true;
    if (b(0) == 0x1f && b(1) == 0x43 && b(2) == 0xb6 && b(3) == 0x75) // Matroska cluster
        return true;
    // Only the top sync bits of the second byte are tested: the mask 0xf6 for ADTS and 0xe0 for
    // MPEG audio.
    if (b(0) == 0xff && (b(1) & 0xf6) == 0xf0) // ADTS
        return true;
    if (b(0) == 0xff && (b(1) & 0xe0) == 0xe0) // MPEG audio
        return true;
    return bytes.startsWith("ID3");
}

bool decryptAes128(const QByteArray &data, const QByteArray &key, const QByteArray &iv,
                   QByteArray *out)
{
    // CBC works on whole 16-byte blocks, so an empty body or one whose length is not a multiple of
    // 16 is refused before OpenSSL is called.
    if (key.size() != 16 || iv.size() != 16 || data.isEmpty() || data.size() % 16 != 0)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> ctx(EVP_CIPHER_CTX_new(),
                                                                    EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                   reinterpret_cast<const unsigned char *>(key.constData()),
                                   reinterpret_cast<const unsigned char *>(iv.constData())) != 1)
        return false;
    // EVP_DecryptUpdate may write up to a block more than its input, so out gets 16 spare bytes,
    // and the size is trimmed at the end.
    out->resize(data.size() + 16);
    int n = 0;
    int tail = 0;
    auto *dst = reinterpret_cast<unsigned char *>(out->data());
    // EVP_DecryptFinal_ex checks and strips the padding, and it fails when the key or data is
    // wrong. A 32-byte input whose last block is all padding ends at n + tail = 16.
    if (EVP_DecryptUpdate(ctx.get(), dst, &n,
                          reinterpret_cast<const unsigned char *>(data.constData()),
                          int(data.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), dst + n, &tail) != 1)
        return false;
    out->resize(n + tail);
    return true;
}

SegmentFetcher::SegmentFetcher(QNetworkAccessManager *network, FetchSettings settings,
                               QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_settings(std::move(settings))
{
    // The clamp keeps the window between 1 and SegmentLimits::MaxConcurrent, so a setting of 0
    // still fetches one piece at a time.
    m_settings.concurrent = std::clamp(m_settings.concurrent, 1, SegmentLimits::MaxConcurrent);
    m_tick.setInterval(TickMs);
    connect(&m_tick, &QTimer::timeout, this, &SegmentFetcher::onTick);
}

SegmentFetcher::~SegmentFetcher()
{
    // Dropping every reply's connection here means no reply signal reaches a destroyed fetcher.
    abort();
}

qint64 SegmentFetcher::limitFor(const StreamPiece &piece, const StreamPlan &plan)
{
    if (piece.length > 0)
        return piece.length;
    // The track is clamped to 0 or 1 to index the plan's two bandwidths.
    qint64 bandwidth = plan.bandwidth[std::clamp(piece.track, 0, 1)];
    if (bandwidth <= 0)
        bandwidth = SegmentLimits::UnknownBandwidth;
    if (piece.kind != StreamPiece::Kind::Media)
        return SegmentLimits::Floor;
    // Example: 5 Mbit/s for 6 s gives 625000 × 6 = 3.75 MB, times a Margin of 4 = 15 MB. That is
    // above the 8 MiB Floor and below the Ceiling, so the limit is 15000000 bytes.
    const double expected = double(bandwidth) / 8.0 * std::max(piece.duration, 1.0);
    const double limit = std::max(double(SegmentLimits::Floor), expected * SegmentLimits::Margin);
    return qint64(std::min(limit, double(SegmentLimits::Ceiling)));
}

void SegmentFetcher::fetch(What what, const QUrl &url, qint64 offset, qint64 length, qint64 limit,
                           Done done)
{
    // slot stays -1, which makes settle call done instead of storing a run piece. done may run
    // before fetch returns if send refuses the address.
    auto *a = new Attempt;
    a->what = what;
    a->url = url;
    a->offset = offset;
    a->length = length;
    a->limit = limit;
    a->done = std::move(done);
    m_attempts.append(a);
    send(a);
}

void SegmentFetcher::run(const StreamPlan &plan, const QList<qsizetype> &order,
                         const QHash<int, QByteArray> &keys)
{
    m_plan = plan;
    m_order = order;
    m_keys = keys;
    m_nextStart = 0;
    m_nextDeliver = 0;
    m_ready.clear();
    m_running = true;
    // With nothing to fetch, finished is queued so that it reaches connections made after run
    // returns.
    if (m_order.isEmpty()) {
        m_running = false;
        QMetaObject::invokeMethod(this, &SegmentFetcher::finished, Qt::QueuedConnection);
        return;
    }
    startMore();
}

void SegmentFetcher::abort()
{
    m_running = false;
    // The list is emptied before any reply is aborted, so a settle reached meanwhile finds no
    // attempt and does nothing.
    const QList<Attempt *> attempts = std::exchange(m_attempts, {});
    for (Attempt *a : attempts) {
        if (a->reply) {
            a->reply->disconnect(this);
            if (!a->reply->isFinished())
                a->reply->abort();
            a->reply->deleteLater();
        }
        delete a;
    }
    m_ready.clear();
    m_tick.stop();
}

void SegmentFetcher::startMore()
{
    // At most `concurrent` pieces are in flight, and as many done ones wait for an earlier
    // one: memory stays bounded however long the stream, and a slow piece does not hold up
    // the requests behind it at once.
    while (m_running && m_nextStart < m_order.size() &&
           m_nextStart - m_nextDeliver - m_ready.size() < m_settings.concurrent &&
           m_ready.size() < m_settings.concurrent) {
        const StreamPiece &p = m_plan.pieces.at(m_order.at(m_nextStart));
        auto *a = new Attempt;
        a->what = p.kind == StreamPiece::Kind::Init ? What::Init : What::Media;
        a->url = p.url;
        a->offset = p.offset;
        a->length = p.length;
        a->limit = limitFor(p, m_plan);
        a->slot = m_nextStart++;
        a->encrypted = p.key >= 0;
        m_attempts.append(a);
        send(a);
    }
}

void SegmentFetcher::send(Attempt *a)
{
    if (const QString refused = LocalAddress::refusal(a->url, m_settings.page);
        !refused.isEmpty()) {
        // A refused address is final: no request is made and there is no retry.
        settle(a, refused, false);
        return;
    }
    QNetworkRequest request(a->url);
    // With this policy each redirect waits for the redirected handler below to emit
    // redirectAllowed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    if (m_settings.referrer.isValid())
        request.setRawHeader("Referer", m_settings.referrer.toEncoded());
    if (!m_settings.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, m_settings.userAgent);
    // The Range end is inclusive: offset 1000 and length 500 ask for bytes=1000-1499.
    if (a->length > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(a->offset) + '-' +
                                          QByteArray::number(a->offset + a->length - 1));
    // Compressed bodies would make the size bounds and ranges mean something else.
    request.setRawHeader("Accept-Encoding", "identity");
    // The body is cleared here as well because a retry sends the same Attempt again.
    a->body.clear();
    a->sinceData.start();
    QNetworkReply *reply = m_network->get(request);
    a->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, a] { onReadyRead(a); });
    connect(reply, &QNetworkReply::finished, this, [this, a] { onFinished(a); });
    connect(reply, &QNetworkReply::redirected, this, [this, a, reply](const QUrl &to) {
        QString refused;
        if (to.scheme() != "http"_L1 && to.scheme() != "https"_L1)
            refused = whatName(a->what) + u" is redirected to a "_s + to.scheme() + u": address"_s;
        else
            refused = LocalAddress::refusal(to, m_settings.page);
        if (refused.isEmpty()) {
            // The attempt keeps the address it was redirected to, and that is the url done
            // reports.
            a->url = to;
            emit reply->redirectAllowed();
            return;
        }
        settle(a, refused, false);
    });
    if (!m_tick.isActive())
        m_tick.start();
}

void SegmentFetcher::onReadyRead(Attempt *a)
{
    QNetworkReply *reply = a->reply;
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300) {
        // An error page's body is not wanted; finished() says why.
        reply->skip(reply->bytesAvailable());
        return;
    }
    if (a->body.isEmpty()) {
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // The declared size is held against the exact range for a 206, and against the limit
        // otherwise. A 200 to a range request is exempt, since it carries the whole file and is
        // cut down later.
        if (declared > (a->length > 0 && status == 206 ? a->length : a->limit) &&
            !(status == 200 && a->length > 0)) {
            settle(a, a->what == What::Manifest ? u"the manifest is too large"_s : tooLarge(),
                   false);
            return;
        }
        // Room for what is declared, up to a bound a false length cannot make a burden of:
        // a segment is read into one buffer, not grown and copied as it comes.
        if (declared > 0)
            a->body.reserve(qsizetype(std::min<qint64>(declared, ReserveLimit)));
    }
    const qsizetype before = a->body.size();
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    a->body.resize(before + qsizetype(available));
    const qint64 got = reply->read(a->body.data() + before, available);
    a->body.truncate(before + qsizetype(std::max<qint64>(got, 0)));
    m_bytesRead += a->body.size() - before;
    a->sinceData.restart();
    // A clear segment shows what it is in its first bytes: a page is not read to its end.
    if (a->slot >= 0 && !a->encrypted && before < 192 && a->body.size() >= 192 &&
        !(status == 200 && a->length > 0) && !looksLikeMedia(a->body)) {
        settle(a, u"a segment is not media of the stream: the server sent something else"_s, true);
        return;
    }
    // A 200 to a range request brings the file from its start.
    const qint64 allowed = status == 200 && a->length > 0 ? a->offset + a->length : a->limit;
    if (a->body.size() > allowed) {
        if (status == 200 && a->length > 0) {
            // Example: offset 1000 and length 500 allow 1500 bytes. A body of 2048 is cut to 1500,
            // then sliced from 1000 to the 500 wanted. onFinished sees no reply and takes the
            // status as 206.
            a->body.truncate(qsizetype(allowed));
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            a->reply = nullptr;
            a->body = a->body.sliced(a->offset);
            onFinished(a);
            return;
        }
        settle(a, a->what == What::Manifest ? u"the manifest is too large"_s : tooLarge(), false);
        return;
    }
}

void SegmentFetcher::onFinished(Attempt *a)
{
    QNetworkReply *reply = a->reply;
    int status = 206;
    if (reply) {
        // Draining the last bytes may settle the attempt, for example when it is too large, so the
        // check after this makes sure the attempt is still live.
        if (reply->bytesAvailable() > 0)
            onReadyRead(a);
        if (!m_attempts.contains(a) || a->reply != reply)
            return; // settled meanwhile
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = reply->error();
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const QString why = replyFailureText(*reply, a->body.size());
        reply->disconnect(this);
        reply->deleteLater();
        a->reply = nullptr;
        // A 4xx is final. Other transport errors and any non-2xx status are retried.
        if (status >= 400 && status < 500) {
            settle(a, why, false);
            return;
        }
        if (error != QNetworkReply::NoError || status >= 500 || status < 200 || status >= 300) {
            settle(a, why, true);
            return;
        }
        // A body shorter than its Content-Length was cut off and is fetched again. This does not
        // apply to a 200 answering a range request.
        if (declared > 0 && a->body.size() < declared && !(status == 200 && a->length > 0)) {
            settle(a, u"Network connection lost while reading the stream"_s, true);
            return;
        }
        // A 200 that brought at least the range is cut to it. A shorter one fails the length check
        // below and is retried.
        if (status == 200 && a->length > 0 && a->body.size() >= a->offset + a->length)
            a->body = a->body.sliced(a->offset, a->length);
    }
    // A body longer than the range is final, while a shorter one is retried.
    if (a->length > 0 && a->body.size() != a->length) {
        settle(a,
               a->body.size() > a->length ? tooLarge()
                                          : u"Network connection lost while reading the stream"_s,
               a->body.size() < a->length);
        return;
    }
    if (a->slot >= 0) {
        const StreamPiece &p = m_plan.pieces.at(m_order.at(a->slot));
        if (p.key >= 0) {
            QByteArray clear;
            // A key index missing from m_keys gives an empty key, which decryptAes128 refuses.
            if (!decryptAes128(a->body, m_keys.value(p.key), p.iv, &clear)) {
                settle(a, u"a segment could not be decrypted with the stream's key"_s, true);
                return;
            }
            a->body = std::move(clear);
        }
        // This checks the decrypted bytes, and also clear bodies too short for the 192-byte sniff.
        if (!looksLikeMedia(a->body)) {
            settle(a, u"a segment is not media of the stream: the server sent something else"_s,
                   true);
            return;
        }
    } else if (a->what == What::Key && a->body.size() != 16) {
        settle(a, u"the stream's key is not a key"_s, false);
        return;
    }
    settle(a, {}, false);
}

void SegmentFetcher::settle(Attempt *a, const QString &error, bool retry)
{
    // An attempt that is already settled or aborted is ignored, so a second report from the same
    // attempt does nothing.
    if (!m_attempts.contains(a))
        return;
    if (a->reply) {
        a->reply->disconnect(this);
        if (!a->reply->isFinished())
            a->reply->abort();
        a->reply->deleteLater();
        a->reply = nullptr;
    }
    if (!error.isEmpty() && retry && a->tries < m_settings.retries) {
        // With the defaults the pauses are 300, 600 and 1200 ms, and a fourth failure is final.
        const int pause = m_settings.retryPauseMs << a->tries;
        ++a->tries;
        a->body.clear();
        QTimer::singleShot(pause, this, [this, a] {
            // The attempt may have been aborted or settled while the timer waited.
            if (m_attempts.contains(a))
                send(a);
        });
        return;
    }
    m_attempts.removeOne(a);
    // a has already left m_attempts, so the abort() below does not delete it. gone frees it when
    // settle returns, after done has read its body.
    const std::unique_ptr<Attempt> gone(a);
    if (a->slot < 0) {
        if (error.isEmpty())
            a->done(a->body, a->url, {});
        else
            a->done({}, a->url, whatName(a->what) + u": "_s + error);
        return;
    }
    if (!m_running)
        return;
    if (!error.isEmpty()) {
        const StreamPiece &p = m_plan.pieces.at(m_order.at(a->slot));
        const QString what = p.kind == StreamPiece::Kind::Init
                                 ? whatName(What::Init)
                                 : u"segment "_s + QString::number(m_order.at(a->slot) + 1);
        abort();
        // Reasons that already name the segment are not prefixed a second time.
        emit failed(error.startsWith(u"a segment"_s) ? error : what + u": "_s + error);
        return;
    }
    m_ready[a->slot] = std::move(a->body);
    deliver();
}

void SegmentFetcher::deliver()
{
    // m_running is checked on every pass because a slot connected to piece may call abort.
    while (m_running && m_ready.contains(m_nextDeliver)) {
        const QByteArray bytes = m_ready.take(m_nextDeliver);
        const qsizetype index = m_order.at(m_nextDeliver);
        ++m_nextDeliver;
        emit piece(index, bytes);
    }
    if (!m_running)
        return;
    if (m_nextDeliver == m_order.size()) {
        m_running = false;
        m_tick.stop();
        emit finished();
        return;
    }
    startMore();
}

void SegmentFetcher::onTick()
{
    const qint64 stallMs = qint64(m_settings.stallSeconds) * 1000;
    // A copy is walked because settle changes m_attempts. Attempts waiting on a retry timer have
    // no reply and cannot stall.
    const QList<Attempt *> attempts = m_attempts;
    for (Attempt *a : attempts) {
        if (m_attempts.contains(a) && a->reply && a->sinceData.elapsed() >= stallMs)
            settle(a,
                   u"stalled: no data for "_s + QString::number(m_settings.stallSeconds) + u" s"_s,
                   true);
    }
    // During a run the tick keeps going even when every attempt is waiting to be sent again.
    if (m_attempts.isEmpty() && !m_running)
        m_tick.stop();
}
