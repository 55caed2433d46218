#include "streamcopy.h"

#include "avhandles.h"
#include "httptransfer.h"
#include "manifestprobe.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

using namespace Qt::StringLiterals;
using Av::errorText;

namespace {

// FFmpeg's AV_TIME_BASE_Q is a C compound literal, which C++ does not have.
constexpr AVRational TimeBase{1, AV_TIME_BASE};

// All a web stream needs; a manifest can name nothing else, not even through a redirect.
constexpr char ProtocolWhitelist[] = "http,https,tcp,tls,crypto,httpproxy";
constexpr int ProgressIntervalMs = 250;
constexpr int QuickCallMs = 50;
constexpr int IoBufferSize = 64 * 1024;
// The muxer flushes its output after every packet unless this much is waiting: one write of
// ~10 KiB per video frame and audio packet otherwise. The ffmpeg command's file output
// buffers as much.
constexpr int OutputBufferSize = 256 * 1024;

// What the user reads when a request of the stream fails.
QString requestFailure(int error)
{
    switch (error) {
    case AVERROR_HTTP_BAD_REQUEST:
        return u"Server error: 400 Bad Request"_s;
    case AVERROR_HTTP_UNAUTHORIZED:
        return u"Server error: 401 Unauthorized"_s;
    case AVERROR_HTTP_FORBIDDEN:
        return u"Server error: 403 Forbidden"_s;
    case AVERROR_HTTP_NOT_FOUND:
        return u"Server error: 404 Not Found"_s;
    case AVERROR_HTTP_OTHER_4XX:
        return u"Server error: 4xx"_s;
    case AVERROR_HTTP_SERVER_ERROR:
        return u"Server error: 5xx"_s;
    default:
        return u"Network error: "_s + errorText(error);
    }
}

// The Cookie header for requests to all these addresses: the cookies each of them may have,
// by the saver's cookie jar, where a cookie without a domain belongs to the stream's own
// host. libavformat's own cookie option is not used: through a proxy it matches cookie
// paths against the whole address, so it sends none.
QByteArray cookieHeader(const QList<QNetworkCookie> &cookies, const QList<QUrl> &urls,
                        const QString &streamHost)
{
    QList<QNetworkCookie> held;
    for (QNetworkCookie c : cookies) {
        c.setDomain(c.domain().isEmpty() ? streamHost : c.domain().toLower());
        if (c.path().isEmpty())
            c.setPath(u"/"_s);
        held.append(c);
    }
    SaverCookieJar jar;
    jar.setAllCookies(held);
    QList<QList<QNetworkCookie>> allowed;
    for (const QUrl &url : urls)
        allowed.append(jar.cookiesForUrl(url));
    QByteArray pairs;
    for (const QNetworkCookie &c : held) {
        const QByteArray pair = c.name() + '=' + c.value();
        const auto sent = [&c](const QList<QNetworkCookie> &to) {
            return std::any_of(to.cbegin(), to.cend(),
                               [&c](const QNetworkCookie &t) { return t.hasSameIdentifier(c); });
        };
        if (c.name().isEmpty() || pair.contains('\r') || pair.contains('\n') ||
            !std::all_of(allowed.cbegin(), allowed.cend(), sent))
            continue;
        pairs += (pairs.isEmpty() ? "" : "; ") + pair;
    }
    return pairs.isEmpty() ? QByteArray() : "Cookie: " + pairs + "\r\n";
}

// The application's proxy in libavformat's terms: an address, "" for none (so that the
// http_proxy variable is not taken instead), or null for the system's own choice.
QByteArray proxyOption()
{
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    if (proxy.type() == QNetworkProxy::NoProxy)
        return QByteArray("");
    if (proxy.type() != QNetworkProxy::HttpProxy)
        return {};
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(proxy.hostName());
    url.setPort(proxy.port());
    url.setUserName(proxy.user());
    url.setPassword(proxy.password());
    return url.toEncoded();
}

void quietenLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // libavformat announces every segment it opens; the reasons we report say enough.
        if (qEnvironmentVariableIsEmpty("REELCATCH_VERBOSE"))
            av_log_set_level(AV_LOG_ERROR);
    });
}

// The options a DASH reader takes from its manifest's connection for its segment requests.
struct SegmentOptions {
    const AVClass *avClass;
    const char *headers;
    const char *userAgent;
    const char *referer;
    const char *httpProxy;
};

const AVClass *segmentOptionsClass()
{
    static const AVOption options[] = {
        {"headers",
         nullptr,
         offsetof(SegmentOptions, headers),
         AV_OPT_TYPE_STRING,
         {.str = nullptr},
         0,
         0,
         AV_OPT_FLAG_DECODING_PARAM,
         nullptr},
        {"user_agent",
         nullptr,
         offsetof(SegmentOptions, userAgent),
         AV_OPT_TYPE_STRING,
         {.str = nullptr},
         0,
         0,
         AV_OPT_FLAG_DECODING_PARAM,
         nullptr},
        {"referer",
         nullptr,
         offsetof(SegmentOptions, referer),
         AV_OPT_TYPE_STRING,
         {.str = nullptr},
         0,
         0,
         AV_OPT_FLAG_DECODING_PARAM,
         nullptr},
        {"http_proxy",
         nullptr,
         offsetof(SegmentOptions, httpProxy),
         AV_OPT_TYPE_STRING,
         {.str = nullptr},
         0,
         0,
         AV_OPT_FLAG_DECODING_PARAM,
         nullptr},
        {nullptr, nullptr, 0, AV_OPT_TYPE_FLAGS, {.i64 = 0}, 0, 0, 0, nullptr},
    };
    static const AVClass c = [] {
        AVClass k{};
        k.class_name = "segment options";
        k.item_name = av_default_item_name;
        k.option = options;
        k.version = LIBAVUTIL_VERSION_INT;
        return k;
    }();
    return &c;
}

