// What is kept with a saved video: its subtitles beside it or inside it, its page's title,
// address and picture inside it; and a failing extra that leaves the video as it was.
#include "extraskeeper.h"
#include "fixtureserver.h"
#include "streammedia.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace Qt::StringLiterals;

// Registered so that aFailingExtraLeavesTheVideo can carry a FixtureResponse in a data column.
Q_DECLARE_METATYPE(FixtureResponse)

namespace {

// Every fixture address is on this host. m_server serves it as the application proxy, so no real
// network is used.
constexpr char Host[] = "cdn.example.org";
// Single-cue bodies served at /subs/en.vtt and /subs/fr.vtt. Kept sidecars are compared with them
// byte for byte, which relies on toWebVtt leaving valid WebVTT unchanged (the first row of
// webVttFromWhatServersSend).
const QByteArray English = "WEBVTT\n\n00:00:00.500 --> 00:00:02.500\nHello there.\n";
const QByteArray French = "WEBVTT\n\n00:00:00.500 --> 00:00:02.500\nBonjour.\n";

// path must begin with '/', as every caller's does.
QUrl at(const QString &path)
{
    return QUrl(u"http://"_s + QLatin1StringView(Host) + path);
}

// A file that cannot be opened reads as empty, so a missing sidecar compares unequal to English or
// French.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What inspect found in a file: container tags with lowercased keys, subtitle streams as
// "language:codec", whether any stream is an attached picture, and ok once stream info was read.
struct Held {
    QMap<QString, QString> tags;
    QStringList subtitles; // "language:codec"
    bool cover = false;
    bool ok = false;
};

// Fields stay at their defaults when opening or probing fails. A subtitle stream without a
// language tag is listed as "?".
Held inspect(const QString &path)
{
    Held held;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return held;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        held.ok = true;
        const AVDictionaryEntry *e = nullptr;
        while ((e = av_dict_get(ctx->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
            held.tags.insert(QString::fromUtf8(e->key).toLower(), QString::fromUtf8(e->value));
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVStream *s = ctx->streams[i];
            if (s->disposition & AV_DISPOSITION_ATTACHED_PIC)
                held.cover = true;
            if (s->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
                const AVDictionaryEntry *l = av_dict_get(s->metadata, "language", nullptr, 0);
                held.subtitles.append(QString::fromLatin1(l ? l->value : "?") + u':' +
                                      QString::fromLatin1(avcodec_get_name(s->codecpar->codec_id)));
            }
        }
    }
    avformat_close_input(&ctx);
    return held;
}

// A plain 200 answer. It is used for subtitles, for the cover with "image/jpeg" and for playlists
// with their own type.
FixtureResponse text(const QByteArray &body, const QByteArray &type = "text/vtt")
{
    FixtureResponse r;
    r.contentType = type;
    r.body = body;
    return r;
}

} // namespace

// Shares the generated media, one fixture server and the cover bytes across all tests; each test
// function gets a fresh temporary directory from init.
class TestExtrasKeeper final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void webVttFromWhatServersSend_data();
    void webVttFromWhatServersSend();
    void playlistPiecesAreJoined();
    void manifestSubtitles_data();
    void manifestSubtitles();
    void languages_data();
    void languages();
    void keptBesideAndInside_data();
    void keptBesideAndInside();
    void aFailingExtraLeavesTheVideo_data();
    void aFailingExtraLeavesTheVideo();
    void hlsSubtitleRendition();
    void refusedAddressIsNotFetched();
    void aStreamTaggedAsItWasJoinedIsLeftAlone();

private:
    // Runs a keeper to its end; the warnings it gave.
    QStringList keep(ExtrasKeeper &keeper);
    QString copyVideo(const QString &name = u"Kept together.mp4"_s);
    MediaRequest request() const;

    // Filled by StreamMedia::make in initTestCase; copyVideo takes progressive.<suffix> from here.
    QString m_media = QStringLiteral(REELCATCH_STREAM_MEDIA);
    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The bytes of data/cover.jpg, served at /thumb.jpg.
    QByteArray m_cover;
};

