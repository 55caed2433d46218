#pragma once

// Owners for FFmpeg's objects, so that every way out of a demux or mux frees them; shared
// by every piece of the save layer that reads or writes media with libavformat.

#include <QString>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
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

} // namespace Av