// A DASH manifest held in memory, read by the reader through a context of our own whose
// child offers the options a connection's would.
struct ManifestText {
    QByteArray text;
    QList<QByteArray> values; // what options points into
    SegmentOptions options{segmentOptionsClass(), nullptr, nullptr, nullptr, nullptr};
    qint64 at = 0;

    static const AVClass *ioClass()
    {
        static const AVClass c = [] {
            AVClass k{};
            k.class_name = "manifest";
            k.item_name = av_default_item_name;
            k.version = LIBAVUTIL_VERSION_INT;
            k.child_next = [](void *obj, void *prev) -> void * {
                auto *pb = static_cast<AVIOContext *>(obj);
                return prev ? nullptr : &static_cast<ManifestText *>(pb->opaque)->options;
            };
            return k;
        }();
        return &c;
    }

    static int read(void *opaque, uint8_t *data, int size)
    {
        auto *self = static_cast<ManifestText *>(opaque);
        const qint64 n = std::min<qint64>(size, self->text.size() - self->at);
        if (n <= 0)
            return AVERROR_EOF;
        memcpy(data, self->text.constData() + self->at, size_t(n));
        self->at += n;
        return int(n);
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<ManifestText *>(opaque);
        const int how = whence & ~AVSEEK_FORCE;
        if (how == AVSEEK_SIZE)
            return self->text.size();
        const int64_t base = how == SEEK_CUR ? self->at : how == SEEK_END ? self->text.size() : 0;
        if (base + offset < 0 || base + offset > self->text.size())
            return AVERROR(EINVAL);
        self->at = base + offset;
        return self->at;
    }
};

// The DASH manifest with every representation but one cut out, so that a reader of that one
// fetches nothing of the others: libavformat's reader fetches the first segment of each it
// is given before it is told which it keeps. Empty when the manifest is not plain ASCII (the
// XML reader's offsets would not be bytes) or does not hold that one exactly once.
QByteArray oneRepresentation(const QByteArray &manifest, const QString &id)
{
    if (id.isEmpty() || std::any_of(manifest.begin(), manifest.end(),
                                    [](char c) { return static_cast<unsigned char>(c) > 0x7f; }))
        return {};
    QXmlStreamReader xml(manifest);
    QByteArray kept;
    qint64 copiedTo = 0;
    int found = 0;
    while (!xml.atEnd()) {
        const qint64 before = xml.characterOffset();
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Representation"_s)
            continue;
        if (xml.attributes().value(u"id"_s) == id) {
            ++found;
            xml.skipCurrentElement();
            continue;
        }
        // The reader may have looked past the tag's '<' already.
        const qint64 from = manifest.lastIndexOf('<', before);
        xml.skipCurrentElement();
        const qint64 to = xml.characterOffset();
        if (from < copiedTo || to < 1 || to > manifest.size() || manifest[to - 1] != '>')
            return {};
        kept += manifest.mid(copiedTo, from - copiedTo);
        copiedTo = to;
    }
    if (xml.hasError() || found != 1)
        return {};
    kept += manifest.mid(copiedTo);
    QXmlStreamReader check(kept);
    while (!check.atEnd())
        check.readNext();
    return check.hasError() ? QByteArray() : kept;
}

using Av::Packet;

struct OutputStream {
    AVStream *source = nullptr;
    int index = -1;
    AVRational inBase{1, 1};
    AVRational outBase{1, 1};
    int sampleRate = 0; // audio: timestamps are carried over sample by sample
    int64_t rescaleLast = AV_NOPTS_VALUE;
    bool video = false;
    bool started = false;             // a key frame came; video before it cannot be decoded
    int64_t lastDts = AV_NOPTS_VALUE; // in the output's time base
    int64_t firstUs = AV_NOPTS_VALUE; // presentation span written, in AV_TIME_BASE units
    int64_t endUs = AV_NOPTS_VALUE;
};

struct Input {
    explicit Input(QUrl address, const char *demuxer = nullptr)
        : url(std::move(address))
        , format(demuxer)
    {
    }

    QUrl url;
    const char *format; // null: found by probing
    QString dashId;     // the representation a DASH reader keeps, with its kind
    AVMediaType dashType = AVMEDIA_TYPE_UNKNOWN;
    // A DASH reader's Cookie header for all its requests: it sends its manifest's headers to
    // every host that manifest names, so only the cookies all of them may have.
    std::optional<QByteArray> cookies;
    // A manifest given to the demuxer instead of fetched again; null when it fetches it.
    std::unique_ptr<ManifestText> manifest;
    std::unique_ptr<AVIOContext, void (*)(AVIOContext *)> manifestIo{nullptr, [](AVIOContext *pb) {
                                                                         av_freep(&pb->buffer);
                                                                         avio_context_free(&pb);
                                                                     }};
    Av::Input ctx;             // after the manifest's context, so that it is closed first
    QList<OutputStream *> map; // by input stream index; null for a discarded stream
    Packet pending;
    bool done = false;
};

} // namespace

class StreamCopy::Job {
public:
    Job(StreamCopy *owner, StreamSource source, OpenOutput openOutput, int stallSeconds, bool probe)
        : m_owner(owner)
        , m_source(std::move(source))
        , m_openOutput(std::move(openOutput))
        , m_probe(probe)
        , m_stallMs(qint64(stallSeconds) * 1000)
        , m_stallSeconds(stallSeconds)
        , m_proxy(proxyOption())
    {
    }