// The routes set here stay for every test; aFailingExtraLeavesTheVideo and hlsSubtitleRendition
// add their own on top.
void TestExtrasKeeper::initTestCase()
{
    const QString error = StreamMedia::make(m_media);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_cover = readAll(QFINDTESTDATA("data/cover.jpg"));
    QVERIFY(!m_cover.isEmpty());
    QVERIFY(m_server.listen());
    m_server.useAsApplicationProxy();
    const QString host = QLatin1StringView(Host);
    m_server.route(host, u"/subs/en.vtt"_s, text(English));
    m_server.route(host, u"/subs/fr.vtt"_s, text(French));
    m_server.route(host, u"/thumb.jpg"_s, text(m_cover, "image/jpeg"));
}

void TestExtrasKeeper::init()
{
    // A new directory per test keeps the file listing in keptBesideAndInside down to this test's
    // files; replacing the old one removes it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Request counts and header checks then cover only this test's fetches.
    m_server.clearRequests();
}

QStringList TestExtrasKeeper::keep(ExtrasKeeper &keeper)
{
    QStringList warnings;
    // Connected before start, because the keeper may already be done when start returns, as isDone
    // tests.
    connect(&keeper, &ExtrasKeeper::warning, this,
            [&warnings](const QString &text) { warnings.append(text); });
    QSignalSpy finished(&keeper, &ExtrasKeeper::finished);
    keeper.start();
    if (!keeper.isDone())
        [&] { QVERIFY(finished.wait(30000)); }();
    return warnings;
}

// The suffix of name picks the source: "Kept together.webm" copies progressive.webm. Its base name
// becomes the sidecar stem, as in "Kept together.en.vtt".
QString TestExtrasKeeper::copyVideo(const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile::copy(m_media + u"/progressive."_s + QFileInfo(name).suffix(), path);
    return path;
}

// A progressive download with two subtitles and a thumbnail on Host. keptBesideAndInside checks
// its referrer and user agent on every recorded request, and its title and page address are the
// tags expected inside.
MediaRequest TestExtrasKeeper::request() const
{
    MediaRequest r;
    r.url = at(u"/progressive.mp4"_s);
    r.pageUrl = QUrl(u"http://video.example.org/watch/kept"_s);
    r.referrer = r.pageUrl;
    r.userAgent = "KeeperTest/1.0";
    r.pageTitle = u"Kept together"_s;
    r.extension = u"mp4"_s;
    r.description = u"A clip with its words."_s;
    r.thumbnail = at(u"/thumb.jpg"_s);
    r.subtitles = {{at(u"/subs/en.vtt"_s), u"en"_s, u"English"_s},
                   {at(u"/subs/fr.vtt"_s), u"fr"_s, u"Fran\u00e7ais"_s}};
    return r;
}

void TestExtrasKeeper::webVttFromWhatServersSend_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected"); // empty: refused
    QTest::newRow("webvtt as it is") << English << English;
    // The byte-order mark is dropped and CRLF becomes LF; nothing else changes.
    QTest::newRow("byte-order mark and CRLF")
        << QByteArray("\xEF\xBB\xBFWEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\nHi\r\n")
        << QByteArray("WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n");
    // SRT cue numbers are dropped, the comma in times becomes a dot, a WEBVTT header is added and
    // each cue ends with a blank line, hence the trailing "\n\n".
    QTest::newRow("srt turned into webvtt")
        << QByteArray("1\r\n00:00:01,000 --> 00:00:02,500\r\nOne\r\n\r\n2\r\n"
                      "00:00:03,000 --> 00:00:04,000\r\nTwo\r\nlines\r\n")
        << QByteArray("WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nOne\n\n"
                      "00:00:03.000 --> 00:00:04.000\nTwo\nlines\n\n");
    QTest::newRow("a web page") << QByteArray("<!DOCTYPE html><html><body>Sign in</body></html>")
                                << QByteArray();
    QTest::newRow("WEBVTTX is not webvtt") << QByteArray("WEBVTTX\n\n") << QByteArray();
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\x03", 4) << QByteArray();
}

void TestExtrasKeeper::webVttFromWhatServersSend()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QString why;
    QCOMPARE(KeeperText::toWebVtt(body, &why), expected);
    QCOMPARE(why.isEmpty(), !expected.isEmpty());
}

