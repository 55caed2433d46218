/*
 * Fetches a saved video's extras and stores them: the subtitle tracks the request lists or its HLS
 * or DASH manifest offers, and the page's picture, each through send(), which checks every
 * redirect hop and caps the size. start() counts outstanding fetches in m_pending and holds one
 * count itself while it launches them. Each completion, each failure and the overall timer lower
 * that count and call settled(), which runs write() once the count reaches zero. write() puts
 * tags, cover and subtitles into the file through FileExtrasWriter on a worker thread, then writes
 * the remaining subtitles as .vtt files beside the video and emits finished().
 */
#include "extraskeeper.h"

#include "displaytext.h"
#include "httpfailure.h"
#include "httptransfer.h"
#include "localaddress.h"
#include "mediasaver.h"
#include "safefile.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QThread>
#include <QXmlStreamReader>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Hops one fetch may follow: the first request is hop 0, so an eleventh redirect answer is
// refused.
constexpr int MaxRedirects = 10;
// Highest number tried when naming a subtitle file beside the video, so 100 names in all (0 to 99)
// before giving up.
constexpr int MaxNumber = 99;
constexpr int MaxLanguageChars = 35; // the longest BCP 47 tags in use are shorter

// Uses the C locale so messages don't change with the user's locale; with Qt's default IEC format,
// 2097152 becomes "2.00 MiB".
QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes);
}

// Strips the UTF-8 byte-order mark so that prefix checks such as "WEBVTT" or "#EXTM3U" see the
// real first characters.
QByteArray withoutBom(const QByteArray &body)
{
    return body.startsWith("\xEF\xBB\xBF") ? body.mid(3) : body;
}

// CRLF must be replaced before lone CR: in the other order "\r\n" would become "\n\n" and add a
// blank line, which ends a WebVTT cue early.
QByteArray unixLines(QByteArray text)
{
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// Accepts "WEBVTT" alone or followed by a space, tab or newline, so "WEBVTTX" is refused.
bool isWebVtt(const QByteArray &text)
{
    if (!text.startsWith("WEBVTT"))
        return false;
    // at(6) is only reached when the size is over 6, because the size check comes first.
    return text.size() == 6 || text.at(6) == ' ' || text.at(6) == '\t' || text.at(6) == '\n';
}

// "key=value,key="quoted, value"" as HLS writes attribute lists.
QHash<QByteArray, QByteArray> hlsAttributes(QByteArrayView list)
{
    // Example: TYPE=SUBTITLES,URI="a,b.m3u8",NAME=En gives TYPE→SUBTITLES, URI→a,b.m3u8 (the comma
    // inside quotes stays in the value) and NAME→En. Keys are upper-cased, and a later duplicate
    // key replaces an earlier one.
    QHash<QByteArray, QByteArray> out;
    qsizetype i = 0;
    while (i < list.size()) {
        const qsizetype eq = list.indexOf('=', i);
        // Text after the last '=' that forms no pair is ignored.
        if (eq < 0)
            break;
        const QByteArray key = list.sliced(i, eq - i).trimmed().toByteArray().toUpper();
        QByteArray value;
        qsizetype next = eq + 1;
        // Quoted value: it runs to the next quote, or to the end if there is none, and anything
        // between the closing quote and the next comma is skipped.
        if (next < list.size() && list.at(next) == '"') {
            const qsizetype close = list.indexOf('"', next + 1);
            const qsizetype end = close < 0 ? list.size() : close;
            value = list.sliced(next + 1, end - next - 1).toByteArray();
            next = close < 0 ? list.size() : close + 1;
            const qsizetype comma = list.indexOf(',', next);
            next = comma < 0 ? list.size() : comma + 1;
        } else {
            // Unquoted value: it runs to the next comma and is trimmed.
            const qsizetype comma = list.indexOf(',', next);
            const qsizetype end = comma < 0 ? list.size() : comma;
            value = list.sliced(next, end - next).trimmed().toByteArray();
            next = comma < 0 ? list.size() : comma + 1;
        }
        out.insert(key, value);
        i = next;
    }
    return out;
}

// Only http and https addresses are fetched; file, data and other schemes are refused here and in
// send().
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https");
}