    void run();
    std::atomic<bool> cancelled{false};

private:
    bool prepare();
    void describeFile(const AVFormatContext *ctx);
    void describeHls(const ManifestInfo &master, const ManifestProbe::HlsChoice &choice);
    void describeDash(const ManifestInfo &info);
    bool openInput(Input &input);
    bool useManifestText(Input &input, AVFormatContext *ctx, AVDictionary *options);
    bool chooseStreams();
    bool copy();
    bool openOutput();
    bool readNext(Input &input);
    bool writePacket(Input &input, Packet packet);

    void addNetworkOptions(AVDictionary **options, const QUrl &url, bool withWhitelist) const;
    bool connectionBroken();
    ManifestProbe::Fetched fetch(const QUrl &url, bool *isManifest = nullptr);
    void fail(const QString &reason);
    bool failed() const { return !m_reason.isEmpty(); }
    qint64 inputBytes() const;
    void forget(AVIOContext *pb);
    void reportProgress(bool now);
    double spanSeconds() const;

    static int interrupted(void *opaque);
    static int openNested(AVFormatContext *s, AVIOContext **pb, const char *url, int flags,
                          AVDictionary **options);
    static int closeNested(AVFormatContext *s, AVIOContext *pb);

    StreamCopy *m_owner;
    StreamSource m_source;
    OpenOutput m_openOutput;
    bool m_probe;
    StreamInfo m_info;
    qint64 m_stallMs;
    int m_stallSeconds;
    QByteArray m_proxy;
    QString m_reason;

    // Input bytes are counted on every connection opened, so that a stall means no data at
    // all, whatever the demuxer is waiting for.
    struct Reading {
        AVIOContext *pb;
        AVFormatContext *owner; // null for a manifest fetched here
    };
    QList<Reading> m_reading;
    qint64 m_closedBytes = 0;
    qint64 m_packetBytes = 0; // of inputs whose connections are not seen
    qint64 m_seenBytes = 0;
    QElapsedTimer m_sinceData;
    QElapsedTimer m_sinceCall; // since the interrupt callback was last asked
    decltype(AVFormatContext::io_open) m_defaultOpen = nullptr;
    const QByteArray *m_fixedCookies = nullptr; // the Cookie header of every request, when set
    decltype(AVFormatContext::io_close2) m_defaultClose = nullptr;

    std::vector<Input> m_inputs;
    bool m_dash = false;
    double m_total = -1;
    std::vector<std::unique_ptr<OutputStream>> m_streams;
    AVFormatContext *m_output = nullptr;
    Av::FileSink m_file;
    QString m_extension;
    int64_t m_offset = 0; // AV_TIME_BASE units taken from every timestamp, as ffmpeg does

    QElapsedTimer m_sinceProgress;
    qint64 m_progressBytes = 0;
    double m_rate = 0;
};

StreamCopy::StreamCopy(QObject *parent)
    : QObject(parent)
{
    quietenLibraries();
}