// Only the first piece's header, with its X-TIMESTAMP-MAP, is kept. Later headers go, cues are
// separated by one blank line, and a piece holding nothing but a header adds nothing.
void TestExtrasKeeper::playlistPiecesAreJoined()
{
    const QByteArray joined = KeeperText::joinWebVtt(
        {"WEBVTT\nX-TIMESTAMP-MAP=LOCAL:00:00:00.000,MPEGTS:0\n\n00:00:00.500 --> "
         "00:00:01.500\nOne\n",
         "WEBVTT\nX-TIMESTAMP-MAP=LOCAL:00:00:00.000,MPEGTS:0\n\n00:00:02.500 --> "
         "00:00:03.500\nTwo\n",
         "WEBVTT\n"});
    QCOMPARE(joined, QByteArray("WEBVTT\nX-TIMESTAMP-MAP=LOCAL:00:00:00.000,MPEGTS:0\n\n"
                                "00:00:00.500 --> 00:00:01.500\nOne\n\n"
                                "00:00:02.500 --> 00:00:03.500\nTwo\n"));
    // "a.vtt" resolves against the playlist's directory and "/b.vtt?x=1" against the host with its
    // query kept; tag lines are skipped.
    QCOMPARE(
        KeeperText::playlistSegments("#EXTM3U\n#EXTINF:4,\na.vtt\n#EXTINF:4,\n"
                                     "/b.vtt?x=1\n#EXT-X-ENDLIST\n",
                                     QUrl(u"http://h.example/s/en.m3u8"_s)),
        (QList<QUrl>{QUrl(u"http://h.example/s/a.vtt"_s), QUrl(u"http://h.example/b.vtt?x=1"_s)}));
    // A master playlist names playlists, not pieces.
    QVERIFY(KeeperText::playlistSegments("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
                                         QUrl(u"http://h.example/m.m3u8"_s))
                .isEmpty());
}

void TestExtrasKeeper::manifestSubtitles_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QStringList>("expected"); // "language|label|address"
    QTest::newRow("hls renditions, audio ones left")
        << QByteArray("#EXTM3U\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"audio.m3u8\",LANGUAGE=\"en\"\n"
                      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"English, full\","
                      "LANGUAGE=\"en\",URI=\"subs/en.m3u8\"\n"
                      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"Deutsch\","
                      "LANGUAGE=\"de\",URI=\"file:///etc/passwd\"\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=1000,SUBTITLES=\"s\"\nv.m3u8\n")
        << QStringList{u"en|English, full|http://m.example/live/subs/en.m3u8"_s};
    QTest::newRow("dash: a single WebVTT file, not a segmented track")
        << QByteArray(R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011"><BaseURL>http://m.example/base/</BaseURL><Period>
<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="1"><BaseURL>v.mp4</BaseURL></Representation></AdaptationSet>
<AdaptationSet contentType="text" mimeType="text/vtt" lang="fr" label="French"><Representation id="t1" bandwidth="1"><BaseURL>subs/fr.vtt</BaseURL></Representation></AdaptationSet>
<AdaptationSet contentType="text" lang="es"><Representation id="t2" mimeType="text/vtt" bandwidth="1"><SegmentTemplate media="es-$Number$.vtt"/></Representation></AdaptationSet>
</Period></MPD>)")
        << QStringList{u"fr|French|http://m.example/base/subs/fr.vtt"_s};
    QTest::newRow("dash with a DTD is not read")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE MPD [<!ENTITY x \"y\">]><MPD><Period>"
                      "<AdaptationSet mimeType=\"text/vtt\"><Representation><BaseURL>a.vtt"
                      "</BaseURL></Representation></AdaptationSet></Period></MPD>")
        << QStringList{};
}

void TestExtrasKeeper::manifestSubtitles()
{
    QFETCH(QByteArray, manifest);
    QStringList got;
    for (const SubtitleTrack &t :
         KeeperText::manifestSubtitles(manifest, QUrl(u"http://m.example/live/master.m3u8"_s)))
        got.append(t.language + u'|' + t.label + u'|' + t.url.toString());
    QTEST(got, "expected");
}

// An empty list or "ALL" takes any language, even an unnamed one. Matching ignores case. A bare
// language takes its regions but not the reverse, a prefix is not a language, and with a list an
// unnamed track is refused.
void TestExtrasKeeper::languages_data()
{
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("taken");
    QTest::newRow("none given: all") << QStringList{} << u"de"_s << true;
    QTest::newRow("all") << QStringList{u"ALL"_s} << u""_s << true;
    QTest::newRow("exact") << QStringList{u"de"_s, u"en"_s} << u"en"_s << true;
    QTest::newRow("region taken by its language") << QStringList{u"pt"_s} << u"pt-BR"_s << true;
    QTest::newRow("case") << QStringList{u"pt-br"_s} << u"pt-BR"_s << true;
    QTest::newRow("a region does not take its language")
        << QStringList{u"pt-BR"_s} << u"pt"_s << false;
    QTest::newRow("a prefix is no language") << QStringList{u"e"_s} << u"en"_s << false;
    QTest::newRow("unnamed with a list") << QStringList{u"en"_s} << u""_s << false;
}