QList<SubtitleTrack> hlsSubtitles(const QByteArray &text, const QUrl &url)
{
    QList<SubtitleTrack> out;
    for (const QByteArray &raw : unixLines(text).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("#EXT-X-MEDIA:"))
            continue;
        // 13 is the length of "#EXT-X-MEDIA:", so only the attribute list is parsed.
        const auto attributes = hlsAttributes(QByteArrayView(line).sliced(13));
        if (attributes.value("TYPE") != "SUBTITLES" || !attributes.contains("URI"))
            continue;
        const QUrl track = url.resolved(QUrl::fromEncoded(attributes.value("URI")));
        if (!isWebAddress(track))
            continue;
        out.append({track, QString::fromUtf8(attributes.value("LANGUAGE")),
                    QString::fromUtf8(attributes.value("NAME"))});
    }
    return out;
}

// Keeps only adaptation sets that are WebVTT, either by the set's or a representation's mimeType,
// and are served as a single file: any SegmentTemplate, SegmentList or SegmentBase inside rules
// the set out.
QList<SubtitleTrack> dashSubtitles(const QByteArray &text, const QUrl &url)
{
    QList<SubtitleTrack> out;
    QXmlStreamReader xml(text);
    QUrl base = url;
    // Within an adaptation set: its language and kind, and its first representation's file.
    bool inSet = false;
    bool textSet = false;
    bool segmented = false;
    QString language;
    QString label;
    QUrl file;
    QStringList path;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // Any DTD rejects the whole manifest, so no entity declared in it is ever expanded.
        if (token == QXmlStreamReader::DTD)
            return {}; // no entities from a page's manifest
        if (token == QXmlStreamReader::StartElement) {
            const QString name = xml.name().toString();
            const auto attributes = xml.attributes();
            path.append(name);
            // Each set starts fresh; the file from an earlier set is cleared here rather than at
            // its end.
            if (name == u"AdaptationSet") {
                inSet = true;
                segmented = false;
                file.clear();
                language = attributes.value(u"lang"_s).toString();
                label = attributes.value(u"label"_s).toString();
                const QString mime = attributes.value(u"mimeType"_s).toString();
                textSet = mime == u"text/vtt";
            } else if (inSet && name == u"Representation") {
                if (attributes.value(u"mimeType"_s) == u"text/vtt")
                    textSet = true;
            } else if (inSet && (name == u"SegmentTemplate" || name == u"SegmentList" ||
                                 name == u"SegmentBase")) {
                segmented = true;
            } else if (name == u"BaseURL") {
                const QString value = xml.readElementText().trimmed();
                // readElementText() consumes the end tag, so the EndElement branch never sees it
                // and the path is popped here instead.
                path.removeLast();
                const QUrl resolved = base.resolved(QUrl(value));
                if (!inSet)
                    base = resolved;
                else if (file.isEmpty())
                    file = resolved;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (!path.isEmpty())
                path.removeLast();
            if (xml.name() == u"AdaptationSet") {
                if (textSet && !segmented && isWebAddress(file))
                    out.append({file, language, label});
                inSet = false;
                textSet = false;
            }
        }
    }
    // A malformed manifest yields no tracks at all, not just the ones parsed before the error.
    if (xml.hasError())
        return {};
    return out;
}

QString trackName(const SubtitleTrack &track)
{
    return track.language.isEmpty() ? u"unnamed"_s : printable(track.language);
}

} // namespace

