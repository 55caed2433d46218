/*
 * Rewrites a finished MP4, Matroska or WebM file so that it also carries tags, a cover picture and
 * subtitles, and copies its video and audio packets without decoding them. write opens the file
 * and picks the container from the demuxer name and the file extension. It builds an output with
 * the same video and audio streams, adds the cover and one stream for each subtitle that
 * readSubtitle turned into packets, then copies packets in read order, writing each subtitle cue
 * as soon as the video or audio reaches its time. The result goes to a temporary file beside the
 * original, which takes the original's place only after the trailer has been written.
 */
#include "fileextras.h"

#include "avhandles.h"
#include "safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSize>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

extern "C" {
#include <libavutil/avutil.h>
}

using namespace Qt::StringLiterals;

namespace {

// Size of each buffer handed to an AVIO context: the one that reads a WebVTT text from memory and
// the one that writes the output file.
constexpr int IoBufferSize = 64 * 1024;
// Millisecond time base. Subtitle packets are kept in it between reading and writing, and the
// interleaving compares times in it: a pts of 90000 in a 1/90000 base becomes 1000.
constexpr AVRational Millis{1, 1000};

using Av::Codec;
using Av::FileSink;
using Av::Input;
using Av::Io;
using Av::Output;
using Av::Packet;

// A text held in memory, read by a demuxer.
struct MemorySource {
    QByteArray bytes;
    // Read position into bytes; only read moves it.
    qint64 at = 0;
    // Read callback for avio_alloc_context: copies at most size bytes from the current position
    // and advances it. With 10 bytes left and a size of 4096 it returns 10; once at reaches the
    // end it returns AVERROR_EOF, which ends the demuxer's reading.
    static int read(void *opaque, uint8_t *data, int size)
    {
        auto *self = static_cast<MemorySource *>(opaque);
        const qint64 n = std::min<qint64>(size, self->bytes.size() - self->at);
        if (n <= 0)
            return AVERROR_EOF;
        memcpy(data, self->bytes.constData() + self->at, size_t(n));
        self->at += n;
        return int(n);
    }
};

// A JPEG's or PNG's width and height, from its header; invalid when it has none.
QSize pictureSize(const QByteArray &picture)
{
    // Reads byte i as 0 to 255; converting through uchar keeps bytes of 0x80 and up from turning
    // negative.
    const auto byte = [&](qsizetype i) { return int(uchar(picture.at(i))); };
    // PNG: the header chunk right after the signature holds width and height as 32-bit big-endian
    // numbers at offsets 16 and 20, so 24 bytes are needed. Bytes 00 00 02 80 at 16 to 19 give a
    // width of 640.
    if (picture.startsWith("\x89PNG\r\n\x1A\n") && picture.size() >= 24)
        return {(byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19),
                (byte(20) << 24) | (byte(21) << 16) | (byte(22) << 8) | byte(23)};
    // JPEG: the segments after SOI, up to a start of frame (SOF0 to SOF15 but DHT, JPG, DAC).
    qsizetype i = 2;
    // Walks the marker segments from offset 2. It stops at a byte that does not start a marker, or
    // when fewer than 10 bytes remain, which keeps the size fields at i+5 to i+8 readable.
    while (i + 9 < picture.size() && byte(i) == 0xFF) {
        const int marker = byte(i + 1);
        // The big-endian segment length counts its own two bytes but not the two marker bytes,
        // hence the step of 2 + length: a segment at 2 with length 16 puts the next one at 20.
        const int length = (byte(i + 2) << 8) | byte(i + 3);
        // A frame header stores height before width, so the two are swapped into QSize's
        // width-then-height order.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {(byte(i + 7) << 8) | byte(i + 8), (byte(i + 5) << 8) | byte(i + 6)};
        i += 2 + length;
    }
    // With no PNG header and no frame header, the empty size makes write drop the cover.
    return {};
}

enum class Container { Mp4, Matroska, WebM, Other };

// Chooses the output muxer. MP4 needs the demuxer name to contain mp4 and the extension to be mp4
// or m4v, so a .mov read by the same demuxer gives Other. Any file the Matroska demuxer reads is
// Matroska unless its extension is webm.
Container containerOf(const AVFormatContext *in, const QString &path)
{
    const QString name = QString::fromLatin1(in->iformat->name);
    const QString ext = QFileInfo(path).suffix().toLower();
    if (name.contains(u"mp4"_s) && (ext == u"mp4"_s || ext == u"m4v"_s))
        return Container::Mp4;
    if (name.contains(u"matroska"_s))
        return ext == u"webm"_s ? Container::WebM : Container::Matroska;
    return Container::Other;
}

// "en", "pt-BR" -> "eng", "por": the three letters MP4 and Matroska keep.
QByteArray threeLetterLanguage(const QString &tag)
{
    // Keeps only the primary subtag, cut at '-' or '_' and lowercased, so "PT_br" gives "pt". A
    // three-letter result is taken as ISO 639-2 already.
    const QString primary = tag.section(u'-', 0, 0).section(u'_', 0, 0).trimmed().toLower();
    if (primary.size() == 3)
        return primary.toLatin1();
    // Two-letter codes go through QLocale: "es" finds Spanish, whose ISO 639-2 code is "spa". An
    // unknown or empty code, or any result that is not three letters long, gives "und".
    const QLocale::Language language = QLocale::codeToLanguage(primary, QLocale::ISO639Part1);
    if (language == QLocale::AnyLanguage || primary.isEmpty())
        return "und";
    const QString code = QLocale::languageToCode(language, QLocale::ISO639Part2);
    return code.size() == 3 ? code.toLatin1() : QByteArray("und");
}

// One subtitle track's packets, read from its WebVTT text; for MP4 turned into mov_text.
struct SubtitleTrack {
    // Output stream; write sets it only after readSubtitle has succeeded.
    AVStream *out = nullptr;
    std::vector<Packet> packets; // times in milliseconds
};

// Demuxes the WebVTT text from memory and fills track->packets, with pts, dts and duration in
// milliseconds; parameters receives what the output stream must carry. For MP4 each cue is decoded
// and re-encoded as mov_text; otherwise the packets are cloned as they are. Returns an empty
// string on success, or else a short reason that write lists as dropped. A text that yields no cue
// also counts as a failure.
QString readSubtitle(const FileExtras::Subtitle &subtitle, bool movText, SubtitleTrack *track,
                     AVCodecParameters *parameters)
{
    MemorySource source{subtitle.webvtt, 0};
    auto *buffer = static_cast<unsigned char *>(av_malloc(IoBufferSize));
    Io io(avio_alloc_context(buffer, IoBufferSize, 0, &source, &MemorySource::read, nullptr,
                             nullptr));
    AVFormatContext *raw = avformat_alloc_context();
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The WebVTT demuxer is named explicitly, because a memory stream has no file name or
    // extension to probe.
    if (const int e = avformat_open_input(&raw, nullptr, av_find_input_format("webvtt"), nullptr);
        e < 0)
        return u"not WebVTT: "_s + Av::errorText(e);
    Input in(raw);
    if (in->nb_streams < 1)
        return u"no subtitles in it"_s;
    const AVStream *stream = in->streams[0];
    Codec decoder;
    Codec encoder;
    if (movText) {
        const AVCodec *dec = avcodec_find_decoder(AV_CODEC_ID_WEBVTT);
        const AVCodec *enc = avcodec_find_encoder(AV_CODEC_ID_MOV_TEXT);
        if (!dec || !enc)
            return u"this FFmpeg cannot write MP4 subtitles"_s;
        decoder.reset(avcodec_alloc_context3(dec));
        avcodec_parameters_to_context(decoder.get(), stream->codecpar);
        // pkt_timebase lets the decoder read cue times in the demuxer's base.
        decoder->pkt_timebase = stream->time_base;
        if (avcodec_open2(decoder.get(), dec, nullptr) < 0)
            return u"cannot read the subtitles"_s;
        encoder.reset(avcodec_alloc_context3(enc));
        encoder->time_base = Millis;
        // The decoder's subtitle header is copied into a zeroed buffer one byte longer. The
        // encoder gets its own zero-terminated copy rather than sharing the decoder's buffer.
        if (decoder->subtitle_header) {
            encoder->subtitle_header =
                static_cast<uint8_t *>(av_mallocz(size_t(decoder->subtitle_header_size) + 1));
            memcpy(encoder->subtitle_header, decoder->subtitle_header,
                   size_t(decoder->subtitle_header_size));
            encoder->subtitle_header_size = decoder->subtitle_header_size;
        }
        if (avcodec_open2(encoder.get(), enc, nullptr) < 0)
            return u"cannot write MP4 subtitles"_s;
        // The output stream takes the encoder's parameters, including any extradata the encoder
        // set while opening.
        avcodec_parameters_from_context(parameters, encoder.get());
    } else {
        avcodec_parameters_copy(parameters, stream->codecpar);
    }
    Packet packet(av_packet_alloc());
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        // Times are converted to milliseconds once, here; write converts them to the output
        // stream's base only as it writes them.
        const int64_t start = av_rescale_q(packet->pts, stream->time_base, Millis);
        const int64_t length = av_rescale_q(packet->duration, stream->time_base, Millis);
        if (!movText) {
            Packet copy(av_packet_clone(packet.get()));
            copy->pts = copy->dts = start;
            copy->duration = length;
            track->packets.push_back(std::move(copy));
        } else {
            AVSubtitle sub{};
            int got = 0;
            if (avcodec_decode_subtitle2(decoder.get(), &sub, &got, packet.get()) >= 0 && got) {
                // Each encoded cue has to fit in 16 KiB. A cue whose encoding returns nothing or
                // an error (n <= 0) is left out, and no error is reported.
                uint8_t buffer2[16 * 1024];
                const int n = avcodec_encode_subtitle(encoder.get(), buffer2, sizeof buffer2, &sub);
                if (n > 0) {
                    Packet out(av_packet_alloc());
                    av_new_packet(out.get(), n);
                    memcpy(out->data, buffer2, size_t(n));
                    out->pts = out->dts = start;
                    out->duration = length;
                    track->packets.push_back(std::move(out));
                }
                avsubtitle_free(&sub);
            }
        }
        // The packet is unreferenced before the next av_read_frame reuses it.
        av_packet_unref(packet.get());
    }
    return track->packets.empty() ? u"no cues"_s : QString();
}

} // namespace