StreamCopy::~StreamCopy()
{
    cancel();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool StreamCopy::start(const StreamSource &source, OpenOutput openOutput)
{
    return begin(source, std::move(openOutput), false);
}

bool StreamCopy::probe(const StreamSource &source)
{
    return begin(source, {}, true);
}

bool StreamCopy::begin(const StreamSource &source, OpenOutput openOutput, bool probe)
{
    if (m_running)
        return false;
    if (m_thread) {
        m_thread->wait(); // it has already reported its end
        delete m_thread;
    }
    m_running = true;
    m_job = std::make_shared<Job>(this, source, std::move(openOutput), m_stallSeconds, probe);
    m_thread = QThread::create([job = m_job] { job->run(); });
    m_thread->setObjectName(u"stream copy"_s);
    m_thread->start();
    return true;
}

void StreamCopy::cancel()
{
    if (m_job)
        m_job->cancelled = true;
}

void StreamCopy::Job::run()
{
    m_sinceData.start();
    m_sinceCall.start();
    m_sinceProgress.start();
    const bool ok = prepare() && (m_probe || copy());
    if (m_output) {
        if (m_output->pb) {
            av_freep(&m_output->pb->buffer);
            avio_context_free(&m_output->pb);
        }
        avformat_free_context(m_output);
        m_output = nullptr;
    }
    for (Input &input : m_inputs) {
        // The top-level connection is closed without the close callback.
        for (qsizetype i = m_reading.size() - 1; i >= 0; --i)
            if (m_reading[i].owner == input.ctx.get())
                forget(m_reading[i].pb);
        input.ctx.reset();
    }
    if (!ok && m_reason.isEmpty())
        m_reason = u"The stream could not be saved"_s;
    if (cancelled)
        m_reason = u"Cancelled"_s;

    struct stat st;
    const qint64 written = m_file.fd >= 0 && fstat(m_file.fd, &st) == 0 ? qint64(st.st_size) : 0;
    const double duration = spanSeconds();
    StreamCopy *owner = m_owner;
    if (!ok || cancelled) {
        QMetaObject::invokeMethod(
            owner,
            [owner, reason = m_reason] {
                owner->m_running = false;
                emit owner->failed(reason);
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_probe) {
        QMetaObject::invokeMethod(
            owner,
            [owner, info = m_info] {
                owner->m_running = false;
                emit owner->probed(info);
            },
            Qt::QueuedConnection);
        return;
    }
    reportProgress(true);
    QMetaObject::invokeMethod(
        owner,
        [owner, ext = m_extension, written, duration] {
            owner->m_running = false;
            emit owner->finished(ext, written, duration);
        },
        Qt::QueuedConnection);
}

void StreamCopy::Job::fail(const QString &reason)
{
    if (m_reason.isEmpty())
        m_reason = reason;
}

qint64 StreamCopy::Job::inputBytes() const
{
    qint64 total = m_closedBytes + m_packetBytes;
    for (const Reading &r : m_reading)
        total += r.pb->bytes_read;
    return total;
}

void StreamCopy::Job::forget(AVIOContext *pb)
{
    for (qsizetype i = 0; i < m_reading.size(); ++i) {
        if (m_reading[i].pb == pb) {
            m_closedBytes += pb->bytes_read;
            m_reading.removeAt(i);
            return;
        }
    }
}

int StreamCopy::Job::interrupted(void *opaque)
{
    auto *job = static_cast<Job *>(opaque);
    if (job->cancelled || job->failed())
        return 1;
    const qint64 bytes = job->inputBytes();
    if (bytes != job->m_seenBytes) {
        job->m_seenBytes = bytes;
        job->m_sinceData.restart();
        return 0;
    }
    // libavformat's DASH reader fetches its segments on connections of its own, unseen here
    // until their packets come. While a read waits for data, libavformat asks every 100 ms;
    // sooner means a read came back and another began.
    if (job->m_dash) {
        const qint64 sinceLast = job->m_sinceCall.restart();
        if (sinceLast >= 0 && sinceLast < QuickCallMs) {
            job->m_sinceData.restart();
            return 0;
        }
    }
    if (job->m_sinceData.elapsed() < job->m_stallMs)
        return 0;
    job->fail(u"stalled: no data for "_s + QString::number(job->m_stallSeconds) + u" s"_s);
    return 1;
}

// Every request the demuxers make comes through here: it is checked, given the page's
// headers and counted.
int StreamCopy::Job::openNested(AVFormatContext *s, AVIOContext **pb, const char *url, int flags,
                                AVDictionary **options)
{
    auto *job = static_cast<Job *>(s->opaque);
    if (job->cancelled || job->failed())
        return AVERROR_EXIT;
    QByteArrayView address(url);
    if (address.startsWith("crypto+") || address.startsWith("crypto:"))
        address = address.sliced(7);
    const QString scheme =
        QString::fromLatin1(address.first(std::max<qsizetype>(0, address.indexOf(':')))).toLower();
    if (scheme != "http"_L1 && scheme != "https"_L1) {
        job->fail(scheme.isEmpty() ? u"the manifest holds an address that is not valid"_s
                                   : u"the manifest points at a "_s + scheme + u": address"_s);
        return AVERROR(EPERM);
    }
    AVDictionary *none = nullptr; // some callers pass no options at all
    AVDictionary **opts = options ? options : &none;
    job->addNetworkOptions(opts, QUrl::fromEncoded(address.toByteArray()), false);
    const int ret = job->m_defaultOpen(s, pb, url, flags, opts);
    av_dict_free(&none);
    if (ret < 0) {
        if (ret != AVERROR_EXIT)
            job->fail(requestFailure(ret));
        return ret;
    }
    job->m_reading.append(Reading{*pb, s});
    return ret;
}

int StreamCopy::Job::closeNested(AVFormatContext *s, AVIOContext *pb)
{
    auto *job = static_cast<Job *>(s->opaque);
    if (pb->error < 0 && pb->error != AVERROR_EOF && pb->error != AVERROR_EXIT)
        job->fail(u"Network connection lost while reading the stream"_s);
    job->forget(pb);
    return job->m_defaultClose(s, pb);
}

// libavformat's HLS reader moves on to the next segment when one is cut short, and keeps the
// connection for the next request; its error stays behind. A saved video with a hole in it is
// a failure here.
bool StreamCopy::Job::connectionBroken()
{
    for (const Reading &r : m_reading) {
        if (r.pb->error < 0 && r.pb->error != AVERROR_EOF && r.pb->error != AVERROR_EXIT) {
            fail(u"Network connection lost while reading the stream"_s);
            return true;
        }
    }
    return false;
}

void StreamCopy::Job::addNetworkOptions(AVDictionary **options, const QUrl &url,
                                        bool withWhitelist) const
{
    // Per address, over what the demuxer carried over from the request before.
    const QByteArray cookies =
        m_fixedCookies ? *m_fixedCookies
                       : cookieHeader(m_source.cookies, {url}, m_source.url.host().toLower());
    av_dict_set(options, "headers", cookies.isEmpty() ? nullptr : cookies.constData(), 0);
    constexpr int flags = AV_DICT_DONT_OVERWRITE;
    if (withWhitelist)
        av_dict_set(options, "protocol_whitelist", ProtocolWhitelist, flags);
    if (!m_source.userAgent.isEmpty())
        av_dict_set(options, "user_agent", m_source.userAgent.constData(), flags);
    if (m_source.referrer.isValid())
        av_dict_set(options, "referer", m_source.referrer.toEncoded().constData(), flags);
    if (!m_proxy.isNull())
        av_dict_set(options, "http_proxy", m_proxy.constData(), flags);
}

ManifestProbe::Fetched StreamCopy::Job::fetch(const QUrl &url, bool *isManifest)
{
    ManifestProbe::Fetched out;
    out.url = url;
    AVIOContext *pb = nullptr;
    AVDictionary *options = nullptr;
    addNetworkOptions(&options, url, true);
    const AVIOInterruptCB callback{&Job::interrupted, this};
    const int opened =
        avio_open2(&pb, url.toEncoded().constData(), AVIO_FLAG_READ, &callback, &options);
    av_dict_free(&options);
    if (opened < 0) {
        fail(requestFailure(opened));
        out.error = m_reason;
        return out;
    }
    m_reading.append(Reading{pb, nullptr});
    uint8_t *value = nullptr;
    if (av_opt_get(pb, "location", AV_OPT_SEARCH_CHILDREN, &value) >= 0 && value)
        out.url = QUrl::fromEncoded(QByteArray(reinterpret_cast<const char *>(value)));
    av_freep(&value);
    bool typeSaysManifest = false;
    if (av_opt_get(pb, "mime_type", AV_OPT_SEARCH_CHILDREN, &value) >= 0 && value) {
        const QByteArray type = QByteArray(reinterpret_cast<const char *>(value)).toLower();
        typeSaysManifest = type.contains("mpegurl") || type.contains("dash+xml");
    }
    av_freep(&value);

    // A plain media file is only looked at, then left to the demuxer that reads it.
    bool decided = isManifest == nullptr;
    QByteArray chunk(IoBufferSize, Qt::Uninitialized);
    int n = 0;
    while ((n = avio_read(pb, reinterpret_cast<unsigned char *>(chunk.data()), IoBufferSize)) > 0) {
        out.text.append(chunk.constData(), n);
        if (out.text.size() > ManifestLimits::MaxBytes)
            break; // the probe says why
        if (!decided && out.text.size() >= ManifestProbe::SniffBytes) {
            decided = true;
            *isManifest = typeSaysManifest || ManifestProbe::looksLikeManifest(out.text);
            if (!*isManifest)
                break;
        }
    }
    if (n < 0 && n != AVERROR_EOF) {
        if (n != AVERROR_EXIT)
            fail(u"Network connection lost while reading the stream"_s);
        out.error = m_reason.isEmpty() ? u"Cancelled"_s : m_reason;
    } else if (!decided) {
        *isManifest = typeSaysManifest || ManifestProbe::looksLikeManifest(out.text);
    }
    forget(pb);
    avio_closep(&pb);
    return out;
}

bool StreamCopy::Job::prepare()
{
    const QUrl &url = m_source.url;
    if ((url.scheme() != "http"_L1 && url.scheme() != "https"_L1) || url.host().isEmpty()) {
        fail(u"The stream's address is not an http or https address"_s);
        return false;
    }
    bool manifest = false;
    const ManifestProbe::Fetched first = fetch(url, &manifest);
    if (!first.error.isEmpty())
        return false;
    if (!manifest) {
        m_inputs.emplace_back(Input{url});
        if (!openInput(m_inputs.back()))
            return false;
        const int64_t d = m_inputs.back().ctx->duration;
        m_total = d == AV_NOPTS_VALUE ? -1 : double(d) / AV_TIME_BASE;
        if (m_probe) {
            describeFile(m_inputs.back().ctx.get());
            return true;
        }
        return chooseStreams();
    }
    const ManifestInfo info = ManifestProbe::parse(first.text, first.url);
    if (!info.ok()) {
        fail(info.error);
        return false;
    }
    if (info.kind == ManifestInfo::Kind::Dash) {
        m_dash = true;
        m_total = info.duration;
        if (m_probe) {
            describeDash(info);
            return true;
        }
        // libavformat's DASH reader ends all its streams when the first one ends, losing the
        // others' last packets: each representation gets a reader of its own.
        QList<QUrl> origins = info.origins;
        origins.prepend(first.url);
        const QByteArray cookies = info.manyOrigins ? QByteArray()
                                                    : cookieHeader(m_source.cookies, origins,
                                                                   m_source.url.host().toLower());
        const auto add = [this, &first, &info, &cookies](const DashRepresentation &rep,
                                                         AVMediaType type) {
            m_inputs.emplace_back(Input{first.url, "dash"});
            Input &input = m_inputs.back();
            input.dashId = rep.id;
            input.dashType = type;
            input.cookies = cookies;
            // A live manifest is fetched again as it grows, whole.
            if (QByteArray text = info.live ? QByteArray() : oneRepresentation(first.text, rep.id);
                !text.isEmpty()) {
                input.manifest = std::make_unique<ManifestText>();
                input.manifest->text = std::move(text);
            }
        };
        if (const int v = info.bestVideo(); v >= 0)
            add(info.videos[v], AVMEDIA_TYPE_VIDEO);
        if (const int a = info.bestAudio(); a >= 0)
            add(info.audioTracks[a], AVMEDIA_TYPE_AUDIO);
    } else {
        const ManifestProbe::HlsChoice choice =
            ManifestProbe::chooseHls(info, [this](const QUrl &u) { return fetch(u); });
        if (!choice.error.isEmpty()) {
            fail(choice.error);
            return false;
        }
        for (const ManifestInfo *playlist : {&choice.media, &choice.audio}) {
            for (const HlsKey &key : playlist->keys) {
                if (key.method != "AES-128"_L1 && key.method != "SAMPLE-AES"_L1) {
                    fail(u"the stream is encrypted with "_s + key.method +
                         u", which cannot be saved"_s);
                    return false;
                }
            }
        }
        m_total = choice.media.duration;
        if (m_probe) {
            describeHls(info, choice);
            return true;
        }
        m_inputs.emplace_back(Input{choice.media.url, "hls"});
        if (choice.audio.ok())
            m_inputs.emplace_back(Input{choice.audio.url, "hls"});
    }
    for (Input &input : m_inputs)
        if (!openInput(input))
            return false;
    return chooseStreams();
}

void StreamCopy::Job::describeFile(const AVFormatContext *ctx)
{
    m_info.kind = StreamInfo::Kind::File;
    m_info.duration = m_total;
    m_info.bandwidth = ctx->bit_rate > 0 ? qint64(ctx->bit_rate) : 0;
    bool webmCodecs = true;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters *par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            m_info.hasVideo = true;
            if (par->width * par->height > m_info.size.width() * m_info.size.height())
                m_info.size = QSize(par->width, par->height);
        }
        if (par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO)
            webmCodecs = webmCodecs &&
                         (par->codec_id == AV_CODEC_ID_VP8 || par->codec_id == AV_CODEC_ID_VP9 ||
                          par->codec_id == AV_CODEC_ID_AV1 || par->codec_id == AV_CODEC_ID_VORBIS ||
                          par->codec_id == AV_CODEC_ID_OPUS);
    }
    // The container's own name for the file: the address's extension when it is one of
    // the container's, else its usual one.
    const QString names = QString::fromLatin1(ctx->iformat->name);
    const QString suffix = m_source.url.path().section(u'.', -1).toLower();
    if (names.startsWith("mov,"_L1))
        m_info.container =
            QStringList{u"mp4"_s, u"m4v"_s, u"mov"_s}.contains(suffix) ? suffix : u"mp4"_s;
    else if (names.startsWith("matroska"_L1))
        m_info.container = webmCodecs ? u"webm"_s : u"mkv"_s;
    else if (names == "mpegts"_L1)
        m_info.container = u"ts"_s;
    else if (names == "ogg"_L1)
        m_info.container = u"ogv"_s;
    else if (names == "asf"_L1)
        m_info.container = u"wmv"_s;
    else
        m_info.container = names.section(u',', 0, 0);
}

void StreamCopy::Job::describeHls(const ManifestInfo &master,
                                  const ManifestProbe::HlsChoice &choice)
{
    m_info.kind = StreamInfo::Kind::Hls;
    m_info.duration = choice.media.duration;
    m_info.hasVideo = true;
    if (master.kind != ManifestInfo::Kind::HlsMaster)
        return;
    const HlsVariant &best = master.variants[master.bestVariant()];
    m_info.size = best.resolution;
    m_info.bandwidth = best.bandwidth;
    // A variant whose codecs are all audio ones is no video.
    if (!best.codecs.isEmpty()) {
        static const QRegularExpression audioOnly(
            u"^(\\s*(mp4a|opus|ac-3|ec-3|flac|mp3)[^,]*,?)+$"_s);
        m_info.hasVideo = !audioOnly.match(best.codecs).hasMatch();
    }
    for (const HlsVariant &v : master.variants)
        m_info.parts.append(v.url);
    for (const HlsAudio &a : master.audios)
        if (a.url.isValid())
            m_info.parts.append(a.url);
    m_info.parts.append(choice.media.url);
}

void StreamCopy::Job::describeDash(const ManifestInfo &info)
{
    m_info.kind = StreamInfo::Kind::Dash;
    m_info.duration = info.live ? -1 : info.duration;
    const int video = info.bestVideo();
    const int audio = info.bestAudio();
    m_info.hasVideo = video >= 0;
    if (video >= 0) {
        m_info.size = info.videos[video].size;
        m_info.bandwidth += info.videos[video].bandwidth;
    }
    if (audio >= 0)
        m_info.bandwidth += info.audioTracks[audio].bandwidth;
}

// The reader reads the manifest from memory, and finds on its context the options it would
// have found on the manifest's connection.
bool StreamCopy::Job::useManifestText(Input &input, AVFormatContext *ctx, AVDictionary *options)
{
    ManifestText &m = *input.manifest;
    const auto value = [&m, options](const char *key) -> const char * {
        const AVDictionaryEntry *e = av_dict_get(options, key, nullptr, 0);
        if (!e)
            return nullptr;
        m.values.append(QByteArray(e->value));
        return m.values.last().constData();
    };
    m.options.headers = value("headers");
    m.options.userAgent = value("user_agent");
    m.options.referer = value("referer");
    m.options.httpProxy = value("http_proxy");
    auto *buffer = static_cast<unsigned char *>(av_malloc(IoBufferSize));
    AVIOContext *pb = buffer ? avio_alloc_context(buffer, IoBufferSize, 0, &m, &ManifestText::read,
                                                  nullptr, &ManifestText::seek)
                             : nullptr;
    if (!pb) {
        av_free(buffer);
        av_dict_free(&options);
        avformat_free_context(ctx);
        fail(u"Out of memory"_s);
        return false;
    }
    pb->av_class = ManifestText::ioClass();
    input.manifestIo.reset(pb);
    ctx->pb = pb;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

bool StreamCopy::Job::openInput(Input &input)
{
    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx) {
        fail(u"Out of memory"_s);
        return false;
    }
    ctx->opaque = this;
    ctx->interrupt_callback = AVIOInterruptCB{&Job::interrupted, this};
    if (!m_defaultOpen) {
        m_defaultOpen = ctx->io_open;
        m_defaultClose = ctx->io_close2;
    }
    ctx->io_open = &Job::openNested;
    ctx->io_close2 = &Job::closeNested;
    ctx->protocol_whitelist = av_strdup(ProtocolWhitelist);
    if (m_probe) {
        // A probe wants the header, not the first seconds of the picture.
        ctx->probesize = 1024 * 1024;
        ctx->max_analyze_duration = AV_TIME_BASE / 2;
    }
    // Also for the manifest's connection when the reader fetches it itself: it takes that
    // connection's headers for its segments.
    m_fixedCookies = input.cookies ? &*input.cookies : nullptr;
    const auto unfix = qScopeGuard([this] { m_fixedCookies = nullptr; });
    AVDictionary *options = nullptr;
    addNetworkOptions(&options, input.url, true);
    if (input.manifest && !useManifestText(input, ctx, options))
        return false;
    const AVInputFormat *format = input.format ? av_find_input_format(input.format) : nullptr;
    AVFormatContext *const allocated = ctx;
    const int opened =
        avformat_open_input(&ctx, input.url.toEncoded().constData(), format, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // libavformat has freed the context, and its top-level connection without the callback.
        m_reading.removeIf([allocated](const Reading &r) { return r.owner == allocated; });
        fail(u"The stream could not be read: "_s + errorText(opened));
        return false;
    }
    input.ctx.reset(ctx);
    const int found = avformat_find_stream_info(ctx, nullptr);
    if (found < 0) {
        fail(u"The stream could not be read: "_s + errorText(found));
        return false;
    }
    return true;
}

bool StreamCopy::Job::chooseStreams()
{
    QList<QPair<Input *, int>> picks;
    Input &main = m_inputs.front();
    AVFormatContext *ctx = main.ctx.get();
    if (m_dash) {
        for (Input &input : m_inputs) {
            AVFormatContext *c = input.ctx.get();
            int pick = -1;
            for (unsigned i = 0; i < c->nb_streams && pick < 0; ++i) {
                const AVDictionaryEntry *id =
                    av_dict_get(c->streams[i]->metadata, "id", nullptr, 0);
                if (id && input.dashId == QString::fromUtf8(id->value))
                    pick = int(i);
            }
            if (pick < 0)
                pick = av_find_best_stream(c, input.dashType, -1, -1, nullptr, 0);
            if (pick >= 0)
                picks.append({&input, pick});
        }
    } else {
        const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0)
            picks.append({&main, video});
        Input &from = m_inputs.size() > 1 ? m_inputs[1] : main;
        const int audio = av_find_best_stream(from.ctx.get(), AVMEDIA_TYPE_AUDIO, -1,
                                              &from == &main ? video : -1, nullptr, 0);
        if (audio >= 0)
            picks.append({&from, audio});
    }
    if (picks.isEmpty()) {
        fail(u"the stream holds neither video nor audio"_s);
        return false;
    }
    for (Input &input : m_inputs) {
        input.map = QList<OutputStream *>(input.ctx->nb_streams, nullptr);
        for (unsigned i = 0; i < input.ctx->nb_streams; ++i)
            input.ctx->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVOutputFormat *mp4 = av_guess_format("mp4", nullptr, nullptr);
    bool fitsMp4 = true;
    for (const auto &[input, index] : picks) {
        AVStream *st = input->ctx->streams[index];
        st->discard = AVDISCARD_DEFAULT;
        auto out = std::make_unique<OutputStream>();
        out->source = st;
        out->inBase = st->time_base;
        out->video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            out->sampleRate = st->codecpar->sample_rate;
        input->map[index] = out.get();
        m_streams.push_back(std::move(out));
        fitsMp4 =
            fitsMp4 && avformat_query_codec(mp4, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1;
    }
    m_extension = fitsMp4 ? u"mp4"_s : u"mkv"_s;
    m_offset = 0;
    bool haveStart = false;
    for (const Input &input : m_inputs) {
        if (input.ctx->start_time == AV_NOPTS_VALUE)
            continue;
        // One offset for all inputs keeps separate audio in step with the video.
        m_offset = haveStart ? std::min(m_offset, input.ctx->start_time) : input.ctx->start_time;
        haveStart = true;
    }
    return true;
}

bool StreamCopy::Job::openOutput()
{
    const StreamOutput out = m_openOutput(m_extension);
    if (out.fd < 0) {
        fail(out.error.isEmpty() ? u"The file for the video could not be created"_s : out.error);
        return false;
    }
    m_file.fd = out.fd;
    if (avformat_alloc_output_context2(&m_output, nullptr,
                                       m_extension == "mp4"_L1 ? "mp4" : "matroska", nullptr) < 0) {
        fail(u"Out of memory"_s);
        return false;
    }
    m_output->pb = Av::sinkIo(&m_file, OutputBufferSize);
    if (!m_output->pb) {
        fail(u"Out of memory"_s);
        return false;
    }
    m_output->pb->min_packet_size = OutputBufferSize;
    m_output->flags |= AVFMT_FLAG_CUSTOM_IO;
    for (const auto &s : m_streams) {
        const AVStream *in = s->source;
        AVStream *st = avformat_new_stream(m_output, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, in->codecpar) < 0) {
            fail(u"Out of memory"_s);
            return false;
        }
        st->codecpar->codec_tag = 0; // the input container's tag may mean nothing in this one
        st->time_base = in->time_base;
        st->avg_frame_rate = in->avg_frame_rate;
        st->r_frame_rate = in->r_frame_rate;
        st->sample_aspect_ratio = in->codecpar->sample_aspect_ratio;
        if (const AVDictionaryEntry *e = av_dict_get(in->metadata, "language", nullptr, 0))
            av_dict_set(&st->metadata, "language", e->value, 0);
        for (int i = 0; i < in->nb_side_data; ++i) {
            const AVPacketSideData &side = in->side_data[i];
            if (uint8_t *data = av_stream_new_side_data(st, side.type, side.size))
                memcpy(data, side.data, side.size);
        }
        s->index = st->index;
    }
    const int ret = avformat_write_header(m_output, nullptr);
    if (ret < 0) {
        fail(m_file.videoFailure(ret));
        return false;
    }
    for (const auto &s : m_streams)
        s->outBase = m_output->streams[s->index]->time_base;
    return true;
}

bool StreamCopy::Job::copy()
{
    if (!openOutput())
        return false;
    while (!failed() && !cancelled) {
        // Inputs are read in time order, so the muxer holds back only a moment of packets.
        Input *next = nullptr;
        int64_t nextTime = 0;
        for (Input &input : m_inputs) {
            if (!input.pending && !input.done && !readNext(input))
                return false;
            if (!input.pending)
                continue;
            const AVPacket *p = input.pending.get();
            const int64_t ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
            const int64_t time =
                ts == AV_NOPTS_VALUE
                    ? INT64_MIN
                    : av_rescale_q(ts, input.ctx->streams[p->stream_index]->time_base, TimeBase);
            if (!next || time < nextTime) {
                next = &input;
                nextTime = time;
            }
        }
        if (!next)
            break;
        if (!writePacket(*next, std::move(next->pending)))
            return false;
        reportProgress(false);
        if (connectionBroken())
            return false;
    }
    if (failed() || cancelled || connectionBroken())
        return false;
    const int ret = av_write_trailer(m_output);
    avio_flush(m_output->pb);
    if (ret < 0 || m_file.error) {
        fail(m_file.videoFailure(ret));
        return false;
    }
    return true;
}

bool StreamCopy::Job::readNext(Input &input)
{
    Packet packet(av_packet_alloc());
    if (!packet) {
        fail(u"Out of memory"_s);
        return false;
    }
    for (;;) {
        const int ret = av_read_frame(input.ctx.get(), packet.get());
        if (ret == AVERROR(EAGAIN)) {
            av_usleep(10000);
            continue;
        }
        if (ret == AVERROR_EOF) {
            input.done = true;
            return !failed();
        }
        if (ret < 0) {
            fail(u"The stream could not be read: "_s + errorText(ret));
            return false;
        }
        // libavformat's DASH reader opens its segments itself, not through io_open: what it
        // reads is counted as its packets come.
        if (m_dash)
            m_packetBytes += packet->size;
        if (packet->stream_index < input.map.size() && input.map[packet->stream_index]) {
            input.pending = std::move(packet);
            return true;
        }
        av_packet_unref(packet.get());
    }
}

// Timestamps are carried over as ffmpeg's stream copy does: shifted so that the file starts
// at zero, rescaled (audio sample by sample, so rounding does not drift), and nudged where
// the muxer would refuse them.
bool StreamCopy::Job::writePacket(Input &input, Packet packet)
{
    OutputStream &s = *input.map[packet->stream_index];
    AVPacket *p = packet.get();
    if (s.video && !s.started) {
        if (!(p->flags & AV_PKT_FLAG_KEY))
            return true;
        s.started = true;
    }
    const int64_t shift = av_rescale_q(m_offset, TimeBase, s.inBase);
    if (p->pts != AV_NOPTS_VALUE)
        p->pts -= shift;
    if (p->dts != AV_NOPTS_VALUE)
        p->dts -= shift;
    if (s.sampleRate > 0 && p->dts != AV_NOPTS_VALUE) {
        int frame = av_get_audio_frame_duration2(s.source->codecpar, p->size);
        if (frame <= 0)
            frame = s.source->codecpar->frame_size;
        const int64_t duration = p->duration;
        p->dts = av_rescale_delta(s.inBase, p->dts, AVRational{1, s.sampleRate}, std::max(frame, 1),
                                  &s.rescaleLast, s.outBase);
        p->pts = p->dts;
        p->duration = av_rescale_q(duration, s.inBase, s.outBase);
    } else {
        av_packet_rescale_ts(p, s.inBase, s.outBase);
    }
    if (p->dts != AV_NOPTS_VALUE && p->pts != AV_NOPTS_VALUE && p->dts > p->pts) {
        const int64_t next = s.lastDts == AV_NOPTS_VALUE ? p->dts : s.lastDts + 1;
        // the middle one of the three
        p->pts = p->dts = p->pts + p->dts + next - std::min({p->pts, p->dts, next}) -
                          std::max({p->pts, p->dts, next});
    }
    Av::keepRising(p, s.lastDts, (m_output->oformat->flags & AVFMT_TS_NONSTRICT) != 0);
    Av::widenSpan(p, s.outBase, s.firstUs, s.endUs);
    p->stream_index = s.index;
    p->pos = -1;
    const int ret = av_interleaved_write_frame(m_output, p);
    if (ret < 0) {
        fail(m_file.videoFailure(ret));
        return false;
    }
    return true;
}

double StreamCopy::Job::spanSeconds() const
{
    int64_t first = AV_NOPTS_VALUE;
    int64_t last = AV_NOPTS_VALUE;
    for (const auto &s : m_streams) {
        if (s->firstUs == AV_NOPTS_VALUE)
            continue;
        first = first == AV_NOPTS_VALUE ? s->firstUs : std::min(first, s->firstUs);
        last = last == AV_NOPTS_VALUE ? s->endUs : std::max(last, s->endUs);
    }
    return first == AV_NOPTS_VALUE ? 0 : double(last - first) / AV_TIME_BASE;
}

void StreamCopy::Job::reportProgress(bool now)
{
    const qint64 elapsed = m_sinceProgress.elapsed();
    if (!now && elapsed < ProgressIntervalMs)
        return;
    m_sinceProgress.restart();
    const qint64 bytes = inputBytes();
    if (elapsed > 0)
        m_rate = double(bytes - m_progressBytes) * 1000.0 / double(elapsed);
    m_progressBytes = bytes;
    StreamCopy *owner = m_owner;
    QMetaObject::invokeMethod(
        owner,
        [owner, bytes, done = spanSeconds(), total = m_total, rate = m_rate] {
            emit owner->progress(bytes, done, total, rate);
        },
        Qt::QueuedConnection);
}