void TestExtrasKeeper::languages()
{
    QFETCH(QStringList, wanted);
    QFETCH(QString, language);
    KeepOptions options;
    options.languages = wanted;
    QTEST(options.wantsLanguage(language), "taken");
}

// The subtitles column holds a KeepOptions::Subtitles as int. Entries in inside are three-letter
// codes and codec names as libavformat reads them back: mov_text in MP4, webvtt in WebM.
void TestExtrasKeeper::keptBesideAndInside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("subtitles");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<bool>("metadata");
    QTest::addColumn<bool>("thumbnail");
    QTest::addColumn<QStringList>("beside");
    QTest::addColumn<QStringList>("inside");
    using S = KeepOptions::Subtitles;
    QTest::newRow("by default: beside, tags and cover inside")
        << u"Kept together.mp4"_s << int(S::Beside) << QStringList{} << true << true
        << QStringList{u"Kept together.en.vtt"_s, u"Kept together.fr.vtt"_s} << QStringList{};
    QTest::newRow("embedded in mp4, one language")
        << u"Kept together.mp4"_s << int(S::Embedded) << QStringList{u"fr"_s} << true << true
        << QStringList{} << QStringList{u"fre:mov_text"_s};
    QTest::newRow("embedded in webm")
        << u"Kept together.webm"_s << int(S::Embedded) << QStringList{} << true << false
        << QStringList{} << QStringList{u"eng:webvtt"_s, u"fre:webvtt"_s};
    QTest::newRow("nothing but the file") << u"Kept together.mp4"_s << int(S::None) << QStringList{}
                                          << false << false << QStringList{} << QStringList{};
}

// Runs the keeper with the row's options and expects no warnings, then checks the sidecars, what
// went inside, whether an untouched file stayed byte-identical, the page's headers on each fetch
// and the number of fetches.
void TestExtrasKeeper::keptBesideAndInside()
{
    QFETCH(QString, name);
    QFETCH(int, subtitles);
    QFETCH(QStringList, languages);
    QFETCH(bool, metadata);
    QFETCH(bool, thumbnail);
    const QString video = copyVideo(name);
    const QByteArray before = readAll(video);
    KeepOptions options;
    options.subtitles = KeepOptions::Subtitles(subtitles);
    options.languages = languages;
    options.metadata = metadata;
    options.thumbnail = thumbnail;
    ExtrasKeeper keeper(request(), video, options);
    QCOMPARE(keep(keeper), QStringList{});

    QStringList files = QDir(m_dir->path()).entryList(QDir::Files);
    files.removeOne(name);
    QTEST(files, "beside");
    // The first file in name order is the English one, and it must be the first kept subtitle too.
    if (!files.isEmpty()) {
        QCOMPARE(readAll(m_dir->filePath(files.at(0))), English);
        QCOMPARE(keeper.kept().subtitles.at(0).path, m_dir->filePath(files.at(0)));
    }
    const Held held = inspect(video);
    QVERIFY(held.ok);
    QTEST(held.subtitles, "inside");
    // The title comes from pageTitle and the comment from pageUrl in request().
    QCOMPARE(held.tags.value(u"title"_s), metadata ? u"Kept together"_s : QString());
    QCOMPARE(held.tags.value(u"comment"_s),
             metadata ? u"http://video.example.org/watch/kept"_s : QString());
    QCOMPARE(held.cover, thumbnail);
    QCOMPARE(keeper.kept().coverEmbedded, thumbnail);
    // Embedding subtitles also rewrites the file, so only rows with nothing to put inside are
    // compared with the original bytes.
    if (!metadata && !thumbnail && subtitles != int(KeepOptions::Subtitles::Embedded))
        QCOMPARE(readAll(video), before); // nothing to write: not rewritten
    // Fetched as the page would, and nothing it was not asked for.
    for (const RecordedRequest &r : m_server.requests()) {
        QCOMPARE(r.headers.value("referer"), QByteArray("http://video.example.org/watch/kept"));
        QCOMPARE(r.headers.value("user-agent"), QByteArray("KeeperTest/1.0"));
    }
    // None fetches no subtitles; otherwise both are fetched with no language list, or one per
    // wanted language, plus one for the cover. For example, "embedded in mp4, one language"
    // expects 1 + 1 = 2.
    const qsizetype fetched = m_server.requests().size();
    QCOMPARE(fetched, qsizetype(subtitles == int(KeepOptions::Subtitles::None)
                                    ? 0
                                    : (languages.isEmpty() ? 2 : languages.size())) +
                          (thumbnail ? 1 : 0));
}

