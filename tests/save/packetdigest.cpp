/*
 * Reads one stream of a media input through libavformat and turns each packet into an MD5 hex
 * digest, a key flag and a time measured from the stream's first packet, so that a saved file and
 * its source can be compared packet by packet whatever their containers. digestTrack opens and
 * scans the input and hands each packet to digest. digest normalises H.264 through addNalUnits,
 * strips ADTS headers from AAC and hashes any other codec whole. compareTracks reports the first
 * difference between two digests. compareWithSources digests the saved file's video and audio
 * against two source files and also checks its stream count and duration.
 */
#include "packetdigest.h"

#include <QCryptographicHash>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace Qt::StringLiterals;

namespace {

// Compared with the low five bits of a NAL header byte, the H.264 nal_unit_type; units of this
// type never reach the hash.
constexpr int AccessUnitDelimiter = 9;

// Hashes the payloads of one H.264 packet's NAL units in order, so the same units give the same
// hash whether they are framed by start codes or by length prefixes.
void addNalUnits(QCryptographicHash &hash, const AVCodecParameters *par, const AVPacket *p)
{
    const uint8_t *data = p->data;
    const int size = p->size;
    // Decided only from the first bytes: 00 00 01 or 00 00 00 01 means start codes, while 00 00 12
    // 34 is read as a length prefix.
    const bool annexB = size >= 3 && data[0] == 0 && data[1] == 0 &&
                        (data[2] == 1 || (size >= 4 && data[2] == 0 && data[3] == 1));
    // A unit left empty after trimming is skipped, and so is a unit whose type is
    // AccessUnitDelimiter.
    const auto add = [&hash](const uint8_t *nal, int length) {
        while (length > 0 && nal[length - 1] == 0) // trailing zeros belong to the framing
            --length;
        if (length > 0 && (nal[0] & 0x1F) != AccessUnitDelimiter)
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(nal), length));
    };
    if (annexB) {
        int start = -1;
        // Each 00 00 01 ends the unit begun after the previous one, and i += 2 with ++i steps past
        // it. Example: 00 00 01 09 F0 00 00 00 01 65 88 matches at 0 (start 3) and at 6, giving 09
        // F0 00, trimmed to the delimiter 09 F0 and skipped; the unit 65 88 is then hashed at the
        // end.
        for (int i = 0; i + 2 < size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                if (start >= 0)
                    add(data + start, i - start);
                start = i + 3;
                i += 2;
            }
        }
        // The last unit runs to the end of the packet; bytes before the first start code are never
        // hashed.
        if (start >= 0)
            add(data + start, size - start);
        return;
    }
    // With an AVC decoder configuration record (first byte 1, more than 4 bytes), the prefix size
    // is the low two bits of byte 4 plus one (0xFF gives 4); otherwise it is 4 bytes.
    const int lengthSize =
        par->extradata_size > 4 && par->extradata[0] == 1 ? (par->extradata[4] & 3) + 1 : 4;
    // Big-endian lengths; a non-positive length or one running past the packet ends the walk, and
    // the bytes left over are not hashed.
    for (int at = 0; at + lengthSize <= size;) {
        int length = 0;
        for (int k = 0; k < lengthSize; ++k)
            length = (length << 8) | data[at + k];
        at += lengthSize;
        if (length <= 0 || at + length > size)
            break;
        add(data + at, length);
        at += length;
    }
}

// Hex encoding lets compareTracks print a mismatching digest as text.
QByteArray digest(const AVCodecParameters *par, const AVPacket *p)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (par->codec_id == AV_CODEC_ID_H264) {
        addNalUnits(hash, par, p);
    } else if (par->codec_id == AV_CODEC_ID_AAC && p->size > 7 && p->data[0] == 0xFF &&
               (p->data[1] & 0xF6) == 0xF0) {
        // The AAC condition checks for an ADTS sync word, 0xFF followed by byte 1 masked with 0xF6
        // equal to 0xF0. The header is 9 bytes when a CRC follows it, otherwise 7, and only the
        // raw frame after it is hashed.
        const int header = (p->data[1] & 1) ? 7 : 9; // protection_absent
        hash.addData(
            QByteArrayView(reinterpret_cast<const char *>(p->data) + header, p->size - header));
    } else {
        // Any other codec, or AAC without an ADTS header, is hashed as it stands.
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(p->data), p->size));
    }
    return hash.result().toHex();
}

} // namespace