// Example with languages {"en"}: "en", "EN", "en-GB" and "en_US" match, but "eng" does not, since
// a prefix must be followed by '-' or '_'. An empty list or "all" takes every language, including
// an empty one.
bool KeepOptions::wantsLanguage(const QString &language) const
{
    if (languages.isEmpty() || languages.contains(u"all"_s, Qt::CaseInsensitive))
        return true;
    for (const QString &wanted : languages) {
        if (language.compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
        if (language.startsWith(wanted + u'-', Qt::CaseInsensitive) ||
            language.startsWith(wanted + u'_', Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QByteArray KeeperText::toWebVtt(const QByteArray &body, QString *why)
{
    // The BOM is removed before line endings are changed, so a WebVTT body comes back without the
    // mark and with LF lines only.
    const QByteArray text = unixLines(withoutBom(body));
    if (isWebVtt(text))
        return text;
    // SRT: numbered cues with "00:00:01,000 --> 00:00:02,000" times.
    static const QRegularExpression srtTime(
        u"^(\\d+:\\d{2}:\\d{2}),(\\d{3})\\s*-->\\s*(\\d+:\\d{2}:\\d{2}),(\\d{3})(.*)$"_s);
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    QString out = u"WEBVTT\n\n"_s;
    bool anyCue = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Example: "00:00:01,000 --> 00:00:02,000 line:90%" becomes "00:00:01.000 --> 00:00:02.000
        // line:90%": only the commas before the milliseconds change, and the cue settings are
        // kept.
        const auto match = srtTime.match(line.trimmed());
        if (match.hasMatch()) {
            // The cue's number, on the line before, is not WebVTT's to show.
            if (out.endsWith(u'\n') && i > 0) {
                const QString previous = lines.at(i - 1).trimmed();
                bool number = false;
                previous.toLongLong(&number);
                if (number && out.endsWith(previous + u'\n'))
                    out.chop(previous.size() + 1);
            }
            out += match.captured(1) + u'.' + match.captured(2) + u" --> "_s + match.captured(3) +
                   u'.' + match.captured(4) + match.captured(5) + u'\n';
            anyCue = true;
        } else if (anyCue || !line.trimmed().isEmpty()) {
            out += line + u'\n';
        }
    }
    // *why is written only on this path, so a caller must pass a valid pointer whenever the text
    // might not convert.
    if (!anyCue) {
        // Looks only at the first 256 bytes to tell an HTML answer from other unusable text.
        const QByteArray start = text.left(256).trimmed().toLower();
        *why = start.startsWith("<!doctype html") || start.startsWith("<html")
                   ? u"a web page, not subtitles"_s
                   : u"neither WebVTT nor SRT text"_s;
        return {};
    }
    return out.toUtf8();
}

QByteArray KeeperText::joinWebVtt(const QList<QByteArray> &pieces)
{
    QByteArray out;
    for (const QByteArray &raw : pieces) {
        const QByteArray piece = unixLines(withoutBom(raw));
        // The first piece is kept whole, header included; each later piece contributes only what
        // follows its first blank line.
        if (out.isEmpty()) {
            out = piece;
        } else {
            // Past the header: its first blank line.
            const qsizetype blank = piece.indexOf("\n\n");
            // A later piece without a blank line is only a header, or not WebVTT, and adds
            // nothing.
            if (blank < 0)
                continue;
            if (!out.endsWith('\n'))
                out += '\n';
            // Ensures exactly one blank line between the previous cues and the next: "WEBVTT\n\nA"
            // joined with "WEBVTT\n\nB" gives "WEBVTT\n\nA\n\nB".
            if (!out.endsWith("\n\n"))
                out += '\n';
            out += piece.mid(blank + 2);
        }
    }
    return out;
}

QList<SubtitleTrack> KeeperText::manifestSubtitles(const QByteArray &text, const QUrl &url)
{
    // Decides by the first 64 bytes: "#EXTM3U" means HLS, any '<' means DASH XML, and anything
    // else offers no tracks.
    const QByteArray start = withoutBom(text).left(64).trimmed();
    if (start.startsWith("#EXTM3U"))
        return hlsSubtitles(text, url);
    if (start.startsWith("<"))
        return dashSubtitles(text, url);
    return {};
}

QList<QUrl> KeeperText::playlistSegments(const QByteArray &text, const QUrl &url)
{
    const QByteArray body = unixLines(withoutBom(text));
    // A master playlist, which lists variant streams, is not a segment list, so it yields nothing;
    // neither does text not starting with "#EXTM3U".
    if (!body.startsWith("#EXTM3U") || body.contains("#EXT-X-STREAM-INF"))
        return {};
    QList<QUrl> out;
    for (const QByteArray &raw : body.split('\n')) {
        const QByteArray line = raw.trimmed();
        // Tags and blank lines are skipped; every other line is a segment address, resolved
        // against the playlist's own address.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        out.append(url.resolved(QUrl::fromEncoded(line)));
    }
    return out;
}

QString KeeperText::pictureKind(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return u"jpeg"_s;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return u"png"_s;
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return u"webp"_s;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return u"gif"_s;
    return {};
}

ExtrasKeeper::ExtrasKeeper(const MediaRequest &request, const QString &videoPath,
                           const KeepOptions &options, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_videoPath(videoPath)
    , m_options(options)
    , m_network(new QNetworkAccessManager(this))
{
    // The jar is a child of the network manager and is deleted with it; it carries the page's
    // cookies into every fetch.
    auto *jar = new SaverCookieJar(m_network);
    jar->setAllCookies(request.cookies);
    m_network->setCookieJar(jar);
    m_allFetches.setSingleShot(true);
    // Fires at most once per start(); settled() stops it when everything arrived in time.
    connect(&m_allFetches, &QTimer::timeout, this, [this] {
        if (!m_fetching)
            return;
        // What came in time is kept; the rest is let go.
        warn(u"gave up waiting for the subtitles and picture after "_s +
             QString::number(AllFetchesTimeoutMs / 1000) + u" s"_s);
        // Zeroing the count lets settled() write at once, with whatever texts and picture were
        // already stored.
        m_pending = 0;
        // Signals are cut before abort() because abort emits finished at once, which would
        // otherwise run the done callbacks and lower the count again.
        m_network->disconnect(this);
        for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>()) {
            reply->disconnect(this);
            reply->abort();
        }
        settled();
    });
}

ExtrasKeeper::~ExtrasKeeper()
{
    // The file is being rewritten: it is left whole, not cut off at the program's end.
    if (m_writer)
        m_writer->wait();
}

bool ExtrasKeeper::hasWork(const MediaRequest &request, const KeepOptions &options)
{
    // Example: metadata off, thumbnail on but no valid picture address, and subtitles Beside with
    // an empty list: work exists only if the request is a stream, whose manifest may name tracks.
    if (options.metadata || (options.thumbnail && request.thumbnail.isValid()))
        return true;
    if (options.subtitles == KeepOptions::Subtitles::None)
        return false;
    return !request.subtitles.isEmpty() || request.kind == MediaRequest::Kind::Stream;
}

QList<std::pair<QString, QString>> ExtrasKeeper::tagsFor(const MediaRequest &request)
{
    // The date is the day the file is tagged, not any date from the page.
    return {{u"title"_s, request.pageTitle},
            {u"comment"_s, QString::fromUtf8(request.pageUrl.toEncoded())},
            {u"description"_s, request.description},
            {u"date"_s, QDate::currentDate().toString(Qt::ISODate)}};
}

void ExtrasKeeper::warn(const QString &text)
{
    // Each warning is both reported at once and kept for the final report.
    m_kept.warnings.append(text);
    emit warning(text);
}

void ExtrasKeeper::start()
{
    m_fetching = true;
    m_allFetches.start(AllFetchesTimeoutMs);
    // Without this count, a fetch finishing before the others were started could bring the count
    // to zero and trigger write() too soon. With nothing to fetch, the decrement at the end of
    // start() writes at once.
    ++m_pending; // held until every fetch below has been started
    if (m_options.subtitles != KeepOptions::Subtitles::None) {
        for (const SubtitleTrack &track : m_request.subtitles)
            m_tracks.append(track);
        for (qsizetype i = 0; i < m_tracks.size(); ++i)
            fetchSubtitle(int(i));
        // A stream's own subtitle renditions, read from its manifest.
        if (m_request.kind == MediaRequest::Kind::Stream) {
            ++m_pending;
            // The manifest is fetched again, capped at MaxManifestBytes, only to read its subtitle
            // renditions.
            fetch(m_request.url, MaxManifestBytes, [this](const Fetched &got) {
                if (got.error.isEmpty()) {
                    for (const SubtitleTrack &track :
                         KeeperText::manifestSubtitles(got.body, m_request.url)) {
                        // Tracks are matched by address, so a rendition the page already listed is
                        // not fetched twice.
                        const bool known =
                            std::any_of(m_tracks.begin(), m_tracks.end(),
                                        [&](const SubtitleTrack &t) { return t.url == track.url; });
                        if (known)
                            continue;
                        m_tracks.append(track);
                        // Started while this callback still holds its own count, so the total
                        // cannot reach zero between the two.
                        fetchSubtitle(int(m_tracks.size() - 1));
                    }
                }
                --m_pending;
                settled();
            });
        }
    }
    if (m_options.thumbnail && m_request.thumbnail.isValid()) {
        ++m_pending;
        fetch(m_request.thumbnail, MaxPictureBytes, [this](const Fetched &got) {
            if (!got.error.isEmpty()) {
                warn(u"the picture was not kept: "_s + got.error);
            } else {
                const QString kind = KeeperText::pictureKind(got.body);
                // Only JPEG and PNG are stored as the cover; WebP, GIF and unrecognised bytes
                // become warnings.
                if (kind == u"jpeg" || kind == u"png")
                    m_cover = got.body;
                else if (kind.isEmpty())
                    warn(u"the picture was not kept: its address gave no picture"_s);
                else
                    warn(u"the picture was not kept: it is "_s + kind.toUpper() +
                         u", and only JPEG and PNG go into the file"_s);
            }
            --m_pending;
            settled();
        });
    }
    --m_pending;
    settled();
}

void ExtrasKeeper::fetchSubtitle(int index)
{
    // m_texts is grown to reach this index so it stays aligned with m_tracks; a skipped or failed
    // track keeps an empty text, which write() treats as not kept.
    while (m_texts.size() <= index)
        m_texts.append(QByteArray());
    const SubtitleTrack &track = m_tracks.at(index);
    // A track filtered out by language takes no count and is never fetched.
    if (!m_options.wantsLanguage(track.language)) {
        emit note(u"subtitles in "_s + trackName(track) + u" left out (--sub-langs)"_s);
        return;
    }
    ++m_pending;
    const QUrl url = track.url;
    fetch(url, MaxSubtitleBytes, [this, index, url](const Fetched &got) {
        if (!got.error.isEmpty())
            warn(u"the "_s + trackName(m_tracks.at(index)) + u" subtitles were not kept: "_s +
                 got.error);
        else
            takeSubtitleText(index, got.body, url);
        --m_pending;
        settled();
    });
}

void ExtrasKeeper::takeSubtitleText(int index, const QByteArray &text, const QUrl &from)
{
    // An HLS subtitle rendition is a playlist of WebVTT pieces.
    QList<QUrl> segments = KeeperText::playlistSegments(text, from);
    if (!segments.isEmpty()) {
        if (segments.size() > MaxSubtitleSegments) {
            warn(u"the "_s + trackName(m_tracks.at(index)) +
                 u" subtitles were not kept: their playlist has "_s +
                 QString::number(segments.size()) + u" pieces"_s);
            return;
        }
        // The segment chain takes its own count, released when the chain ends or fails, because
        // the caller releases only the playlist fetch's count.
        ++m_pending;
        fetchSegments(index, segments, {}, 0);
        return;
    }
    QString why;
    const QByteArray vtt = KeeperText::toWebVtt(text, &why);
    if (vtt.isEmpty())
        warn(u"the "_s + trackName(m_tracks.at(index)) + u" subtitles were not kept: "_s + why);
    else
        m_texts[index] = vtt;
}

// Fetches one segment at a time, each only after the previous one has arrived and passed the
// checks. segments holds what is still to fetch, got the raw pieces so far, and bytes their total
// size.
void ExtrasKeeper::fetchSegments(int index, QList<QUrl> segments, QList<QByteArray> got,
                                 qint64 bytes)
{
    if (segments.isEmpty()) {
        QString why;
        // The joined pieces are converted again so the stored text is normalized the same way a
        // single-file track is.
        const QByteArray vtt = KeeperText::toWebVtt(KeeperText::joinWebVtt(got), &why);
        if (vtt.isEmpty())
            warn(u"the "_s + trackName(m_tracks.at(index)) + u" subtitles were not kept: "_s + why);
        else
            m_texts[index] = vtt;
        --m_pending;
        settled();
        return;
    }
    const QUrl next = segments.takeFirst();
    // The limit shrinks with what was already received, so all pieces together stay within
    // MaxSubtitleBytes: after 1.5 MiB, the next piece may be at most 0.5 MiB.
    fetch(next, MaxSubtitleBytes - bytes,
          [this, index, segments, got, bytes](const Fetched &piece) mutable {
              if (!piece.error.isEmpty()) {
                  warn(u"the "_s + trackName(m_tracks.at(index)) + u" subtitles were not kept: "_s +
                       piece.error);
                  --m_pending;
                  settled();
                  return;
              }
              QString why;
              // Each piece must be WebVTT or SRT by itself; one bad piece drops the whole track
              // instead of keeping partial cues.
              if (KeeperText::toWebVtt(piece.body, &why).isEmpty()) {
                  warn(u"the "_s + trackName(m_tracks.at(index)) +
                       u" subtitles were not kept: a piece is "_s + why);
                  --m_pending;
                  settled();
                  return;
              }
              got.append(piece.body);
              fetchSegments(index, segments, got, bytes + piece.body.size());
          });
}

void ExtrasKeeper::fetch(const QUrl &url, qint64 limit, const Done &done)
{
    send(url, limit, 0, done);
}

void ExtrasKeeper::send(const QUrl &url, qint64 limit, int redirects, const Done &done)
{
    // Refusals go through the event loop, like a network answer, so done never runs inside send()
    // or before its caller returns.
    auto failLater = [this, done](const QString &error) {
        QMetaObject::invokeMethod(
            this,
            [done, error] {
                done({{}, {}, error});
            },
            Qt::QueuedConnection);
    };
    if (!isWebAddress(url))
        return failLater(u"not a web address: "_s + printable(url.toDisplayString()));
    // A refusal set with setRefusal() replaces the default rule, which judges the target against
    // the page's own address.
    const QString why = m_refusal ? m_refusal(url) : LocalAddress::refusal(url, m_request.pageUrl);
    if (!why.isEmpty())
        return failLater(why);
    QNetworkRequest req(url);
    // Each hop is checked here before it is sent.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(FetchTimeoutMs);
    if (!m_request.userAgent.isEmpty())
        req.setHeader(QNetworkRequest::UserAgentHeader, m_request.userAgent);
    // The request's referrer is preferred; the page address is the fallback.
    const QUrl referrer = m_request.referrer.isValid() ? m_request.referrer : m_request.pageUrl;
    if (referrer.isValid())
        req.setRawHeader("Referer", referrer.toEncoded());
    QNetworkReply *reply = m_network->get(req);
    // Shared by the three handlers below so each sees the bytes collected so far.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = [limit]() -> QString { return u"larger than "_s + sizeText(limit); };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared Content-Length above the limit aborts before any of the body is read; the
        // property tells the finished handler why the reply ended.
        if (length.isValid() && length.toLongLong() > limit) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, limit, body] {
        *body += reply->readAll();
        // Servers that declare no length, or a false one, are still cut off once the received
        // bytes pass the limit.
        if (body->size() > limit) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, url, limit, redirects, body, done, tooLarge] {
                reply->deleteLater();
                // Checked before the status and error because an abort also sets an error, which
                // would give a less precise message.
                if (reply->property("tooLarge").toBool())
                    return done({{}, {}, tooLarge()});
                const int status =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // A 3xx answer without Location is treated as an ordinary non-2xx failure below.
                if (status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
                    const QUrl to =
                        url.resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()));
                    if (redirects >= MaxRedirects)
                        return done({{}, {}, u"too many redirects"_s});
                    // A redirect from https down to http is refused; http to https is allowed.
                    if (url.scheme().toLower() == u"https" && to.scheme().toLower() == u"http")
                        return done({{}, {}, u"refused a redirect from https to http"_s});
                    send(to, limit, redirects + 1, done);
                    return;
                }
                if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300)
                    return done({{}, {}, replyFailureText(*reply, body->size())});
                *body += reply->readAll();
                if (body->size() > limit)
                    return done({{}, {}, tooLarge()});
                // An empty 2xx body counts as a failure, so no caller stores or converts nothing.
                if (body->isEmpty())
                    return done({{}, {}, u"an empty answer"_s});
                done({*body, reply->rawHeader("Content-Type"), {}});
            });
}