// warning is a prefix, so rows ending in ": " leave the rest of the reason open. Subtitles over 2
// MiB are refused with or without a Content-Length, pictures over 10 MiB, and redirects to this
// machine or to a non-web address are refused too.
void TestExtrasKeeper::aFailingExtraLeavesTheVideo_data()
{
    QTest::addColumn<QString>("what"); // "subtitle" or "picture"
    QTest::addColumn<FixtureResponse>("answer");
    QTest::addColumn<QString>("warning");
    QTest::newRow("subtitles missing")
        << u"subtitle"_s << FixtureResponse::error(404) << u"the en subtitles were not kept: "_s;
    QTest::newRow("subtitles are a web page")
        << u"subtitle"_s << FixtureResponse::html("<html><body>Sign in</body></html>")
        << u"the en subtitles were not kept: a web page, not subtitles"_s;
    QTest::newRow("subtitles too large")
        << u"subtitle"_s << FixtureResponse::media(3 * 1024 * 1024, 5, "text/vtt")
        << u"the en subtitles were not kept: larger than 2.00 MiB"_s;
    FixtureResponse endless = FixtureResponse::media(64 * 1024 * 1024, 6, "text/vtt");
    endless.omitLength = true;
    QTest::newRow("subtitles without end")
        << u"subtitle"_s << endless << u"the en subtitles were not kept: larger than 2.00 MiB"_s;
    QTest::newRow("subtitles redirected to this machine")
        << u"subtitle"_s << FixtureResponse::redirect("http://127.0.0.1:9/en.vtt")
        << u"the en subtitles were not kept: refused 127.0.0.1: "_s;
    QTest::newRow("picture too large")
        << u"picture"_s << FixtureResponse::media(11 * 1024 * 1024, 7, "image/jpeg")
        << u"the picture was not kept: larger than 10.00 MiB"_s;
    QTest::newRow("picture is a GIF")
        << u"picture"_s << text("GIF89a\x01\x00\x01\x00", "image/gif")
        << u"the picture was not kept: it is GIF, and only JPEG and PNG go into the file"_s;
    QTest::newRow("picture redirected to a file address")
        << u"picture"_s << FixtureResponse::redirect("file:///etc/passwd")
        << u"the picture was not kept: not a web address: file:///etc/passwd"_s;
}

// Each row gets its own route, named from the data tag with spaces as '-', for example
// /broken/picture-is-a-GIF. Only the named extra points there; the others stay on their working
// routes.
void TestExtrasKeeper::aFailingExtraLeavesTheVideo()
{
    QFETCH(QString, what);
    QFETCH(FixtureResponse, answer);
    QFETCH(QString, warning);
    const QString target =
        u"/broken/"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    m_server.route(QLatin1StringView(Host), target, answer);
    MediaRequest r = request();
    if (what == u"subtitle")
        r.subtitles[0].url = at(target);
    else
        r.thumbnail = at(target);
    const QString video = copyVideo();
    ExtrasKeeper keeper(r, video, KeepOptions());
    const QStringList warnings = keep(keeper);
    // Exactly one warning: the failing extra does not stop the rest. The title is still inside,
    // the cover is missing only when the picture failed, and the en sidecar is missing only when
    // the subtitle failed.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.at(0).startsWith(warning), qPrintable(warnings.at(0)));
    // The rest is kept all the same.
    const Held held = inspect(video);
    QVERIFY(held.ok);
    QCOMPARE(held.tags.value(u"title"_s), u"Kept together"_s);
    QCOMPARE(held.cover, what != u"picture");
    QCOMPARE(QFile::exists(m_dir->filePath(u"Kept together.en.vtt"_s)), what != u"subtitle");
    QCOMPARE(readAll(m_dir->filePath(u"Kept together.fr.vtt"_s)), French);
}

