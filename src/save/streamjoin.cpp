#include "streamjoin.h"

#include "avhandles.h"
#include "ordinarymp4.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

using namespace Qt::StringLiterals;

namespace {

constexpr AVRational TimeBase{1, AV_TIME_BASE};
constexpr int IoBufferSize = 64 * 1024;
constexpr int OutputBufferSize = 256 * 1024;

// One run's pieces read back from the fetched file as if they were one file, each waited
// for until it has been fetched.
struct SpanReader {
    int fd = -1;
    QList<qsizetype> pieces;
    const StreamJoin::SpanOf *spanOf = nullptr;
    QList<JoinSpan> spans; // of the first pieces, as far as known
    qint64 known = 0;      // bytes in spans
    qint64 at = 0;
    bool lost = false;

    // Learns the next piece's place; false at the end of the run or when it will not come.
    bool more()
    {
        if (spans.size() >= pieces.size() || lost)
            return false;
        JoinSpan span;
        if (!(*spanOf)(pieces[spans.size()], &span)) {
            lost = true;
            return false;
        }
        spans.append(span);
        known += span.length;
        return true;
    }

    static int read(void *opaque, uint8_t *data, int size)
    {
        auto *self = static_cast<SpanReader *>(opaque);
        while (self->at >= self->known)
            if (!self->more())
                return self->lost ? AVERROR_EXIT : AVERROR_EOF;
        qint64 base = 0;
        for (const JoinSpan &s : std::as_const(self->spans)) {
            if (self->at < base + s.length) {
                const qint64 within = self->at - base;
                const qint64 n = std::min<qint64>(size, s.length - within);
                const ssize_t got = ::pread(self->fd, data, size_t(n), off_t(s.offset + within));
                if (got < 0)
                    return AVERROR(errno);
                if (got == 0)
                    return AVERROR_EOF;
                self->at += got;
                return int(got);
            }
            base += s.length;
        }
        return AVERROR_EOF;
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<SpanReader *>(opaque);
        const int how = whence & ~AVSEEK_FORCE;
        // The size is known only once every piece has come; a demuxer reads on without it.
        const bool whole = self->spans.size() == self->pieces.size();
        if (how == AVSEEK_SIZE)
            return whole ? self->known : AVERROR(ENOSYS);
        if (how == SEEK_END && !whole)
            return AVERROR(ENOSYS);
        const int64_t base = how == SEEK_CUR ? self->at : how == SEEK_END ? self->known : 0;
        if (base + offset < 0)
            return AVERROR(EINVAL);
        while (base + offset > self->known)
            if (!self->more())
                return AVERROR(EINVAL);
        self->at = base + offset;
        return self->at;
    }
};

struct Track;

struct OutStream {
    const Track *track = nullptr;
    int index = -1;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVRational outBase{1, 1};
    int64_t lastDts = AV_NOPTS_VALUE;
    int64_t firstDts = AV_NOPTS_VALUE; // as the muxer was given it
    int64_t firstUs = AV_NOPTS_VALUE;
    int64_t endUs = AV_NOPTS_VALUE;
    bool started = false; // video waits for its first key frame
    int sampleRate = 0;   // audio
    int64_t rescaleLast = AV_NOPTS_VALUE;
    Av::Filter adts; // AAC framed for a transport stream, unframed for MP4
};

// One track: its runs opened one after another.
struct Track {
    int number = 0;
    JoinRun run; // the one open
    bool opened = false;
    SpanReader reader;
    AVIOContext *io = nullptr;
    AVFormatContext *ctx = nullptr;
    std::vector<int> map; // input stream -> output stream, -1 when dropped
    int64_t shiftUs = 0;  // added to every timestamp of the current run
    int64_t leadUs = 0;   // what the first run was moved by beyond its media's own time
    AVPacket *pending = nullptr;
    int64_t pendingUs = 0;
    bool done = false;

    void close()
    {
        if (ctx)
            avformat_close_input(&ctx);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
    ~Track()
    {
        close();
        av_packet_free(&pending);
    }
};

class Joiner {
public:
    Joiner(int fd, const StreamJoin::SpanOf &spanOf, const std::atomic<bool> &cancelled)
        : m_fd(fd)
        , m_spanOf(spanOf)
        , m_cancelled(cancelled)
    {
    }
    ~Joiner()
    {
        m_tracks.clear();
        if (m_out) {
            if (m_out->pb) {
                av_freep(&m_out->pb->buffer);
                avio_context_free(&m_out->pb);
            }
            avformat_free_context(m_out);
        }
    }