// Returns an empty string on success. Any failure before the replace leaves the original file
// untouched, and once the temporary file exists, such a failure also deletes it. *dropped is
// filled only on success.
QString FileExtrasWriter::write(const QString &path, const FileExtras &extras, QStringList *dropped)
{
    QStringList droppedHere;
    AVFormatContext *raw = nullptr;
    if (const int e =
            avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr);
        e < 0)
        return u"cannot read the saved file: "_s + Av::errorText(e);
    Input in(raw);
    // Stream info fills in codec parameters that the header alone may lack, and the stream copies
    // below need them.
    if (const int e = avformat_find_stream_info(in.get(), nullptr); e < 0)
        return u"cannot read the saved file: "_s + Av::errorText(e);
    const Container container = containerOf(in.get(), path);
    if (container == Container::Other)
        return u"its container takes no tags here"_s;

    // WebM gets the webm muxer and every other Matroska file gets the matroska muxer, so the
    // rewritten file keeps its kind.
    const char *format = container == Container::Mp4    ? "mp4"
                         : container == Container::WebM ? "webm"
                                                        : "matroska";
    AVFormatContext *outRaw = nullptr;
    avformat_alloc_output_context2(&outRaw, nullptr, format, nullptr);
    if (!outRaw)
        return u"cannot write "_s + QString::fromLatin1(format);
    Output out(outRaw);

    // The video's own streams, as they are.
    std::vector<int> map(in->nb_streams, -1);
    // map[i] is the output index for input stream i, or -1 when its packets are skipped.
    // Everything but video and audio is skipped, and so is any picture already attached, so the
    // input's own cover is not carried over.
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *s = in->streams[i];
        const AVMediaType type = s->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
            (s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        AVStream *o = avformat_new_stream(out.get(), nullptr);
        avcodec_parameters_copy(o->codecpar, s->codecpar);
        // A codec_tag of 0 lets the new muxer choose its own tag, since the input's tag may not be
        // valid in it.
        o->codecpar->codec_tag = 0;
        o->time_base = s->time_base;
        o->disposition = s->disposition;
        av_dict_copy(&o->metadata, s->metadata, 0);
        map[i] = o->index;
    }

    Av::setTags(out.get(), extras.tags);

    // The cover: MP4 keeps it as a picture stream, Matroska as an attachment.
    AVStream *coverStream = nullptr;
    const QByteArray &cover = extras.cover;
    // The picture's type comes from its first bytes. It is kept only if it is a JPEG or PNG and
    // pictureSize finds a non-empty size; otherwise it is listed as dropped.
    const bool jpeg = cover.startsWith("\xFF\xD8\xFF");
    const bool png = cover.startsWith("\x89PNG\r\n\x1A\n");
    const QSize coverSize = pictureSize(cover);
    if (!cover.isEmpty() && (jpeg || png) && !coverSize.isEmpty()) {
        // MP4 gets an attached-picture video stream, whose single packet is written right after
        // the header.
        if (container == Container::Mp4) {
            coverStream = avformat_new_stream(out.get(), nullptr);
            coverStream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            coverStream->codecpar->codec_id = jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_PNG;
            coverStream->codecpar->width = coverSize.width();
            coverStream->codecpar->height = coverSize.height();
            coverStream->disposition = AV_DISPOSITION_ATTACHED_PIC;
            coverStream->time_base = {1, 90000};
        } else if (container == Container::Matroska) {
            AVStream *a = avformat_new_stream(out.get(), nullptr);
            a->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
            a->codecpar->codec_id = jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_PNG;
            // Matroska carries the whole picture in the attachment's extradata, zero-padded as
            // FFmpeg requires of extradata, and names it with filename and mimetype tags.
            a->codecpar->extradata = static_cast<uint8_t *>(
                av_mallocz(size_t(cover.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
            memcpy(a->codecpar->extradata, cover.constData(), size_t(cover.size()));
            a->codecpar->extradata_size = int(cover.size());
            av_dict_set(&a->metadata, "filename", jpeg ? "cover.jpg" : "cover.png", 0);
            av_dict_set(&a->metadata, "mimetype", jpeg ? "image/jpeg" : "image/png", 0);
        } else {
            droppedHere.append(u"the picture (WebM has no place for one)"_s);
        }
    } else if (!cover.isEmpty()) {
        droppedHere.append(u"the picture (not a JPEG or PNG picture)"_s);
    }

    std::vector<SubtitleTrack> subtitles;
    // A subtitle gets a stream only when readSubtitle succeeds. parameters is allocated for each
    // subtitle and freed after the copy in both outcomes.
    for (const FileExtras::Subtitle &subtitle : extras.subtitles) {
        SubtitleTrack track;
        AVCodecParameters *parameters = avcodec_parameters_alloc();
        const QString error =
            readSubtitle(subtitle, container == Container::Mp4, &track, parameters);
        if (error.isEmpty()) {
            track.out = avformat_new_stream(out.get(), nullptr);
            avcodec_parameters_copy(track.out->codecpar, parameters);
            track.out->time_base = Millis;
            // language is always set, to "und" when the tag is unknown; title is set only when a
            // label was given.
            av_dict_set(&track.out->metadata, "language",
                        threeLetterLanguage(subtitle.language).constData(), 0);
            if (!subtitle.label.isEmpty())
                av_dict_set(&track.out->metadata, "title", subtitle.label.toUtf8().constData(), 0);
            subtitles.push_back(std::move(track));
        } else {
            // For example "the pt-BR subtitles (no cues)", or "the unnamed subtitles (...)" when
            // no language was given.
            droppedHere.append(u"the "_s +
                               (subtitle.language.isEmpty() ? u"unnamed"_s : subtitle.language) +
                               u" subtitles ("_s + error + u')');
        }
        avcodec_parameters_free(&parameters);
    }

    // The rewrite goes to a file beside the original, so the original stays whole until
    // SafeFile::replace swaps the two.
    const QString temp = path + u".extras.part"_s;
    FileSink sink{SafeFile::createNew(temp), 0};
    if (sink.fd < 0)
        return u"cannot write beside the file: "_s + SafeFile::errorText(errno);
    Io io(Av::sinkIo(&sink, IoBufferSize));
    out->pb = io.get();
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Closes and deletes the temporary file and returns the reason; every error up to the close
    // below goes through it.
    const auto fail = [&](const QString &why) {
        ::close(sink.fd);
        ::unlink(QFile::encodeName(temp).constData());
        return why;
    };
    if (!io)
        return fail(u"out of memory"_s);
    // Writing the header may change each output stream's time base, so the later rescaling reads
    // out->streams only after this call.
    if (const int e = avformat_write_header(out.get(), nullptr); e < 0)
        return fail(u"cannot write the file: "_s + Av::errorText(e));

    if (coverStream) {
        Packet picture(av_packet_alloc());
        av_new_packet(picture.get(), int(cover.size()));
        memcpy(picture->data, cover.constData(), size_t(cover.size()));
        picture->stream_index = coverStream->index;
        picture->flags |= AV_PKT_FLAG_KEY;
        picture->pts = picture->dts = 0;
        av_interleaved_write_frame(out.get(), picture.get());
    }

    // Subtitles go in beside the video's packets, in time order.
    std::vector<size_t> next(subtitles.size(), 0);
    // For each track, writes every cue whose pts is at or before ms, in order, after converting it
    // from milliseconds to its stream's base. next[t] remembers where each track stopped, so each
    // cue is written once.
    const auto writeSubtitlesUntil = [&](int64_t ms) {
        for (size_t t = 0; t < subtitles.size(); ++t) {
            SubtitleTrack &track = subtitles[t];
            while (next[t] < track.packets.size() && track.packets[next[t]]->pts <= ms) {
                AVPacket *p = track.packets[next[t]++].get();
                p->stream_index = track.out->index;
                av_packet_rescale_ts(p, Millis, track.out->time_base);
                av_interleaved_write_frame(out.get(), p);
            }
        }
    };
    Packet packet(av_packet_alloc());
    int error = 0;
    // Before each packet, the cues up to its time are written. A packet with dts 180000 in a
    // 1/90000 base is at 2000 ms, so cues starting at or before 2000 ms go first. A packet with
    // neither dts nor pts leaves the cues waiting.
    while ((error = av_read_frame(in.get(), packet.get())) >= 0) {
        const int target = map[size_t(packet->stream_index)];
        if (target < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVRational from = in->streams[packet->stream_index]->time_base;
        const int64_t at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (at != AV_NOPTS_VALUE)
            writeSubtitlesUntil(av_rescale_q(at, from, Millis));
        packet->stream_index = target;
        av_packet_rescale_ts(packet.get(), from, out->streams[target]->time_base);
        // Byte positions from the input mean nothing in the new file.
        packet->pos = -1;
        if (const int e = av_interleaved_write_frame(out.get(), packet.get()); e < 0)
            return fail(u"cannot write the file: "_s + sink.errorText(e));
    }
    // The loop ends normally only on AVERROR_EOF; any other read error fails the rewrite.
    if (error != AVERROR_EOF)
        return fail(u"cannot read the saved file: "_s + Av::errorText(error));
    // Cues later than the last packet are written before the trailer.
    writeSubtitlesUntil(INT64_MAX);
    if (const int e = av_write_trailer(out.get()); e < 0 || sink.error)
        return fail(u"cannot write the file: "_s + sink.errorText(e));
    // Flushed before the descriptor is closed, so buffered bytes reach the temporary file before
    // it replaces the original.
    avio_flush(io.get());
    ::close(sink.fd);
    // SafeFile::replace returns 0 on success or an error number otherwise. On failure the
    // temporary file is removed and the original stays.
    if (const int e = SafeFile::replace(temp, path); e != 0) {
        ::unlink(QFile::encodeName(temp).constData());
        return u"cannot put the file in place: "_s + SafeFile::errorText(e);
    }
    if (dropped)
        *dropped = droppedHere;
    return {};
}