void ExtrasKeeper::settled()
{
    // Setting m_fetching false below makes later calls, such as from the timer or late callbacks,
    // return here, so write() runs only once.
    if (!m_fetching || m_pending > 0)
        return;
    m_fetching = false;
    m_allFetches.stop();
    write();
}

void ExtrasKeeper::write()
{
    const QFileInfo video(m_videoPath);
    const bool embedSubs = m_options.subtitles == KeepOptions::Subtitles::Embedded;
    // m_kept.subtitles gets one entry per track with text, in track order; writeBeside's index k
    // relies on that same order.
    for (qsizetype i = 0; i < m_tracks.size(); ++i) {
        if (m_texts.value(i).isEmpty())
            continue;
        const SubtitleTrack &track = m_tracks.at(i);
        m_kept.subtitles.append({track.language, track.label, track.url, {}, false});
    }

    // A stream is given its tags as it is joined.
    const bool tagged = !m_request.tags.isEmpty();
    FileExtras extras;
    if (m_options.metadata)
        extras.tags = tagged ? m_request.tags : tagsFor(m_request);
    extras.cover = m_cover;
    if (embedSubs)
        for (qsizetype i = 0; i < m_tracks.size(); ++i)
            if (!m_texts.value(i).isEmpty())
                extras.subtitles.append(
                    {m_texts.at(i), m_tracks.at(i).language, m_tracks.at(i).label});
    // Then the file is rewritten only for more than its tags.
    if (tagged && extras.cover.isEmpty() && extras.subtitles.isEmpty()) {
        m_kept.tags = extras.tags;
        extras.tags.clear();
    }

    auto writeBeside = [this, video] {
        qsizetype k = 0;
        for (qsizetype i = 0; i < m_tracks.size(); ++i) {
            if (m_texts.value(i).isEmpty())
                continue;
            KeptExtras::Subtitle &kept = m_kept.subtitles[k++];
            if (kept.embedded)
                continue;
            // The page names the language: it is made fit for a name, and kept short.
            const QString language =
                MediaSaver::cleanFileName(m_tracks.at(i).language.left(MaxLanguageChars));
            const QString base = video.path() + u'/' + video.completeBaseName() +
                                 (language.isEmpty() ? QString() : u'.' + language) + u".vtt"_s;
            QString error;
            for (int n = 0; n <= MaxNumber; ++n) {
                const QString path = SafeFile::numbered(base, n);
                const int fd = SafeFile::createNew(path);
                // Only an existing name moves on to the next number; any other error ends the
                // attempts for this track.
                if (fd < 0 && errno == EEXIST)
                    continue;
                if (fd < 0) {
                    error = SafeFile::errorText(errno);
                    break;
                }
                const QByteArray &text = m_texts.at(i);
                const bool ok = SafeFile::writeAll(fd, text.constData(), text.size());
                // errno is saved before close(), which may change it.
                const int writeError = errno;
                // On any failure the file just created is removed, so no short .vtt remains; the
                // message uses the write's error if writing failed, else close's.
                if (::close(fd) != 0 || !ok) {
                    ::unlink(QFile::encodeName(path).constData());
                    error = SafeFile::errorText(ok ? errno : writeError);
                    break;
                }
                kept.path = path;
                emit note(u"subtitles saved in "_s + path);
                break;
            }
            if (kept.path.isEmpty())
                warn(u"the "_s + trackName(m_tracks.at(i)) + u" subtitles were not kept: "_s +
                     (error.isEmpty() ? u"every numbered name is taken"_s : error));
        }
    };

    // Nothing to put into the file: the subtitles are written beside it and finished() is emitted
    // before write() returns.
    if (extras.isEmpty()) {
        writeBeside();
        finish();
        return;
    }
    // A remux of a long video takes seconds: away from the thread that shows progress.
    struct Outcome {
        QString error;
        QStringList dropped;
    };
    auto outcome = std::make_shared<Outcome>();
    const QString path = m_videoPath;
    // The lambda captures copies of the path and extras and shares only outcome, which the
    // finished handler reads once the thread has ended.
    QThread *thread = m_writer = QThread::create([outcome, path, extras] {
        outcome->error = FileExtrasWriter::write(path, extras, &outcome->dropped);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Runs in this object's thread after the writer ends, so m_kept is changed only there.
    connect(thread, &QThread::finished, this, [this, outcome, extras, embedSubs, writeBeside] {
        if (!outcome->error.isEmpty()) {
            // On failure every subtitle keeps embedded false, so writeBeside puts all of them
            // beside the video.
            warn(u"the title, picture and subtitles were not written into the file: "_s +
                 outcome->error + (embedSubs ? u"; the subtitles go beside it"_s : QString()));
        } else {
            for (const QString &dropped : outcome->dropped)
                emit note(u"not kept in the file: "_s + dropped);
            m_kept.tags = extras.tags;
            // The writer reports what it left out as text; a dropped entry starting with "the
            // picture" means the cover is not in the file.
            m_kept.coverEmbedded =
                !extras.cover.isEmpty() &&
                !std::any_of(outcome->dropped.begin(), outcome->dropped.end(),
                             [](const QString &d) { return d.startsWith(u"the picture"); });
            if (embedSubs)
                for (KeptExtras::Subtitle &s : m_kept.subtitles)
                    s.embedded = !std::any_of(
                        outcome->dropped.begin(), outcome->dropped.end(), [&](const QString &d) {
                            // Matched with the same wording trackName uses, "unnamed" for an empty
                            // language, so a dropped track stays not embedded and is written
                            // beside.
                            return d.startsWith(u"the "_s +
                                                (s.language.isEmpty() ? u"unnamed"_s : s.language) +
                                                u" subtitles"_s);
                        });
        }
        writeBeside();
        finish();
    });
    thread->start();
}

void ExtrasKeeper::finish()
{
    // Guards against a second finished() if finish() is reached again.
    if (m_done)
        return;
    m_done = true;
    emit finished();
}
