// A fragmented MP4 made ordinary reads back packet for packet, time for time, as the
// muxer's own ordinary MP4 of the same packets does.
#include "ordinarymp4.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace Qt::StringLiterals;

namespace {

// How the packets are changed on their way: which streams, and where their times go.
struct Shape {
    bool video = true;
    bool audio = true;
    double audioLaterS = 0;    // the audio starts this much later than in the source
    double gapAfterS = -1;     // from this time on, everything comes a second later
    int fragmentBytes = 65536; // 0: a fragment at each key frame
};

// Remuxes the source as the joiner does: fragmented (then made ordinary) or as the muxer's
// ordinary MP4. Empty on success.
QString remux(const QString &source, const QString &target, const Shape &shape, bool fragments)
{
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, QFile::encodeName(source).constData(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(in, nullptr) < 0)
        return u"cannot open the source"_s;
    AVFormatContext *out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mp4", nullptr);
    std::vector<int> map(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVMediaType type = in->streams[i]->codecpar->codec_type;
        if ((type == AVMEDIA_TYPE_VIDEO && shape.video) ||
            (type == AVMEDIA_TYPE_AUDIO && shape.audio)) {
            AVStream *st = avformat_new_stream(out, nullptr);
            avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar);
            st->codecpar->codec_tag = 0;
            st->time_base = in->streams[i]->time_base;
            map[i] = st->index;
        }
    }
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    avio_open(&out->pb, QFile::encodeName(target).constData(), AVIO_FLAG_WRITE);
    AVDictionary *options = nullptr;
    if (fragments) {
        av_dict_set(&options, "movflags", "empty_moov+delay_moov+default_base_moof", 0);
        if (shape.fragmentBytes > 0)
            av_dict_set(&options, "frag_size", QByteArray::number(shape.fragmentBytes).constData(),
                        0);
        else
            av_dict_set(&options, "movflags", "+frag_keyframe", AV_DICT_APPEND);
    }
    QString error;
    if (avformat_write_header(out, &options) < 0)
        error = u"cannot write the header"_s;
    av_dict_free(&options);
    std::vector<int64_t> firstDts(out->nb_streams, AV_NOPTS_VALUE);
    AVPacket *p = av_packet_alloc();
    while (error.isEmpty() && av_read_frame(in, p) >= 0) {
        const int k = map[size_t(p->stream_index)];
        if (k < 0) {
            av_packet_unref(p);
            continue;
        }
        const AVRational base = in->streams[p->stream_index]->time_base;
        double shift = in->streams[p->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO
                           ? shape.audioLaterS
                           : 0;
        if (shape.gapAfterS >= 0 && p->dts * av_q2d(base) >= shape.gapAfterS)
            shift += 1;
        const int64_t ticks = int64_t(shift / av_q2d(base));
        p->pts += ticks;
        p->dts += ticks;
        av_packet_rescale_ts(p, base, out->streams[k]->time_base);
        p->stream_index = k;
        if (firstDts[size_t(k)] == AV_NOPTS_VALUE)
            firstDts[size_t(k)] = p->dts;
        if (av_interleaved_write_frame(out, p) < 0)
            error = u"cannot write a packet"_s;
    }
    av_packet_free(&p);
    if (error.isEmpty() && av_write_trailer(out) < 0)
        error = u"cannot write the trailer"_s;
    avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    if (error.isEmpty() && fragments)
        error = OrdinaryMp4::fromFragments(fd, firstDts);
    ::close(fd);
    return error;
}

// Everything a player is given of a file: each stream's set-up and start, and every packet,
// stream by stream (the order between streams follows where the data lies, which differs).
QStringList readBack(const QString &path)
{
    QStringList lines;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, QFile::encodeName(path).constData(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(ctx, nullptr) < 0)
        return {u"cannot open "_s + path};
    lines << u"format duration %1 start %2"_s.arg(ctx->duration).arg(ctx->start_time);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *s = ctx->streams[i];
        lines << u"stream %1 %2 %3/%4 start %5 duration %6 frames %7 extradata %8"_s.arg(i)
                     .arg(QString::fromLatin1(avcodec_get_name(s->codecpar->codec_id)))
                     .arg(s->time_base.num)
                     .arg(s->time_base.den)
                     .arg(s->start_time)
                     .arg(s->duration)
                     .arg(s->nb_frames)
                     .arg(QString::fromLatin1(
                         QByteArray(reinterpret_cast<const char *>(s->codecpar->extradata),
                                    s->codecpar->extradata_size)
                             .toHex()));
    }
    std::vector<QStringList> packets(ctx->nb_streams);
    AVPacket *p = av_packet_alloc();
    while (av_read_frame(ctx, p) >= 0) {
        size_t skip = 0;
        const uint8_t *side = av_packet_get_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, &skip);
        packets[size_t(p->stream_index)]
            << u"%1 pts %2 dts %3 dur %4 key %5 skip %6 %7"_s.arg(p->stream_index)
                   .arg(p->pts)
                   .arg(p->dts)
                   .arg(p->duration)
                   .arg(p->flags & AV_PKT_FLAG_KEY)
                   .arg(side ? QString::fromLatin1(
                                   QByteArray(reinterpret_cast<const char *>(side), int(skip))
                                       .toHex())
                             : QString())
                   .arg(QString::fromLatin1(
                       QCryptographicHash::hash(
                           QByteArray::fromRawData(reinterpret_cast<const char *>(p->data),
                                                   p->size),
                           QCryptographicHash::Md5)
                           .toHex()));
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&ctx);
    for (const QStringList &stream : packets)
        lines += stream;
    return lines;
}

} // namespace

