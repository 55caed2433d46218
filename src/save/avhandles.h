#pragma once

// Owners for FFmpeg's objects, so that every way out of a demux or mux frees them; shared
// by every piece of the save layer that reads or writes media with libavformat.

#include "safefile.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace Av {

struct InputCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
// An opened input (avformat_open_input).
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct OutputFree {
    void operator()(AVFormatContext *c) const { avformat_free_context(c); }
};
// An output being muxed (avformat_alloc_output_context2); its I/O is owned apart.
using Output = std::unique_ptr<AVFormatContext, OutputFree>;

struct IoFree {
    void operator()(AVIOContext *pb) const
    {
        if (pb)
            av_freep(&pb->buffer);
        avio_context_free(&pb);
    }
};
// A custom I/O context with the buffer it was made with (avio_alloc_context).
using Io = std::unique_ptr<AVIOContext, IoFree>;

struct CodecFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;

struct FilterFree {
    void operator()(AVBSFContext *f) const { av_bsf_free(&f); }
};
using Filter = std::unique_ptr<AVBSFContext, FilterFree>;

struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// FFmpeg's words for one of its error codes.
inline QString errorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

// A file being muxed into, through a descriptor of the caller's (made new, never through a
// link): the write and seek of its custom I/O context. error keeps the errno of a failed
// write, for a reason in the person's words.
struct FileSink {
    int fd = -1;
    int error = 0;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int write(void *opaque, const uint8_t *data, int size)
#else
    static int write(void *opaque, uint8_t *data, int size)
#endif
    {
        auto *self = static_cast<FileSink *>(opaque);
        if (!SafeFile::writeAll(self->fd, reinterpret_cast<const char *>(data), size)) {
            self->error = errno ? errno : ENOSPC;
            return AVERROR(self->error);
        }
        return size;
    }

    // Why a mux call that returned avError failed: a failed write's own reason first.
    QString errorText(int avError) const
    {
        return error ? SafeFile::errorText(error) : Av::errorText(avError);
    }
    // The same, as the stream savers tell it of the video they write.
    QString videoFailure(int avError) const
    {
        return error == ENOSPC ? QStringLiteral("Disk full: no space left for the video")
                               : QStringLiteral("Cannot write the video: ") + errorText(avError);
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<FileSink *>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat st;
            return ::fstat(self->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }
};

// A custom output I/O writing through the sink, with a buffer of this size; null when out of
// memory. Free it with IoFree (or hold it in an Io).
inline AVIOContext *sinkIo(FileSink *sink, int bufferSize)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(size_t(bufferSize)));
    AVIOContext *io = buffer ? avio_alloc_context(buffer, bufferSize, 1, sink, nullptr,
                                                  &FileSink::write, &FileSink::seek)
                             : nullptr;
    if (!io)
        av_free(buffer);
    return io;
}

// Keeps a track's decode times rising, as a muxer demands (equal ones allowed where the
// format does not need them strictly rising), moving a presentation time along where it
// would fall behind; lastDts is the track's last, kept up to date.
inline void keepRising(AVPacket *p, int64_t &lastDts, bool nonStrict)
{
    if (p->dts != AV_NOPTS_VALUE && lastDts != AV_NOPTS_VALUE) {
        const int64_t least = lastDts + (nonStrict ? 0 : 1);
        if (p->dts < least) {
            if (p->pts != AV_NOPTS_VALUE && p->pts >= p->dts)
                p->pts = std::max(p->pts, least);
            p->dts = least;
        }
    }
    if (p->dts != AV_NOPTS_VALUE)
        lastDts = p->dts;
}

// Widens a track's span, in microseconds, to the time the packet covers (in base).
inline void widenSpan(const AVPacket *p, AVRational base, int64_t &firstUs, int64_t &endUs)
{
    constexpr AVRational Micro{1, AV_TIME_BASE};
    const int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (at == AV_NOPTS_VALUE)
        return;
    const int64_t from = av_rescale_q(at, base, Micro);
    const int64_t to = av_rescale_q(at + std::max<int64_t>(p->duration, 0), base, Micro);
    firstUs = firstUs == AV_NOPTS_VALUE ? from : std::min(firstUs, from);
    endUs = endUs == AV_NOPTS_VALUE ? to : std::max(endUs, to);
}

// A file's tags ("title", "comment", ...) as its muxer takes them; empty ones are left out.
inline void setTags(AVFormatContext *out, const QList<std::pair<QString, QString>> &tags)
{
    for (const auto &[key, value] : tags)
        if (!value.isEmpty())
            av_dict_set(&out->metadata, key.toUtf8().constData(), value.toUtf8().constData(), 0);
}

} // namespace Av
