#include "manifestprobe.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString tooManySegments()
{
    return u"the manifest lists more than "_s + QString::number(ManifestLimits::MaxSegments) +
           u" segments"_s;
}

QUrl resolve(const QUrl &base, QStringView reference)
{
    return base.resolved(QUrl(reference.trimmed().toString()));
}

void noteOrigin(ManifestInfo &info, const QUrl &address)
{
    const auto same = [&address](const QUrl &u) {
        return u.scheme() == address.scheme() && u.host() == address.host() &&
               u.port() == address.port();
    };
    if (std::any_of(info.origins.cbegin(), info.origins.cend(), same))
        return;
    if (info.origins.size() < ManifestLimits::MaxOrigins)
        info.origins.append(address);
    else
        info.manyOrigins = true;
}

QSize resolutionOf(const QString &text)
{
    const qsizetype x = text.indexOf(u'x', 0, Qt::CaseInsensitive);
    if (x <= 0)
        return {};
    return QSize(text.left(x).toInt(), text.mid(x + 1).toInt());
}

qint64 area(const QSize &size)
{
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

// ISO 8601 durations as MPDs write them: PT1H2M3.5S, P1DT2H; -1 when not one.
double isoDuration(const QString &text)
{
    static const QRegularExpression pattern(
        u"^P(?:([\\d.]+)Y)?(?:([\\d.]+)M)?(?:([\\d.]+)W)?(?:([\\d.]+)D)?"
        u"(?:T(?:([\\d.]+)H)?(?:([\\d.]+)M)?(?:([\\d.]+)S)?)?$"_s);
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch() || text.trimmed().size() < 2)
        return -1;
    static const double seconds[] = {365 * 86400.0, 30 * 86400.0, 7 * 86400.0, 86400, 3600, 60, 1};
    double total = 0;
    for (int i = 0; i < 7; ++i)
        total += m.captured(i + 1).toDouble() * seconds[i];
    return total;
}

template <typename T, typename Less> int bestIndex(const QList<T> &list, Less less)
{
    int best = -1;
    for (int i = 0; i < list.size(); ++i)
        if (best < 0 || less(list[best], list[i]))
            best = i;
    return best;
}

ManifestInfo refused(ManifestInfo info, const QString &reason)
{
    info.kind = ManifestInfo::Kind::Invalid;
    info.error = reason;
    return info;
}

QString loopKey(const QUrl &url)
{
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

} // namespace

int ManifestInfo::bestVariant() const
{
    return bestIndex(variants, [](const HlsVariant &a, const HlsVariant &b) {
        return a.bandwidth != b.bandwidth ? a.bandwidth < b.bandwidth
                                          : area(a.resolution) < area(b.resolution);
    });
}

int ManifestInfo::audioFor(const HlsVariant &variant) const
{
    if (variant.audioGroup.isEmpty())
        return -1;
    int chosen = -1;
    for (int i = 0; i < audios.size(); ++i) {
        if (audios[i].groupId != variant.audioGroup)
            continue;
        if (chosen < 0 || (audios[i].isDefault && !audios[chosen].isDefault))
            chosen = i;
    }
    return chosen >= 0 && audios[chosen].url.isValid() ? chosen : -1;
}

int ManifestInfo::bestVideo() const
{
    return bestIndex(videos, [](const DashRepresentation &a, const DashRepresentation &b) {
        return a.bandwidth != b.bandwidth ? a.bandwidth < b.bandwidth : area(a.size) < area(b.size);
    });
}

int ManifestInfo::bestAudio() const
{
    return bestIndex(audioTracks, [](const DashRepresentation &a, const DashRepresentation &b) {
        return a.bandwidth < b.bandwidth;
    });
}

namespace {

enum class Sniffed { Neither, Hls, Dash };

Sniffed sniff(QByteArrayView start)
{
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.sliced(3);
    start = start.trimmed();
    if (start.startsWith("#EXTM3U"))
        return Sniffed::Hls;
    if (start.first(std::min(start.size(), ManifestProbe::SniffBytes)).contains("<MPD"))
        return Sniffed::Dash;
    return Sniffed::Neither;
}

} // namespace

QString ManifestProbe::addressError(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || scheme.isEmpty())
        return u"the manifest holds an address that is not valid"_s;
    if (scheme != "http"_L1 && scheme != "https"_L1)
        return u"the manifest points at a "_s + scheme + u": address"_s;
    if (url.host().isEmpty())
        return u"the manifest holds an address without a host"_s;
    return {};
}