class TestOrdinaryMp4 : public QObject {
    Q_OBJECT

private slots:
    void readsBackAsTheMuxersOwn_data()
    {
        QTest::addColumn<Shape>("shape");
        // The source has B-frames (the picture starts after its decoding) and AAC with its
        // encoder's priming before 0: both need the edit list put back.
        QTest::newRow("video and audio") << Shape{};
        QTest::newRow("video alone") << Shape{true, false};
        QTest::newRow("audio alone") << Shape{false, true};
        QTest::newRow("audio starting later") << Shape{true, true, 0.5};
        QTest::newRow("a gap in the middle") << Shape{true, true, 0, 8.0};
        // Where a fragment ends (here at 8 s, a key frame), the last sample's length is the
        // packet's own, and the gap shows only in the next fragment's start.
        QTest::newRow("a gap where a fragment ends") << Shape{true, true, 0, 8.0, 0};
    }

    void readsBackAsTheMuxersOwn()
    {
        QFETCH(Shape, shape);
        QTemporaryDir dir;
        const QString source = QStringLiteral(REELCATCH_STREAM_MEDIA) + u"/main.mp4"_s;
        const QString ordinary = dir.filePath(u"ordinary.mp4"_s);
        const QString made = dir.filePath(u"made.mp4"_s);
        QCOMPARE(remux(source, ordinary, shape, false), QString());
        QCOMPARE(remux(source, made, shape, true), QString());
        const QStringList expected = readBack(ordinary);
        const QStringList got = readBack(made);
        QVERIFY(expected.size() > 500);
        for (qsizetype i = 0; i < std::min(expected.size(), got.size()); ++i)
            QCOMPARE(got[i], expected[i]);
        QCOMPARE(got.size(), expected.size());
    }

    void refusesWhatIsNotAFragmentedFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"plain.mp4"_s);
        QCOMPARE(
            remux(QStringLiteral(REELCATCH_STREAM_MEDIA) + u"/main.mp4"_s, path, Shape{}, false),
            QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QByteArray before = f.readAll();
        // An ordinary file has no fragments, a cut one ends inside a box: neither is touched.
        QVERIFY(!OrdinaryMp4::fromFragments(f.handle(), {0, 0}).isEmpty());
        QVERIFY(f.resize(before.size() / 2));
        QVERIFY(!OrdinaryMp4::fromFragments(f.handle(), {0, 0}).isEmpty());
        f.seek(0);
        QCOMPARE(f.readAll(), before.left(before.size() / 2));
    }
};

QTEST_GUILESS_MAIN(TestOrdinaryMp4)
#include "tst_ordinarymp4.moc"