    JoinResult run(int tracks, const StreamJoin::NextRun &next, const StreamJoin::OpenOutput &open,
                   const StreamJoin::Tags &tags, bool growing);

private:
    // Opens the track's next run; done when there is none.
    QString openRun(Track &t);
    QString pull(Track &t);
    QString write(Track &t);
    double span() const;

    int m_fd;
    StreamJoin::NextRun m_next;
    bool m_growing = false;    // a piece that will not come ends its track, not the join
    bool m_fragmented = false; // MP4 is muxed as fragments
    const StreamJoin::SpanOf &m_spanOf;
    const std::atomic<bool> &m_cancelled;
    std::vector<std::unique_ptr<Track>> m_tracks;
    std::vector<OutStream> m_streams;
    AVFormatContext *m_out = nullptr;
    Av::FileSink m_file;
};

QString Joiner::openRun(Track &t)
{
    t.close();
    JoinRun next;
    if (!m_next(t.number, &next)) {
        t.done = true;
        return {};
    }
    // A continued run keeps the shift of the one before.
    const bool continues = t.opened && next.continues;
    t.run = std::move(next);
    t.run.continues = continues;
    t.opened = true;
    const JoinRun &run = t.run;
    t.reader = SpanReader{m_fd, run.pieces, &m_spanOf, {}, 0, 0, false};
    auto *buffer = static_cast<unsigned char *>(av_malloc(IoBufferSize));
    t.io = buffer ? avio_alloc_context(buffer, IoBufferSize, 0, &t.reader, &SpanReader::read,
                                       nullptr, &SpanReader::seek)
                  : nullptr;
    t.ctx = avformat_alloc_context();
    if (!t.io || !t.ctx) {
        if (!t.io)
            av_free(buffer);
        return u"Out of memory"_s;
    }
    t.ctx->pb = t.io;
    t.ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    const auto unread = [&t, this](int e) -> QString {
        if (m_growing && t.reader.lost) {
            t.done = true; // the recording ended before it came
            return QString();
        }
        return u"The fetched stream cannot be read as media: "_s + Av::errorText(e);
    };
    if (const int e = avformat_open_input(&t.ctx, nullptr, nullptr, nullptr); e < 0) {
        t.ctx = nullptr; // freed by libavformat
        return unread(e);
    }
    if (const int e = avformat_find_stream_info(t.ctx, nullptr); e < 0)
        return unread(e);
    int64_t first = t.ctx->start_time;
    if (first == AV_NOPTS_VALUE)
        first = 0;
    const int64_t startUs = int64_t(run.start * AV_TIME_BASE);
    // Within a second of the plan, a continued run keeps the shift of the one before, so
    // that its timestamps run on exactly; otherwise it is put where the plan says.
    if (!run.continues || std::llabs(first + t.shiftUs - startUs) >= AV_TIME_BASE)
        t.shiftUs = run.mediaStart >= 0
                        ? startUs - int64_t(run.mediaStart * AV_TIME_BASE) + t.leadUs
                        : startUs - first;
    t.map.assign(t.ctx->nb_streams, -1);
    for (unsigned i = 0; i < t.ctx->nb_streams; ++i) {
        AVStream *st = t.ctx->streams[i];
        st->discard = AVDISCARD_ALL;
        for (size_t k = 0; k < m_streams.size(); ++k) {
            if (m_streams[k].type == st->codecpar->codec_type &&
                std::find(t.map.begin(), t.map.end(), int(k)) == t.map.end() &&
                m_streams[k].track == &t) {
                t.map[i] = int(k);
                st->discard = AVDISCARD_DEFAULT;
                break;
            }
        }
    }
    return {};
}

QString Joiner::pull(Track &t)
{
    if (!t.pending && !(t.pending = av_packet_alloc()))
        return u"Out of memory"_s;
    for (;;) {
        if (m_cancelled)
            return u"Cancelled"_s;
        const int e = av_read_frame(t.ctx, t.pending);
        if (e == AVERROR_EOF || (m_growing && t.reader.lost)) {
            if (t.reader.lost) {
                t.done = true; // the recording ended before it came
                return {};
            }
            if (const QString why = openRun(t); !why.isEmpty())
                return why;
            if (t.done)
                return {};
            continue;
        }
        if (e < 0)
            return u"The fetched stream cannot be read as media: "_s + Av::errorText(e);
        if (t.pending->stream_index >= int(t.map.size()) || t.map[t.pending->stream_index] < 0) {
            av_packet_unref(t.pending);
            continue;
        }
        const AVRational base = t.ctx->streams[t.pending->stream_index]->time_base;
        const int64_t ts = t.pending->dts != AV_NOPTS_VALUE ? t.pending->dts : t.pending->pts;
        t.pendingUs =
            ts == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(ts, base, TimeBase) + t.shiftUs;
        return {};
    }
}

QString Joiner::write(Track &t)
{
    AVPacket *p = t.pending;
    OutStream &s = m_streams[size_t(t.map[p->stream_index])];
    const AVRational inBase = t.ctx->streams[p->stream_index]->time_base;
    if (s.type == AVMEDIA_TYPE_VIDEO && !s.started) {
        if (!(p->flags & AV_PKT_FLAG_KEY)) {
            av_packet_unref(p);
            return {};
        }
        s.started = true;
    }
    const int64_t shift = av_rescale_q(t.shiftUs, TimeBase, inBase);
    if (p->pts != AV_NOPTS_VALUE)
        p->pts += shift;
    if (p->dts != AV_NOPTS_VALUE)
        p->dts += shift;
    if (s.sampleRate > 0 && p->dts != AV_NOPTS_VALUE) {
        // Audio is carried over sample by sample, so that rounding does not drift, as the
        // ffmpeg command's stream copy does.
        const AVCodecParameters *par = t.ctx->streams[p->stream_index]->codecpar;
        int frame = av_get_audio_frame_duration2(const_cast<AVCodecParameters *>(par), p->size);
        if (frame <= 0)
            frame = par->frame_size;
        const int64_t duration = p->duration;
        p->dts = av_rescale_delta(inBase, p->dts, AVRational{1, s.sampleRate}, std::max(frame, 1),
                                  &s.rescaleLast, s.outBase);
        p->pts = p->dts;
        p->duration = av_rescale_q(duration, inBase, s.outBase);
    } else {
        av_packet_rescale_ts(p, inBase, s.outBase);
    }
    if (p->dts != AV_NOPTS_VALUE && p->pts != AV_NOPTS_VALUE && p->dts > p->pts)
        p->dts = p->pts;
    Av::keepRising(p, s.lastDts, (m_out->oformat->flags & AVFMT_TS_NONSTRICT) != 0);
    Av::widenSpan(p, s.outBase, s.firstUs, s.endUs);
    if (s.firstDts == AV_NOPTS_VALUE)
        s.firstDts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    p->stream_index = s.index;
    p->pos = -1;
    // The muxer unframes AAC from a transport stream itself only for an ordinary MP4; for
    // fragments it is done here, the first packet bringing its set-up.
    if (m_fragmented && !s.adts && m_out->streams[s.index]->codecpar->codec_id == AV_CODEC_ID_AAC &&
        p->size > 2 && (AV_RB16(p->data) & 0xfff0) == 0xfff0) {
        AVBSFContext *f = nullptr;
        if (av_bsf_alloc(av_bsf_get_by_name("aac_adtstoasc"), &f) < 0)
            return u"Out of memory"_s;
        s.adts.reset(f);
        f->time_base_in = s.outBase;
        if (avcodec_parameters_copy(f->par_in, m_out->streams[s.index]->codecpar) < 0)
            return u"Out of memory"_s;
        if (const int e = av_bsf_init(f); e < 0)
            return m_file.videoFailure(e);
    }
    if (!s.adts) {
        if (const int e = av_interleaved_write_frame(m_out, p); e < 0)
            return m_file.videoFailure(e);
        return {};
    }
    if (const int e = av_bsf_send_packet(s.adts.get(), p); e < 0)
        return u"The fetched stream cannot be read as media: "_s + Av::errorText(e);
    while (av_bsf_receive_packet(s.adts.get(), p) == 0)
        if (const int e = av_interleaved_write_frame(m_out, p); e < 0)
            return m_file.videoFailure(e);
    return {};
}

double Joiner::span() const
{
    int64_t first = AV_NOPTS_VALUE;
    int64_t last = AV_NOPTS_VALUE;
    for (const OutStream &s : m_streams) {
        if (s.firstUs == AV_NOPTS_VALUE)
            continue;
        first = first == AV_NOPTS_VALUE ? s.firstUs : std::min(first, s.firstUs);
        last = last == AV_NOPTS_VALUE ? s.endUs : std::max(last, s.endUs);
    }
    return first == AV_NOPTS_VALUE ? 0 : double(last - first) / AV_TIME_BASE;
}

JoinResult Joiner::run(int tracks, const StreamJoin::NextRun &next,
                       const StreamJoin::OpenOutput &open, const StreamJoin::Tags &tags,
                       bool growing)
{
    JoinResult result;
    const auto fail = [&result](const QString &why) {
        result.error = why;
        return result;
    };
    m_next = next;
    m_growing = growing;
    for (int k = 0; k < tracks; ++k) {
        auto t = std::make_unique<Track>();
        t->number = k;
        m_tracks.push_back(std::move(t));
    }
    // The first runs say what the file holds: the main track's video (and its audio when no
    // audio comes beside it), and the audio track's audio.
    for (size_t k = 0; k < m_tracks.size(); ++k) {
        Track &t = *m_tracks[k];
        if (const QString why = openRun(t); !why.isEmpty())
            return fail(why);
        if (t.done)
            return fail(u"Nothing of the stream was fetched"_s);
        const bool audioBeside = k == 0 && m_tracks.size() > 1;
        const int video =
            k == 0 ? av_find_best_stream(t.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
        const int audio =
            audioBeside ? -1
                        : av_find_best_stream(t.ctx, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
        for (const int i : {video, audio}) {
            if (i < 0)
                continue;
            OutStream s;
            s.track = &t;
            s.type = t.ctx->streams[i]->codecpar->codec_type;
            if (s.type == AVMEDIA_TYPE_AUDIO)
                s.sampleRate = t.ctx->streams[i]->codecpar->sample_rate;
            t.map[size_t(i)] = int(m_streams.size());
            t.ctx->streams[i]->discard = AVDISCARD_DEFAULT;
            m_streams.push_back(std::move(s));
        }
    }
    if (m_streams.empty())
        return fail(u"the stream holds neither video nor audio"_s);
    // One shift for the first runs of all tracks keeps separate audio where it was against
    // the video; later runs go where the plan puts them.
    int64_t first = INT64_MAX;
    for (const auto &t : m_tracks)
        if (t->ctx->start_time != AV_NOPTS_VALUE)
            first = std::min(first, t->ctx->start_time);
    if (first != INT64_MAX) {
        for (const auto &t : m_tracks) {
            const JoinRun &run = t->run;
            t->shiftUs = int64_t(run.start * AV_TIME_BASE) - first;
            if (run.mediaStart >= 0)
                t->leadUs = t->shiftUs - int64_t((run.start - run.mediaStart) * AV_TIME_BASE);
        }
    }

    const AVOutputFormat *mp4 = av_guess_format("mp4", nullptr, nullptr);
    bool fitsMp4 = true;
    for (const auto &t : m_tracks)
        for (size_t i = 0; i < t->map.size(); ++i)
            if (t->map[i] >= 0)
                fitsMp4 =
                    fitsMp4 && avformat_query_codec(mp4, t->ctx->streams[i]->codecpar->codec_id,
                                                    FF_COMPLIANCE_NORMAL) == 1;
    result.extension = fitsMp4 ? u"mp4"_s : u"mkv"_s;
    m_fragmented = fitsMp4;
    QString why;
    m_file.fd = open(result.extension, &why);
    if (m_file.fd < 0)
        return fail(why.isEmpty() ? u"The file for the video could not be created"_s : why);
    if (avformat_alloc_output_context2(&m_out, nullptr, fitsMp4 ? "mp4" : "matroska", nullptr) < 0)
        return fail(u"Out of memory"_s);
    m_out->pb = Av::sinkIo(&m_file, OutputBufferSize);
    if (!m_out->pb)
        return fail(u"Out of memory"_s);
    m_out->pb->min_packet_size = OutputBufferSize;
    m_out->flags |= AVFMT_FLAG_CUSTOM_IO;
    for (const auto &t : m_tracks) {
        for (size_t i = 0; i < t->map.size(); ++i) {
            if (t->map[i] < 0)
                continue;
            const AVStream *in = t->ctx->streams[i];
            AVStream *st = avformat_new_stream(m_out, nullptr);
            if (!st || avcodec_parameters_copy(st->codecpar, in->codecpar) < 0)
                return fail(u"Out of memory"_s);
            st->codecpar->codec_tag = 0;
            st->time_base = in->time_base;
            st->avg_frame_rate = in->avg_frame_rate;
            st->sample_aspect_ratio = in->codecpar->sample_aspect_ratio;
            if (const AVDictionaryEntry *e = av_dict_get(in->metadata, "language", nullptr, 0))
                av_dict_set(&st->metadata, "language", e->value, 0);
            m_streams[size_t(t->map[i])].index = st->index;
        }
    }
    Av::setTags(m_out, tags);
    AVDictionary *options = nullptr;
    // A file that grows plays at every moment: each key frame begins a fragment, and what is
    // written reaches the file at once. Its header waits for the first fragment (delay_moov),
    // as some codecs' set-up (AC-3's) comes only with their first packet.
    if (growing) {
        m_out->flush_packets = 1;
        if (fitsMp4)
            av_dict_set(&options, "movflags",
                        "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    } else if (fitsMp4) {
        // The muxer's own ordinary MP4 keeps 64 bytes a sample until the end: an hour is 14
        // MiB. Fragments of a MiB keep it flat, and are made an ordinary file at the end.
        av_dict_set(&options, "movflags", "empty_moov+delay_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_size", "1048576", 0);
    }
    const int header = avformat_write_header(m_out, &options);
    av_dict_free(&options);
    if (header < 0)
        return fail(u"Cannot write the video: "_s + Av::errorText(header));
    if (growing)
        avio_flush(m_out->pb);
    for (OutStream &s : m_streams)
        s.outBase = m_out->streams[s.index]->time_base;

    // Tracks are read in time order, so the muxer holds back only a moment of packets.
    for (;;) {
        Track *next = nullptr;
        for (const auto &t : m_tracks) {
            if (!t->done && (!t->pending || !t->pending->data))
                if (const QString e = pull(*t); !e.isEmpty())
                    return fail(e);
            if (t->done)
                continue;
            if (!next || t->pendingUs < next->pendingUs)
                next = t.get();
        }
        if (!next)
            break;
        if (const QString e = write(*next); !e.isEmpty())
            return fail(e);
        av_packet_unref(next->pending);
    }
    const int trailer = av_write_trailer(m_out);
    avio_flush(m_out->pb);
    if (trailer < 0 || m_file.error)
        return fail(m_file.videoFailure(trailer));
    if (m_fragmented && !growing) {
        std::vector<int64_t> firstDts(m_streams.size(), 0);
        for (const OutStream &s : m_streams)
            if (s.firstDts != AV_NOPTS_VALUE)
                firstDts[size_t(s.index)] = s.firstDts;
        int ioError = 0;
        if (const QString why = OrdinaryMp4::fromFragments(m_file.fd, firstDts, &ioError);
            !why.isEmpty()) {
            m_file.error = ioError;
            return fail(ioError ? m_file.videoFailure(AVERROR(ioError))
                                : u"Cannot write the video: "_s + why);
        }
    }
    result.duration = span();
    return result;
}

} // namespace

JoinResult StreamJoin::join(int fetchedFd, const QList<JoinRun> &runs, const SpanOf &spanOf,
                            const OpenOutput &open, const std::atomic<bool> &cancelled,
                            const Tags &tags)
{
    int tracks = 0;
    for (const JoinRun &r : runs)
        tracks = std::max(tracks, r.track + 1);
    std::vector<qsizetype> taken(size_t(tracks), 0);
    const NextRun next = [&runs, &taken](int track, JoinRun *run) {
        for (qsizetype &i = taken[size_t(track)]; i < runs.size(); ++i) {
            if (runs[i].track == track && !runs[i].pieces.isEmpty()) {
                *run = runs[i++];
                return true;
            }
        }
        return false;
    };
    Joiner joiner(fetchedFd, spanOf, cancelled);
    return joiner.run(tracks, next, open, tags, false);
}

JoinResult StreamJoin::joinGrowing(int fetchedFd, int tracks, const NextRun &next,
                                   const SpanOf &spanOf, const OpenOutput &open,
                                   const std::atomic<bool> &cancelled, const Tags &tags)
{
    Joiner joiner(fetchedFd, spanOf, cancelled);
    return joiner.run(tracks, next, open, tags, true);
}