QHash<QString, QString> ManifestProbe::hlsAttributes(QStringView text)
{
    QHash<QString, QString> out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(u'=', i);
        if (eq < 0)
            break;
        const QString name = text.mid(i, eq - i).trimmed().toString();
        qsizetype end;
        QString value;
        if (eq + 1 < text.size() && text[eq + 1] == u'"') {
            const qsizetype close = text.indexOf(u'"', eq + 2);
            end = close < 0 ? text.size() : close + 1;
            value = text.mid(eq + 2, (close < 0 ? text.size() : close) - eq - 2).toString();
            const qsizetype comma = text.indexOf(u',', end);
            end = comma < 0 ? text.size() : comma;
        } else {
            const qsizetype comma = text.indexOf(u',', eq + 1);
            end = comma < 0 ? text.size() : comma;
            value = text.mid(eq + 1, end - eq - 1).trimmed().toString();
        }
        out.insert(name, value);
        i = end + 1;
    }
    return out;
}

bool ManifestProbe::looksLikeManifest(QByteArrayView start)
{
    return sniff(start) != Sniffed::Neither;
}

ManifestInfo ManifestProbe::parse(const QByteArray &text, const QUrl &url)
{
    ManifestInfo info;
    info.url = url;
    if (text.size() > ManifestLimits::MaxBytes)
        return refused(info, u"the manifest is larger than "_s +
                                 QString::number(ManifestLimits::MaxBytes / (1024 * 1024)) +
                                 u" MiB"_s);
    switch (sniff(text)) {
    case Sniffed::Hls:
        return parseHls(text, url);
    case Sniffed::Dash:
        return parseDash(text, url);
    case Sniffed::Neither:
        break;
    }
    return refused(info, u"the address holds neither an HLS playlist nor a DASH manifest"_s);
}

ManifestInfo ManifestProbe::parseHls(const QByteArray &text, const QUrl &url)
{
    ManifestInfo info;
    info.url = url;
    const QString all = QString::fromUtf8(text);
    bool sawHeader = false;
    bool segmentNext = false;
    bool variantNext = false;
    HlsVariant variant;
    double total = 0;
    double segmentDuration = 0;
    for (QStringView line : QStringView(all).tokenize(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'\xFEFF'))
            line = line.sliced(1);
        if (line.isEmpty())
            continue;
        if (!sawHeader) {
            if (!line.startsWith(u"#EXTM3U"))
                return refused(info, u"the address holds no HLS playlist"_s);
            sawHeader = true;
            continue;
        }
        if (!line.startsWith(u'#')) {
            const QUrl target = resolve(url, line);
            if (const QString why = addressError(target); !why.isEmpty())
                return refused(info, why);
            if (variantNext) {
                variant.url = target;
                info.variants.append(variant);
            } else if (segmentNext) {
                if (++info.segments > ManifestLimits::MaxSegments)
                    return refused(info, tooManySegments());
                total += segmentDuration;
            }
            segmentNext = variantNext = false;
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        const QStringView tag = colon < 0 ? line : line.first(colon);
        const QStringView rest = colon < 0 ? QStringView() : line.sliced(colon + 1);
        if (tag == u"#EXTINF") {
            segmentDuration = rest.left(rest.indexOf(u',')).toDouble();
            segmentNext = true;
            continue;
        }
        if (tag == u"#EXT-X-ENDLIST") {
            info.ended = true;
            continue;
        }
        if (!rest.contains(u'='))
            continue;
        // Every address a tag names is checked, also those of tags not used here (I-frame
        // playlists, init sections, session data): the manifest may point at nothing else.
        const QHash<QString, QString> attrs = hlsAttributes(rest);
        QUrl uri;
        for (auto it = attrs.begin(); it != attrs.end(); ++it) {
            if (it.key() != "URI"_L1 && !it.key().endsWith("-URI"_L1))
                continue;
            const QUrl target = resolve(url, it.value());
            if (const QString why = addressError(target); !why.isEmpty())
                return refused(info, why);
            if (it.key() == "URI"_L1)
                uri = target;
        }
        if (tag == u"#EXT-X-STREAM-INF") {
            variant = HlsVariant{};
            variant.bandwidth = attrs.value(u"BANDWIDTH"_s).toLongLong();
            variant.resolution = resolutionOf(attrs.value(u"RESOLUTION"_s));
            variant.codecs = attrs.value(u"CODECS"_s);
            variant.audioGroup = attrs.value(u"AUDIO"_s);
            variantNext = true;
        } else if (tag == u"#EXT-X-MEDIA" && attrs.value(u"TYPE"_s) == "AUDIO"_L1) {
            HlsAudio audio;
            audio.url = uri;
            audio.groupId = attrs.value(u"GROUP-ID"_s);
            audio.name = attrs.value(u"NAME"_s);
            audio.language = attrs.value(u"LANGUAGE"_s);
            audio.isDefault = attrs.value(u"DEFAULT"_s) == "YES"_L1;
            info.audios.append(audio);
        } else if (tag == u"#EXT-X-KEY") {
            const QString method = attrs.value(u"METHOD"_s);
            if (method != "NONE"_L1)
                info.keys.append(HlsKey{method, uri});
        }
    }
    if (!sawHeader)
        return refused(info, u"the address holds no HLS playlist"_s);
    if (!info.variants.isEmpty()) {
        info.kind = ManifestInfo::Kind::HlsMaster;
        return info;
    }
    if (info.segments == 0)
        return refused(info, u"the playlist lists no segments"_s);
    info.kind = ManifestInfo::Kind::HlsMedia;
    if (info.ended)
        info.duration = total;
    return info;
}