// A stream request without listed subtitles: the keeper must find the English rendition in the
// master playlist at r.url, read its media playlist and join both pieces into one sidecar.
// Metadata and the cover are off, so subtitles are the only work.
void TestExtrasKeeper::hlsSubtitleRendition()
{
    const QString host = QLatin1StringView(Host);
    m_server.route(host, u"/live/master.m3u8"_s,
                   text("#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"English\","
                        "LANGUAGE=\"en\",URI=\"subs/en.m3u8\"\n"
                        "#EXT-X-STREAM-INF:BANDWIDTH=1000,SUBTITLES=\"s\"\nv.m3u8\n",
                        "application/vnd.apple.mpegurl"));
    m_server.route(host, u"/live/subs/en.m3u8"_s,
                   text("#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nen-1.vtt\n#EXTINF:3,\n"
                        "en-2.vtt\n#EXT-X-ENDLIST\n",
                        "application/vnd.apple.mpegurl"));
    m_server.route(host, u"/live/subs/en-1.vtt"_s,
                   text("WEBVTT\n\n00:00:00.500 --> 00:00:02.000\nFirst.\n"));
    m_server.route(host, u"/live/subs/en-2.vtt"_s,
                   text("WEBVTT\n\n00:00:03.500 --> 00:00:05.000\nSecond.\n"));
    MediaRequest r = request();
    r.kind = MediaRequest::Kind::Stream;
    r.url = at(u"/live/master.m3u8"_s);
    r.subtitles.clear();
    const QString video = copyVideo();
    KeepOptions options;
    options.metadata = false;
    options.thumbnail = false;
    ExtrasKeeper keeper(r, video, options);
    QCOMPARE(keep(keeper), QStringList{});
    QCOMPARE(readAll(m_dir->filePath(u"Kept together.en.vtt"_s)),
             QByteArray("WEBVTT\n\n00:00:00.500 --> 00:00:02.000\nFirst.\n\n"
                        "00:00:03.500 --> 00:00:05.000\nSecond.\n"));
    QCOMPARE(keeper.kept().subtitles.size(), 1);
    QCOMPARE(keeper.kept().subtitles.at(0).label, u"English"_s);
}

void TestExtrasKeeper::refusedAddressIsNotFetched()
{
    MediaRequest r = request();
    const QString video = copyVideo();
    KeepOptions options;
    options.metadata = false;
    ExtrasKeeper keeper(r, video, options);
    // A non-empty return refuses the address and becomes the warning's reason. Here only the .jpg
    // is refused, so both subtitles are still fetched.
    keeper.setRefusal([](const QUrl &url) {
        return url.path().endsWith(u".jpg") ? u"a local address"_s : QString();
    });
    QCOMPARE(keep(keeper), QStringList{u"the picture was not kept: a local address"_s});
    // The refusal must come before any request reaches the server.
    QVERIFY(m_server.requestsTo(QLatin1StringView(Host), u"/thumb.jpg"_s).isEmpty());
}

// With tags equal to tagsFor(r) and nothing else to add, the stream's file is left byte-identical
// while the tags still count as kept. A second keeper with a cover rewrites the file, and the
// title is written along with it.
void TestExtrasKeeper::aStreamTaggedAsItWasJoinedIsLeftAlone()
{
    const QString video = copyVideo();
    const QByteArray before = readAll(video);
    MediaRequest r = request();
    r.kind = MediaRequest::Kind::Stream;
    r.subtitles.clear();
    r.thumbnail.clear();
    r.tags = ExtrasKeeper::tagsFor(r);
    KeepOptions options;
    options.metadata = true;
    ExtrasKeeper keeper(r, video, options);
    QCOMPARE(keep(keeper), QStringList{});
    QCOMPARE(keeper.kept().tags, r.tags);
    QCOMPARE(readAll(video), before);
    // A picture to put in is a rewrite after all, and the tags go in with it.
    r.thumbnail = at(u"/thumb.jpg"_s);
    ExtrasKeeper withCover(r, video, options);
    QCOMPARE(keep(withCover), QStringList{});
    QCOMPARE(inspect(video).tags.value(u"title"_s), u"Kept together"_s);
    QVERIFY(inspect(video).cover);
}

// No GUI is needed; the core event loop lets finished.wait deliver the keeper's signals.
QTEST_GUILESS_MAIN(TestExtrasKeeper)
#include "tst_extraskeeper.moc"
