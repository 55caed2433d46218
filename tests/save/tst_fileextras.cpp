// Tags, a cover and subtitles written into saved videos: what each container keeps, the
// video's packets untouched, and a file left as it was when it cannot be done.
#include "fileextras.h"
#include "packetdigest.h"
#include "streammedia.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace Qt::StringLiterals;

namespace {

// What a file holds besides its video and audio.
struct Held {
    // Empty when the file opened; otherwise the reason, and every other field stays at its
    // default.
    QString error;
    // Keys are lowercased by inspect, so the lookups in keptInTheFile hold whatever case a
    // container stores its keys in.
    QMap<QString, QString> tags;
    // The language part is "?" when the stream carries no language tag.
    QStringList subtitles; // "language:codec"
    bool cover = false;
};

// Opens the file with libavformat and reads its stream info first; if either step fails, only the
// error is set. Otherwise every container-level metadata entry is copied, and each stream is
// checked for a cover and for subtitles.
Held inspect(const QString &path)
{
    Held held;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, QFile::encodeName(path).constData(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(ctx, nullptr) < 0) {
        held.error = u"cannot open "_s + path;
        avformat_close_input(&ctx);
        return held;
    }
    const AVDictionaryEntry *e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the loop walks the whole
    // dictionary, each call going on from the entry before.
    while ((e = av_dict_get(ctx->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
        held.tags.insert(QString::fromUtf8(e->key).toLower(), QString::fromUtf8(e->value));
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *s = ctx->streams[i];
        // A cover counts either as a stream marked as an attached picture or as an attachment
        // stream, so a file holding either form passes the cover column.
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC ||
            s->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT)
            held.cover = true;
        if (s->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            const AVDictionaryEntry *language = av_dict_get(s->metadata, "language", nullptr, 0);
            held.subtitles.append(QString::fromLatin1(language ? language->value : "?") + u':' +
                                  QString::fromLatin1(avcodec_get_name(s->codecpar->codec_id)));
        }
    }
    avformat_close_input(&ctx);
    return held;
}

// Reads the test's JPEG and returns an empty array when it cannot be opened; initTestCase checks
// for that, so no row runs with an empty cover.
QByteArray cover()
{
    QFile f(QFINDTESTDATA("data/cover.jpg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every row writes the same tags, cover and two WebVTT tracks. The second track has an empty third
// field and a language with a region, which the rows expect to find stored as a three-letter code.
FileExtras extras()
{
    FileExtras x;
    x.tags = {{u"title"_s, u"Kept together"_s},
              {u"comment"_s, u"http://video.example.org/watch/kept"_s},
              {u"description"_s, u"A clip with its words."_s},
              {u"date"_s, u"2026-12-13"_s}};
    x.cover = cover();
    x.subtitles = {{"WEBVTT\n\n00:00:00.500 --> 00:00:02.500\nHello there.\n\n"
                    "00:00:03.000 --> 00:00:05.000\nThe clip goes on.\n",
                    u"en"_s, u"English"_s},
                   {"WEBVTT\n\n00:00:00.500 --> 00:00:02.500\nBonjour.\n", u"fr-FR"_s, {}}};
    return x;
}

} // namespace

// m_dir lasts the whole test case, so the Matroska source made in initTestCase and the saved clips
// share one folder.
class TestFileExtras final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keptInTheFile_data();
    void keptInTheFile();
    void aFileItCannotTakeIsLeftAsItWas();

private:
    // The folder that StreamMedia::make fills in initTestCase; the MP4 and WebM rows copy their
    // sources from it.
    QString m_media = QStringLiteral(REELCATCH_STREAM_MEDIA);
    QTemporaryDir m_dir;
};

void TestFileExtras::initTestCase()
{
    // StreamMedia::make returns an empty string on success and the reason otherwise.
    const QString error = StreamMedia::make(m_media);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!cover().isEmpty());
    // A Matroska file of the same packets, as the ffmpeg command makes one.
    QProcess ffmpeg;
    // Remuxes the MP4 by stream copy into m_dir, so the Matroska row starts from the same packets
    // and its digests can be compared with this file's; ffmpeg must be on the PATH, and -y
    // overwrites an earlier output.
    ffmpeg.start(u"ffmpeg"_s,
                 {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-i"_s, m_media + u"/progressive.mp4"_s,
                  u"-c"_s, u"copy"_s, m_dir.filePath(u"source.mkv"_s)});
    // Fails if ffmpeg does not start, runs past 60 seconds or exits with a non-zero code.
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
}

void TestFileExtras::keptInTheFile_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("subtitles");
    QTest::addColumn<bool>("cover");
    // The number of extras the writer reports it could not keep; only the WebM row expects one,
    // the cover.
    QTest::addColumn<int>("dropped");
    QTest::newRow("mp4: all, subtitles as mov_text")
        << m_media + u"/progressive.mp4"_s << u"clip.mp4"_s
        << QStringList{u"eng:mov_text"_s, u"fre:mov_text"_s} << true << 0;
    QTest::newRow("matroska: all, the cover attached")
        << m_dir.filePath(u"source.mkv"_s) << u"clip.mkv"_s
        << QStringList{u"eng:webvtt"_s, u"fre:webvtt"_s} << true << 0;
    QTest::newRow("webm: no place for a cover")
        << m_media + u"/progressive.webm"_s << u"clip.webm"_s
        << QStringList{u"eng:webvtt"_s, u"fre:webvtt"_s} << false << 1;
}

void TestFileExtras::keptInTheFile()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    const QString path = m_dir.filePath(name);
    // QFile::copy does not overwrite an existing file, so a copy left by an earlier run is removed
    // first.
    QFile::remove(path);
    QVERIFY(QFile::copy(source, path));
    QStringList dropped;
    const QString error = FileExtrasWriter::write(path, extras(), &dropped);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTEST(int(dropped.size()), "dropped");
    const Held held = inspect(path);
    QVERIFY2(held.error.isEmpty(), qPrintable(held.error));
    QCOMPARE(held.tags.value(u"title"_s), u"Kept together"_s);
    QCOMPARE(held.tags.value(u"comment"_s), u"http://video.example.org/watch/kept"_s);
    QCOMPARE(held.tags.value(u"description"_s), u"A clip with its words."_s);
    // Only the start of the date is compared, so a stored value that goes on past the given day
    // still passes.
    QVERIFY2(held.tags.value(u"date"_s).startsWith(u"2026-12-13"_s),
             qPrintable(held.tags.value(u"date"_s)));
    QTEST(held.subtitles, "subtitles");
    QTEST(held.cover, "cover");
    // The video's own packets, each as it was.
    for (const bool video : {true, false}) {
        const QString difference =
            compareTracks(digestTrack(path, video), digestTrack(source, video));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
    // Nothing left beside it.
    QVERIFY(!QFile::exists(path + u".extras.part"_s));
}

void TestFileExtras::aFileItCannotTakeIsLeftAsItWas()
{
    // A file with an .mp4 name that holds text no demuxer reads, so the writer has to fail before
    // it changes anything.
    const QString path = m_dir.filePath(u"notvideo.mp4"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html>not a video</html>");
    f.close();
    const QString error = FileExtrasWriter::write(path, extras());
    QVERIFY(!error.isEmpty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("<html>not a video</html>"));
    // Only the original name matches, so nothing the writer began beside it is left.
    QCOMPARE(QDir(m_dir.path()).entryList({u"notvideo*"_s}), QStringList{u"notvideo.mp4"_s});
}

QTEST_GUILESS_MAIN(TestFileExtras)
#include "tst_fileextras.moc"