ManifestInfo ManifestProbe::parseDash(const QByteArray &text, const QUrl &url)
{
    ManifestInfo info;
    info.url = url;
    // What an element passes on to those inside it.
    struct Level {
        QString name;
        QUrl parentBase;
        QUrl base;
        QString contentType;
        QString mimeType;
        QString codecs;
        QSize size;
    };
    QList<Level> levels;
    DashRepresentation rep;
    QString repKind;
    double timescale = 1;
    qint64 listed = 0; // segments of the current timeline or list
    double periods = 0;
    bool allPeriodsTimed = true;

    const auto countSegments = [&](qint64 n) {
        listed += n;
        return listed <= ManifestLimits::MaxSegments;
    };
    const auto checkAddress = [&](QStringView reference) {
        const QUrl target = resolve(levels.isEmpty() ? url : levels.last().base, reference);
        noteOrigin(info, target);
        return addressError(target);
    };
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Real MPDs never declare a document type; entities are only a way to blow it up.
        if (token == QXmlStreamReader::DTD)
            return refused(info, u"the manifest holds a document type declaration"_s);
        if (token == QXmlStreamReader::EndElement) {
            const QStringView name = xml.name();
            if (name == u"Representation" && !levels.isEmpty()) {
                if (repKind == "video"_L1)
                    info.videos.append(rep);
                else if (repKind == "audio"_L1)
                    info.audioTracks.append(rep);
            }
            if (!levels.isEmpty() && levels.last().name == name)
                levels.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes attrs = xml.attributes();
        if (levels.isEmpty() && name != u"MPD")
            return refused(info, u"the address holds no DASH manifest"_s);
        for (const QXmlStreamAttribute &a : attrs) {
            const QStringView n = a.name();
            const bool isAddress = n == u"href" || n == u"media" || n == u"initialization" ||
                                   n == u"index" || n == u"sourceURL";
            if (!isAddress || a.value() == u"urn:mpeg:dash:resolve-to-zero:2013")
                continue;
            if (const QString why = checkAddress(a.value()); !why.isEmpty())
                return refused(info, why);
        }
        if (name == u"ContentProtection")
            return refused(info, u"the stream is protected by DRM"_s);
        if (name == u"BaseURL" || name == u"Location") {
            const QUrl target = resolve(levels.last().parentBase, xml.readElementText());
            if (const QString why = addressError(target); !why.isEmpty())
                return refused(info, why);
            noteOrigin(info, target);
            if (name == u"BaseURL")
                levels.last().base = target;
            continue;
        }
        if (name == u"SegmentTemplate" || name == u"SegmentList" || name == u"SegmentBase") {
            listed = 0;
            const QStringView scale = attrs.value("timescale"_L1);
            timescale = scale.isEmpty() ? 1 : std::max(1.0, scale.toDouble());
            const double each = attrs.value("duration"_L1).toDouble();
            if (name == u"SegmentTemplate" && each > 0 && info.duration > 0 &&
                !countSegments(qint64(std::ceil(info.duration * timescale / each))))
                return refused(info, tooManySegments());
            continue;
        }
        if (name == u"SegmentTimeline") {
            listed = 0;
            continue;
        }
        if (name == u"S") {
            qint64 repeat = attrs.value("r"_L1).toLongLong();
            const double each = attrs.value("d"_L1).toDouble();
            if (repeat < 0) // "until the next S or the end": bounded by the whole duration
                repeat = each > 0 && info.duration > 0
                             ? qint64(std::ceil(info.duration * timescale / each))
                             : 0;
            if (!countSegments(1 + repeat))
                return refused(info, tooManySegments());
            continue;
        }
        if (name == u"SegmentURL") {
            if (!countSegments(1))
                return refused(info, tooManySegments());
            continue;
        }
        if (name != u"MPD" && name != u"Period" && name != u"AdaptationSet" &&
            name != u"Representation")
            continue;

        Level level = levels.isEmpty() ? Level{{}, url, url, {}, {}, {}, {}} : levels.last();
        level.name = name.toString();
        level.parentBase = level.base;
        if (const QStringView v = attrs.value("contentType"_L1); !v.isEmpty())
            level.contentType = v.toString();
        if (const QStringView v = attrs.value("mimeType"_L1); !v.isEmpty())
            level.mimeType = v.toString();
        if (const QStringView v = attrs.value("codecs"_L1); !v.isEmpty())
            level.codecs = v.toString();
        if (attrs.hasAttribute("width"_L1) && attrs.hasAttribute("height"_L1))
            level.size = QSize(attrs.value("width"_L1).toInt(), attrs.value("height"_L1).toInt());
        levels.append(level);

        if (name == u"MPD") {
            info.live = attrs.value("type"_L1) == u"dynamic";
            info.duration = isoDuration(attrs.value("mediaPresentationDuration"_L1).toString());
        } else if (name == u"Period") {
            const double d = isoDuration(attrs.value("duration"_L1).toString());
            allPeriodsTimed = allPeriodsTimed && d >= 0;
            periods += std::max(0.0, d);
        } else if (name == u"Representation") {
            rep = DashRepresentation{};
            rep.id = attrs.value("id"_L1).toString();
            rep.bandwidth = attrs.value("bandwidth"_L1).toLongLong();
            rep.size = level.size;
            rep.codecs = level.codecs;
            rep.mimeType = level.mimeType;
            repKind = level.contentType;
            if (repKind.isEmpty())
                repKind = level.mimeType.section(u'/', 0, 0);
            if (repKind.isEmpty()) {
                static const QRegularExpression video(u"^(avc|hvc|hev|vp0|av01|dvh)"_s);
                static const QRegularExpression audio(u"^(mp4a|opus|ac-3|ec-3|flac|vorb)"_s);
                repKind = video.match(level.codecs).hasMatch()   ? u"video"_s
                          : audio.match(level.codecs).hasMatch() ? u"audio"_s
                                                                 : QString();
            }
        }
    }
    if (xml.hasError())
        return refused(info, u"the manifest is not well-formed XML: "_s + xml.errorString());
    if (info.duration < 0 && allPeriodsTimed && periods > 0)
        info.duration = periods;
    if (info.videos.isEmpty() && info.audioTracks.isEmpty())
        return refused(info, u"the manifest lists neither video nor audio"_s);
    info.kind = ManifestInfo::Kind::Dash;
    return info;
}