// Every return after a successful open closes ctx. When error is set, packets stay empty, so
// compareTracks reports the error instead of a count.
TrackDigest digestTrack(const QString &address, bool video, const QString &dashId)
{
    TrackDigest out;
    av_log_set_level(AV_LOG_ERROR); // libavformat announces every file it opens
    AVFormatContext *ctx = nullptr;
    AVDictionary *options = nullptr;
    // Passed to the demuxer; the header notes that local playlists may name files of any
    // extension.
    av_dict_set(&options, "allowed_extensions", "ALL", 0);
    const int opened = avformat_open_input(&ctx, address.toUtf8().constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        out.error = u"cannot open "_s + address;
        return out;
    }
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        out.error = u"cannot read "_s + address;
        return out;
    }
    out.streams = int(ctx->nb_streams);
    const AVDictionaryEntry *tag = nullptr;
    while ((tag = av_dict_get(ctx->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        out.tags.insert(QString::fromUtf8(tag->key), QString::fromUtf8(tag->value));
    // ctx->duration counts AV_TIME_BASE units (microseconds); unknown becomes -1, the struct's
    // default.
    out.duration = ctx->duration == AV_NOPTS_VALUE ? -1 : double(ctx->duration) / AV_TIME_BASE;
    int index = -1;
    // Stops at the first stream of the wanted kind. With an empty dashId any such stream counts;
    // otherwise its "id" metadata must equal dashId.
    for (unsigned i = 0; i < ctx->nb_streams && index < 0; ++i) {
        const AVStream *st = ctx->streams[i];
        const AVDictionaryEntry *id = av_dict_get(st->metadata, "id", nullptr, 0);
        const bool kind =
            st->codecpar->codec_type == (video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
        if (kind && (dashId.isEmpty() || (id && dashId == QString::fromUtf8(id->value))))
            index = int(i);
    }
    if (index < 0) {
        avformat_close_input(&ctx);
        out.error = u"no such stream in "_s + address;
        return out;
    }
    // Discarding the other streams spares the demuxer their packets; the stream_index test below
    // still filters whatever arrives.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        ctx->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream *st = ctx->streams[index];
    out.codec = QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id));
    out.size = QSize(st->codecpar->width, st->codecpar->height);
    AVPacket *p = av_packet_alloc();
    // first is in the stream's time_base, and every ptsUs is measured from it. Example: with
    // time_base 1/90000 and a first pts of 126000, startUs is 1400000, and a later pts of 129000
    // gives a ptsUs of 33333.
    int64_t first = AV_NOPTS_VALUE;
    while (av_read_frame(ctx, p) >= 0) {
        if (p->stream_index == index) {
            // The dts is used when a packet carries no pts.
            const int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (first == AV_NOPTS_VALUE) {
                first = pts;
                out.startUs = av_rescale_q(pts, st->time_base, AV_TIME_BASE_Q);
            }
            out.packets.append(
                PacketDigest{av_rescale_q(pts - first, st->time_base, AV_TIME_BASE_Q),
                             bool(p->flags & AV_PKT_FLAG_KEY), digest(st->codecpar, p)});
        }
        // av_read_frame refills the same packet, so its buffer is released before the next read.
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&ctx);
    return out;
}

// Compares the codec name, then the packet count, then each packet in order. Size, tags, duration
// and startUs are not compared here.
QString compareTracks(const TrackDigest &saved, const TrackDigest &source)
{
    if (!saved.error.isEmpty() || !source.error.isEmpty())
        return saved.error + source.error;
    if (saved.codec != source.codec)
        return u"codec "_s + saved.codec + u" instead of "_s + source.codec;
    if (saved.packets.size() != source.packets.size())
        return QString::number(saved.packets.size()) + u" packets instead of "_s +
               QString::number(source.packets.size());
    for (qsizetype i = 0; i < saved.packets.size(); ++i) {
        const PacketDigest &a = saved.packets[i];
        const PacketDigest &b = source.packets[i];
        // The 1000 µs slack absorbs rounding between time bases, for example 1/90000 in MPEG-TS
        // against 1/1000 or another MP4 timescale.
        if (a.md5 != b.md5 || a.key != b.key || qAbs(a.ptsUs - b.ptsUs) > 1000)
            return u"packet "_s + QString::number(i) + u" differs: "_s +
                   QString::fromLatin1(a.md5) + u' ' + QString::number(a.ptsUs) +
                   u" us instead of "_s + QString::fromLatin1(b.md5) + u' ' +
                   QString::number(b.ptsUs) + u" us"_s;
    }
    return {};
}

QString compareWithSources(const QString &saved, const QString &mediaDir,
                           const QString &videoSource, const QString &audioSource)
{
    // "dir/a.mpd#v1" opens file:<mediaDir>/dir/a.mpd with dashId "v1"; without a '#',
    // section(u'#', 1) is empty and the first stream of the kind is taken.
    const auto digest = [&](const QString &where, bool video) {
        return digestTrack(u"file:"_s + mediaDir + u'/' + where.section(u'#', 0, 0), video,
                           where.section(u'#', 1));
    };
    // The saved address is opened as given, not under mediaDir.
    const TrackDigest savedVideo = digestTrack(saved, true);
    const TrackDigest sourceVideo = digest(videoSource, true);
    if (!savedVideo.error.isEmpty() || !sourceVideo.error.isEmpty())
        return savedVideo.error + sourceVideo.error;
    // Exactly two streams, one video and one audio as the header says; any subtitle or cover
    // stream in the saved file makes this fail.
    if (savedVideo.streams != 2)
        return QString::number(savedVideo.streams) + u" streams saved"_s;
    if (const QString d = compareTracks(savedVideo, sourceVideo); !d.isEmpty())
        return u"video: "_s + d;
    // The audio digests are only read once the video matched. Their open errors come back through
    // compareTracks' first branch, prefixed "audio: ".
    if (const QString d = compareTracks(digestTrack(saved, false), digest(audioSource, false));
        !d.isEmpty())
        return u"audio: "_s + d;
    // Both durations are of whole inputs; the source side is the video source's input.
    if (qAbs(savedVideo.duration - sourceVideo.duration) > 0.1)
        return QString::number(savedVideo.duration, 'f', 2) + u" s saved, "_s +
               QString::number(sourceVideo.duration, 'f', 2) + u" s in the source"_s;
    return {};
}