ManifestProbe::HlsChoice ManifestProbe::chooseHls(const ManifestInfo &playlist, const Fetch &fetch)
{
    HlsChoice choice;
    ManifestInfo current = playlist;
    QSet<QString> read{loopKey(playlist.url)};
    QUrl audioUrl;
    for (int depth = 0; current.kind == ManifestInfo::Kind::HlsMaster; ++depth) {
        if (depth >= ManifestLimits::MaxNesting) {
            choice.error = u"the playlists are nested too deep"_s;
            return choice;
        }
        const HlsVariant &variant = current.variants[current.bestVariant()];
        if (const int audio = current.audioFor(variant); audio >= 0)
            audioUrl = current.audios[audio].url;
        if (read.contains(loopKey(variant.url))) {
            choice.error = u"variant loop: "_s + variant.url.toDisplayString() +
                           u" refers back to a playlist already read"_s;
            return choice;
        }
        const Fetched got = fetch(variant.url);
        if (!got.error.isEmpty()) {
            choice.error = got.error;
            return choice;
        }
        const QUrl from = got.url.isValid() ? got.url : variant.url;
        if (read.contains(loopKey(from))) {
            choice.error = u"variant loop: "_s + variant.url.toDisplayString() +
                           u" refers back to a playlist already read"_s;
            return choice;
        }
        read << loopKey(variant.url) << loopKey(from);
        current = parse(got.text, from);
        if (!current.ok()) {
            choice.error = current.error;
            return choice;
        }
        if (current.kind == ManifestInfo::Kind::Dash) {
            choice.error = u"the master playlist names a DASH manifest as a variant"_s;
            return choice;
        }
    }
    if (!current.ok()) {
        choice.error = current.error;
        return choice;
    }
    choice.media = current;
    if (!audioUrl.isValid())
        return choice;
    const Fetched got = fetch(audioUrl);
    if (!got.error.isEmpty()) {
        choice.error = got.error;
        return choice;
    }
    choice.audio = parse(got.text, got.url.isValid() ? got.url : audioUrl);
    if (!choice.audio.ok())
        choice.error = choice.audio.error;
    else if (choice.audio.kind != ManifestInfo::Kind::HlsMedia)
        choice.error = u"the audio playlist is not a media playlist"_s;
    return choice;
}
