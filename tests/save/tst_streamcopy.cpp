#include "fixturefolder.h"
#include "fixtureserver.h"
#include "manifestprobe.h"
#include "packetdigest.h"
#include "streamcopy.h"
#include "streammedia.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString Host = u"media.example.com"_s;
const QString CdnHost = u"cdn.example.net"_s;

QUrl media(const QString &target)
{
    return QUrl(u"http://"_s + Host + target);
}

QString number(double value)
{
    return QString::number(value, 'f', 1);
}

// One line that says what the probe found, for the tables.
QString describe(const ManifestInfo &info)
{
    switch (info.kind) {
    case ManifestInfo::Kind::Invalid:
        return u"refused: "_s + info.error;
    case ManifestInfo::Kind::HlsMaster: {
        const HlsVariant &best = info.variants[info.bestVariant()];
        const int audio = info.audioFor(best);
        return u"master variants="_s + QString::number(info.variants.size()) + u" best="_s +
               best.url.toString() + u' ' + QString::number(best.bandwidth) + u' ' +
               QString::number(best.resolution.width()) + u'x' +
               QString::number(best.resolution.height()) + u' ' + best.codecs + u" audio="_s +
               (audio < 0 ? u"-"_s : info.audios[audio].url.toString());
    }
    case ManifestInfo::Kind::HlsMedia: {
        QStringList keys;
        for (const HlsKey &k : info.keys)
            keys << k.method + u' ' + k.url.toString();
        return u"media segments="_s + QString::number(info.segments) + u" duration="_s +
               number(info.duration) + u" ended="_s + (info.ended ? u"yes"_s : u"no"_s) +
               u" keys="_s + keys.join(u',');
    }
    case ManifestInfo::Kind::Dash: {
        const auto rep = [](const QList<DashRepresentation> &list, int i) -> QString {
            if (i < 0)
                return u"-"_s;
            const DashRepresentation &r = list[i];
            return r.id + u' ' + QString::number(r.bandwidth) +
                   (r.size.isValid() ? u' ' + QString::number(r.size.width()) + u'x' +
                                           QString::number(r.size.height())
                                     : QString()) +
                   u' ' + r.codecs;
        };
        return u"dash video="_s + rep(info.videos, info.bestVideo()) + u" audio="_s +
               rep(info.audioTracks, info.bestAudio()) + u" duration="_s + number(info.duration) +
               u" live="_s + (info.live ? u"yes"_s : u"no"_s);
    }
    }
    return {};
}

QByteArray mediaPlaylist(const QList<QByteArray> &segments, const QByteArray &head = {},
                         bool ended = true)
{
    QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + head;
    for (const QByteArray &s : segments)
        text += "#EXTINF:2.0,\n" + s + '\n';
    return ended ? text + "#EXT-X-ENDLIST\n" : text;
}

QByteArray repeatedSegments(qint64 count)
{
    return "#EXTM3U\n#EXT-X-TARGETDURATION:1\n" + QByteArray("#EXTINF:1,\ns\n").repeated(count) +
           "#EXT-X-ENDLIST\n";
}

QByteArray mpd(const QByteArray &period, const QByteArray &attributes = {},
               const QByteArray &prolog = {})
{
    return "<?xml version=\"1.0\"?>\n" + prolog +
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
           "mediaPresentationDuration=\"PT6.0S\" " +
           attributes + "><Period>" + period + "</Period></MPD>";
}

const QByteArray DashSets =
    "<AdaptationSet contentType=\"video\">"
    "<Representation id=\"lo\" mimeType=\"video/mp4\" codecs=\"avc1.64000c\" bandwidth=\"150000\" "
    "width=\"256\" height=\"144\"/>"
    "<Representation id=\"hi\" mimeType=\"video/mp4\" codecs=\"avc1.640015\" bandwidth=\"600000\" "
    "width=\"480\" height=\"270\"/>"
    "<SegmentTemplate timescale=\"1000\" initialization=\"init-$RepresentationID$.m4s\" "
    "media=\"chunk-$RepresentationID$-$Number%05d$.m4s\"><SegmentTimeline>"
    "<S t=\"0\" d=\"2000\" r=\"2\"/></SegmentTimeline></SegmentTemplate>"
    "</AdaptationSet><AdaptationSet mimeType=\"audio/mp4\" codecs=\"mp4a.40.2\">"
    "<Representation id=\"a48\" bandwidth=\"48000\"/>"
    "<Representation id=\"a96\" bandwidth=\"96000\"/></AdaptationSet>";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// How one copy ended, as its owner saw it.
struct Outcome {
    QString reason; // empty when it finished
    QString extension;
    QString path; // of the file the copy asked for; empty when it asked for none
    qint64 bytes = 0;
    double duration = 0;
    QList<QList<QVariant>> progress;
};

} // namespace

class TestStreamCopy final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void probe_data();
    void probe();
    void chooseHls_data();
    void chooseHls();
    void savesTheSourcePackets_data();
    void savesTheSourcePackets();
    void badStreamsEndWithAReason_data();
    void badStreamsEndWithAReason();
    void slowDashIsNoStall();
    void pageHeadersGoWithEveryRequest_data();
    void pageHeadersGoWithEveryRequest();
    void cookiesStayOffOtherHosts_data();
    void cookiesStayOffOtherHosts();
    void cancelEndsAWaitingCopy();

private:
    Outcome save(const StreamSource &source, int stallSeconds = 10, bool cancelSoon = false);
    Outcome save(const QUrl &url, int stallSeconds = 10)
    {
        return save(StreamSource{url, {}, {}, {}}, stallSeconds);
    }
    QString source(const QString &relative) const { return m_media + u'/' + relative; }
    // The test DASH stream again under prefix, each answer as tweak leaves it.
    void serveDash(const QString &prefix,
                   const std::function<void(const QFileInfo &, FixtureResponse &)> &tweak)
    {
        const QFileInfoList files = QDir(source(u"dash"_s)).entryInfoList(QDir::Files);
        for (const QFileInfo &file : files) {
            FixtureResponse r;
            r.contentType = FixtureFolder::contentType(file.fileName());
            r.body = readFile(file.filePath());
            tweak(file, r);
            m_server.route(Host, prefix + file.fileName(), r);
        }
    }

    QString m_media = QStringLiteral(REELCATCH_STREAM_MEDIA);
    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStreamCopy::initTestCase()
{
    const QString error = StreamMedia::make(m_media);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_server.listen());
    m_server.useAsApplicationProxy();
    QVERIFY(FixtureFolder::serve(m_server, Host, QString(), m_media) > 20);

    // Streams that go wrong, beside the good ones.
    const QByteArray v0 = readFile(source(u"hls/v0/index.m3u8"_s));
    const QByteArray v1 = readFile(source(u"hls/v1/index.m3u8"_s));
    QVERIFY(v0.contains("seg001.ts") && v1.contains("URI=\"key.bin\""));
    const auto playlist = [this](const QString &target, const QByteArray &text) {
        FixtureResponse r;
        r.contentType = FixtureFolder::contentType(target);
        r.body = text;
        m_server.route(Host, target, r);
    };
    playlist(u"/bad/million.m3u8"_s, repeatedSegments(1000 * 1000));
    playlist(u"/hls/v0/hole.m3u8"_s, QByteArray(v0).replace("seg001.ts", "gone.ts"));
    playlist(u"/hls/v1/nokey.m3u8"_s, QByteArray(v1).replace("key.bin", "nokey.bin"));
    playlist(u"/hls/v0/cut.m3u8"_s, QByteArray(v0).replace("seg001.ts", "cut.ts"));
    playlist(u"/hls/v0/stall.m3u8"_s, QByteArray(v0).replace("seg001.ts", "stall.ts"));
    playlist(u"/hls/v0/moved.m3u8"_s, QByteArray(v0).replace("seg001.ts", "moved.ts"));
    playlist(u"/bad/file-segment.m3u8"_s, mediaPlaylist({"ok.ts", "file:///etc/passwd"}));
    playlist(u"/bad/file-variant.m3u8"_s,
             "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n/hls/v0/index.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=2\nfile:///etc/passwd\n");
    playlist(u"/bad/data-key.m3u8"_s,
             mediaPlaylist({"/hls/v1/seg000.ts"},
                           "#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\n"));
    playlist(u"/bad/ftp.mpd"_s, mpd("<BaseURL>ftp://media.example.com/dash/</BaseURL>" + DashSets));
    playlist(u"/bad/loop.m3u8"_s, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nloop.m3u8\n");
    playlist(u"/bad/loop-a.m3u8"_s, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nloop-b.m3u8\n");
    playlist(u"/bad/loop-b.m3u8"_s, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nloop-a.m3u8\n");
    playlist(u"/bad/page.html"_s, "<html><body>No video here</body></html>");
    // The DASH stream with its segments on another host.
    QVERIFY(FixtureFolder::serve(m_server, CdnHost, QString(), m_media) > 20);
    const QByteArray baseUrl = "<BaseURL>http://" + CdnHost.toLatin1() + "/dash/</BaseURL>";
    const QByteArray onCdn =
        readFile(source(u"dash/manifest.mpd"_s))
            .replace("<Period id=\"0\" start=\"PT0.0S\">",
                     QByteArray("<Period id=\"0\" start=\"PT0.0S\">" + baseUrl));
    QVERIFY(onCdn.contains("<BaseURL>"));
    playlist(u"/cdn/manifest.mpd"_s, onCdn);
    playlist(u"/cdn/accent.mpd"_s,
             QByteArray(onCdn).replace("<Period ", "<!-- Vid\xc3\xa9o --><Period "));

    const QByteArray seg001 = readFile(source(u"hls/v0/seg001.ts"_s));
    QVERIFY(seg001.size() > 20000);
    FixtureResponse cut;
    cut.contentType = "video/mp2t";
    cut.body = seg001;
    cut.dropAfter = seg001.size() / 2;
    m_server.route(Host, u"/hls/v0/cut.ts"_s, cut);
    FixtureResponse stall = cut;
    stall.dropAfter = 1000;
    stall.stall = true;
    m_server.route(Host, u"/hls/v0/stall.ts"_s, stall);
    m_server.route(Host, u"/hls/v0/moved.ts"_s, FixtureResponse::redirect("file:///etc/passwd"));
    serveDash(u"/stall/dash/"_s, [](const QFileInfo &file, FixtureResponse &r) {
        if (file.fileName() == "chunk-stream1-00002.m4s"_L1) {
            r.dropAfter = 1000;
            r.stall = true;
        }
    });
}

void TestStreamCopy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server.clearRequests();
}

Outcome TestStreamCopy::save(const StreamSource &source, int stallSeconds, bool cancelSoon)
{
    Outcome out;
    StreamCopy copy;
    copy.setStallSeconds(stallSeconds);
    QSignalSpy finished(&copy, &StreamCopy::finished);
    QSignalSpy failed(&copy, &StreamCopy::failed);
    QSignalSpy progress(&copy, &StreamCopy::progress);
    int fd = -1;
    // Runs on the copy's thread; the queued end signals make its writes visible here.
    const auto open = [&out, &fd, dir = m_dir->path()](const QString &extension) {
        out.path = dir + u"/saved."_s + extension;
        fd = ::open(QFile::encodeName(out.path).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        return StreamOutput{fd, fd < 0 ? QString::fromLocal8Bit(strerror(errno)) : QString()};
    };
    if (!copy.start(source, open))
        return Outcome{u"did not start"_s, {}, {}, 0, 0, {}};
    if (cancelSoon) {
        QTest::qWait(300);
        copy.cancel();
    }
    if (!QTest::qWaitFor([&] { return finished.size() + failed.size() > 0; }, 60000))
        out.reason = u"no end within 60 s"_s;
    if (fd >= 0)
        ::close(fd);
    if (!failed.isEmpty())
        out.reason = failed.first().first().toString();
    if (!finished.isEmpty()) {
        out.extension = finished.first().at(0).toString();
        out.bytes = finished.first().at(1).toLongLong();
        out.duration = finished.first().at(2).toDouble();
    }
    for (const QList<QVariant> &p : progress)
        out.progress.append(p);
    if (finished.size() + failed.size() != 1)
        out.reason +=
            u" (ended "_s + QString::number(finished.size() + failed.size()) + u" times)"_s;
    return out;
}

void TestStreamCopy::probe_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const QString base = u"http://cdn.example.com/v/index.m3u8"_s;
    QTest::newRow("media playlist") << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
                                                  "#EXTINF:2.0,\na.ts\n#EXTINF:2.0,\r\nb.ts\r\n"
                                                  "#EXTINF:1.5,title\n/c.ts\n#EXT-X-ENDLIST\n")
                                    << base << u"media segments=3 duration=5.5 ended=yes keys="_s;
    QTest::newRow("live playlist") << mediaPlaylist({"a.ts", "b.ts"}, {}, false) << base
                                   << u"media segments=2 duration=-1.0 ended=no keys="_s;
    QTest::newRow("keys") << mediaPlaylist({"a.ts"},
                                           "#EXT-X-KEY:METHOD=NONE\n"
                                           "#EXT-X-KEY:METHOD=AES-128,URI=\"../k/1.key\",IV=0x01\n")
                          << base
                          << u"media segments=1 duration=2.0 ended=yes "
                             u"keys=AES-128 http://cdn.example.com/k/1.key"_s;
    QTest::newRow("master: highest bandwidth, addresses resolved")
        << QByteArray("#EXTM3U\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,"
                      "CODECS=\"avc1.4d401e,mp4a.40.2\"\nmid/index.m3u8\n"
                      "#EXT-X-STREAM-INF:CODECS=\"avc1.640028,mp4a.40.2\",BANDWIDTH=2500000,"
                      "RESOLUTION=1280x720\n//other.example.com/hi.m3u8\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=300000\n../lo.m3u8\n")
        << base
        << u"master variants=3 best=http://other.example.com/hi.m3u8 2500000 1280x720 "
           u"avc1.640028,mp4a.40.2 audio=-"_s;
    QTest::newRow("master: equal bandwidth, larger picture")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=5,RESOLUTION=320x180\na.m3u8\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=5,RESOLUTION=640x360\nb.m3u8\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=5\nc.m3u8\n")
        << base << u"master variants=3 best=http://cdn.example.com/v/b.m3u8 5 640x360  audio=-"_s;
    QTest::newRow("master: separate audio, the default of its group")
        << QByteArray("#EXTM3U\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"de\",URI=\"de.m3u8\"\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES,"
                      "URI=\"en.m3u8\"\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"b\",NAME=\"x\",DEFAULT=YES,"
                      "URI=\"x.m3u8\"\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=9,AUDIO=\"a\"\nv.m3u8\n")
        << base
        << u"master variants=1 best=http://cdn.example.com/v/v.m3u8 9 -1x-1  "
           u"audio=http://cdn.example.com/v/en.m3u8"_s;
    QTest::newRow("master: audio inside the variant")
        << QByteArray("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=9,AUDIO=\"a\"\nv.m3u8\n")
        << base << u"master variants=1 best=http://cdn.example.com/v/v.m3u8 9 -1x-1  audio=-"_s;

    const QString fileRefused = u"refused: the manifest points at a file: address"_s;
    QTest::newRow("file: variant") << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n"
                                                 "file:///etc/passwd\n")
                                   << base << fileRefused;
    QTest::newRow("file: segment")
        << mediaPlaylist({"a.ts", "FILE:/etc/passwd"}) << base << fileRefused;
    QTest::newRow("file: init section")
        << mediaPlaylist({"a.ts"}, "#EXT-X-MAP:URI=\"file:///etc/passwd\"\n") << base
        << fileRefused;
    QTest::newRow("data: key") << mediaPlaylist({"a.ts"},
                                                "#EXT-X-KEY:METHOD=AES-128,URI=\"data:,x\"\n")
                               << base << u"refused: the manifest points at a data: address"_s;
    QTest::newRow("ftp: I-frame playlist")
        << QByteArray("#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"ftp://h/i.m3u8\"\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n")
        << base << u"refused: the manifest points at a ftp: address"_s;
    QTest::newRow("relative address under a file: manifest")
        << mediaPlaylist({"a.ts"}) << u"file:///srv/index.m3u8"_s << fileRefused;
    QTest::newRow("100000 segments")
        << repeatedSegments(100000) << base
        << u"media segments=100000 duration=100000.0 ended=yes keys="_s;
    QTest::newRow("100001 segments") << repeatedSegments(100001) << base
                                     << u"refused: the manifest lists more than 100000 segments"_s;
    QTest::newRow("over 16 MiB") << QByteArray("#EXTM3U\n") + QByteArray(16 * 1024 * 1024, '#')
                                 << base << u"refused: the manifest is larger than 16 MiB"_s;
    QTest::newRow("web page") << QByteArray("<html><body>Hello</body></html>") << base
                              << u"refused: the address holds neither an HLS playlist nor a "
                                 u"DASH manifest"_s;
    QTest::newRow("master without variants or segments")
        << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n") << base
        << u"refused: the playlist lists no segments"_s;

    const QString mpdAddress = u"http://cdn.example.com/d/manifest.mpd"_s;
    QTest::newRow("dash: best video and audio, attributes from the adaptation set")
        << mpd(DashSets) << mpdAddress
        << u"dash video=hi 600000 480x270 avc1.640015 audio=a96 96000 mp4a.40.2 duration=6.0 "
           u"live=no"_s;
    QTest::newRow("dash: equal bandwidth, larger picture; codecs tell the kind")
        << mpd("<AdaptationSet><Representation id=\"1\" codecs=\"avc1.1\" bandwidth=\"5\" "
               "width=\"320\" height=\"180\"/><Representation id=\"2\" codecs=\"avc1.1\" "
               "bandwidth=\"5\" width=\"640\" height=\"360\"/><Representation id=\"3\" "
               "codecs=\"opus\" bandwidth=\"7\"/></AdaptationSet>")
        << mpdAddress << u"dash video=2 5 640x360 avc1.1 audio=3 7 opus duration=6.0 live=no"_s;
    QTest::newRow("dash: live, hours and minutes")
        << mpd(DashSets, "type=\"dynamic\" mediaPresentationDuration=\"PT1H2M3.5S\"")
               .replace("type=\"static\" mediaPresentationDuration=\"PT6.0S\" ", "")
        << mpdAddress
        << u"dash video=hi 600000 480x270 avc1.640015 audio=a96 96000 mp4a.40.2 "
           u"duration=3723.5 live=yes"_s;
    QTest::newRow("dash: file: base")
        << mpd("<BaseURL>file:///srv/</BaseURL>" + DashSets) << mpdAddress << fileRefused;
    QTest::newRow("dash: data: initialization")
        << mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
               "<SegmentTemplate initialization=\"data:,x\" media=\"$Number$.m4s\" "
               "duration=\"2\"/></Representation></AdaptationSet>")
        << mpdAddress << u"refused: the manifest points at a data: address"_s;
    QTest::newRow("dash: document type")
        << mpd(DashSets, {}, "<!DOCTYPE MPD [<!ENTITY a \"aaaa\">]>\n") << mpdAddress
        << u"refused: the manifest holds a document type declaration"_s;
    QTest::newRow("dash: DRM") << mpd("<AdaptationSet contentType=\"video\"><ContentProtection "
                                      "schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\"/>"
                                      "<Representation id=\"v\" bandwidth=\"1\"/>"
                                      "</AdaptationSet>")
                               << mpdAddress << u"refused: the stream is protected by DRM"_s;
    QTest::newRow("dash: a million segments in one S")
        << QByteArray(mpd(DashSets).replace("r=\"2\"", "r=\"999999\"")) << mpdAddress
        << u"refused: the manifest lists more than 100000 segments"_s;
    QTest::newRow("dash: a million segments by template duration")
        << mpd(DashSets, "mediaPresentationDuration=\"PT1000000S\"")
               .replace("mediaPresentationDuration=\"PT6.0S\" ", "")
               .replace("<SegmentTimeline><S t=\"0\" d=\"2000\" r=\"2\"/></SegmentTimeline>", "")
               .replace("timescale=\"1000\"", "timescale=\"1000\" duration=\"1000\"")
        << mpdAddress << u"refused: the manifest lists more than 100000 segments"_s;
    QTest::newRow("dash: not well-formed")
        << QByteArray("<MPD><Period><AdaptationSet></Period></MPD>") << mpdAddress
        << u"refused: the manifest is not well-formed XML: Opening and ending tag mismatch."_s;
}

void TestStreamCopy::probe()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(describe(ManifestProbe::parse(text, QUrl(address))), expected);
}

void TestStreamCopy::chooseHls_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("expected");

    QTest::newRow("media playlist: itself")
        << u"http://h/v/media.m3u8"_s << u"media=http://h/v/media.m3u8 duration=4.0 audio=-"_s;
    QTest::newRow("master: its best variant")
        << u"http://h/master.m3u8"_s << u"media=http://h/v/media.m3u8 duration=4.0 audio=-"_s;
    QTest::newRow("master of masters")
        << u"http://h/outer.m3u8"_s << u"media=http://h/v/media.m3u8 duration=4.0 audio=-"_s;
    QTest::newRow("separate audio") << u"http://h/with-audio.m3u8"_s
                                    << u"media=http://h/v/media.m3u8 duration=4.0 "
                                       u"audio=http://h/a/audio.m3u8"_s;
    QTest::newRow("variant naming its master")
        << u"http://h/self.m3u8"_s
        << u"variant loop: http://h/self.m3u8 refers back to a playlist already read"_s;
    QTest::newRow("loop through another master")
        << u"http://h/loop-a.m3u8"_s
        << u"variant loop: http://h/loop-a.m3u8 refers back to a playlist already read"_s;
    QTest::newRow("loop through a redirect")
        << u"http://h/redirecting.m3u8"_s
        << u"variant loop: http://h/elsewhere.m3u8 refers back to a playlist already read"_s;
    QTest::newRow("too deep") << u"http://h/deep0.m3u8"_s << u"the playlists are nested too deep"_s;
    QTest::newRow("variant missing")
        << u"http://h/missing.m3u8"_s << u"Server error: 404 Not Found"_s;
    QTest::newRow("file: variant inside a fetched master")
        << u"http://h/outer-file.m3u8"_s << u"the manifest points at a file: address"_s;
}

void TestStreamCopy::chooseHls()
{
    QFETCH(QString, start);
    QFETCH(QString, expected);
    const auto master = [](const QByteArray &variant, const QByteArray &extra = {}) -> QByteArray {
        return "#EXTM3U\n" + extra + "#EXT-X-STREAM-INF:BANDWIDTH=9" +
               (extra.isEmpty() ? QByteArray() : ",AUDIO=\"a\"") + '\n' + variant + '\n' +
               "#EXT-X-STREAM-INF:BANDWIDTH=1\n/v/low.m3u8\n";
    };
    QHash<QString, QByteArray> texts{
        {u"http://h/v/media.m3u8"_s, mediaPlaylist({"a.ts", "b.ts"})},
        {u"http://h/a/audio.m3u8"_s, mediaPlaylist({"a.aac", "b.aac"})},
        {u"http://h/master.m3u8"_s, master("v/media.m3u8")},
        {u"http://h/outer.m3u8"_s, master("master.m3u8")},
        {u"http://h/with-audio.m3u8"_s,
         master("v/media.m3u8", "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",DEFAULT=YES,"
                                "URI=\"a/audio.m3u8\"\n")},
        {u"http://h/self.m3u8"_s, master("self.m3u8")},
        {u"http://h/loop-a.m3u8"_s, master("loop-b.m3u8")},
        {u"http://h/loop-b.m3u8"_s, master("./x/../loop-a.m3u8")},
        {u"http://h/redirecting.m3u8"_s, master("elsewhere.m3u8")},
        {u"http://h/missing.m3u8"_s, master("nothing.m3u8")},
        {u"http://h/outer-file.m3u8"_s, master("file-master.m3u8")},
        {u"http://h/file-master.m3u8"_s, master("file:///etc/passwd")},
    };
    for (int i = 0; i < 6; ++i)
        texts.insert(u"http://h/deep"_s + QString::number(i) + u".m3u8"_s,
                     master("deep" + QByteArray::number(i + 1) + ".m3u8"));
    const ManifestProbe::Fetch fetch = [&texts](const QUrl &url) {
        ManifestProbe::Fetched got;
        got.url = url;
        if (url.toString() == "http://h/elsewhere.m3u8"_L1) // a redirect back to the start
            got.url = QUrl(u"http://h/redirecting.m3u8"_s);
        const auto it = texts.constFind(got.url.toString());
        if (it == texts.constEnd())
            got.error = u"Server error: 404 Not Found"_s;
        else
            got.text = *it;
        return got;
    };
    const ManifestInfo first = ManifestProbe::parse(texts.value(start), QUrl(start));
    QVERIFY2(first.ok(), qPrintable(first.error));
    const ManifestProbe::HlsChoice choice = ManifestProbe::chooseHls(first, fetch);
    const QString got = !choice.error.isEmpty()
                            ? choice.error
                            : u"media="_s + choice.media.url.toString() + u" duration="_s +
                                  number(choice.media.duration) + u" audio="_s +
                                  (choice.audio.ok() ? choice.audio.url.toString() : u"-"_s);
    QCOMPARE(got, expected);
}

void TestStreamCopy::savesTheSourcePackets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("videoSource"); // file inside the media folder, #DASH id
    QTest::addColumn<QString>("audioSource");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("untouched"); // addresses never requested

    QTest::newRow("hls variant 0")
        << u"/hls/v0/index.m3u8"_s << u"hls/v0/index.m3u8"_s << u"hls/v0/index.m3u8"_s
        << QSize(256, 144) << u"mp4"_s << QStringList();
    QTest::newRow("hls variant 1, AES-128")
        << u"/hls/v1/index.m3u8"_s << u"hls/v1/index.m3u8"_s << u"hls/v1/index.m3u8"_s
        << QSize(320, 180) << u"mp4"_s << QStringList();
    QTest::newRow("hls variant 2")
        << u"/hls/v2/index.m3u8"_s << u"hls/v2/index.m3u8"_s << u"hls/v2/index.m3u8"_s
        << QSize(480, 270) << u"mp4"_s << QStringList();
    QTest::newRow("hls master: the highest bandwidth only")
        << u"/hls/master.m3u8"_s << u"hls/v2/index.m3u8"_s << u"hls/v2/index.m3u8"_s
        << QSize(480, 270) << u"mp4"_s << QStringList{u"/hls/v0/"_s, u"/hls/v1/"_s};
    QTest::newRow("hls master: separate audio playlist")
        << u"/hls/alt/master.m3u8"_s << u"hls/alt/video/index.m3u8"_s
        << u"hls/alt/audio/index.m3u8"_s << QSize(320, 180) << u"mp4"_s << QStringList();
    QTest::newRow("dash: best video and best audio")
        << u"/dash/manifest.mpd"_s << u"dash/manifest.mpd#1"_s << u"dash/manifest.mpd#3"_s
        << QSize(480, 270) << u"mp4"_s
        << QStringList{u"/dash/init-stream0"_s, u"/dash/chunk-stream0-"_s, u"/dash/init-stream2"_s,
                       u"/dash/chunk-stream2-"_s};
    QTest::newRow("progressive mp4")
        << u"/progressive.mp4"_s << u"progressive.mp4"_s << u"progressive.mp4"_s << QSize(320, 180)
        << u"mp4"_s << QStringList();
    QTest::newRow("progressive webm: VP8 goes into Matroska")
        << u"/progressive.webm"_s << u"progressive.webm"_s << u"progressive.webm"_s
        << QSize(320, 180) << u"mkv"_s << QStringList();
    QTest::newRow("main video, 20 s")
        << u"/main/index.m3u8"_s << u"main/index.m3u8"_s << u"main/index.m3u8"_s << QSize(320, 180)
        << u"mp4"_s << QStringList();
}

void TestStreamCopy::savesTheSourcePackets()
{
    QFETCH(QString, target);
    QFETCH(QString, videoSource);
    QFETCH(QString, audioSource);
    QFETCH(QSize, size);
    QFETCH(QString, extension);
    QFETCH(QStringList, untouched);

    const Outcome out = save(media(target));
    QVERIFY2(out.reason.isEmpty(), qPrintable(out.reason));
    QCOMPARE(out.extension, extension);
    QCOMPARE(QFileInfo(out.path).size(), out.bytes);

    const auto digest = [this](const QString &where, bool video) {
        const QString file = where.section(u'#', 0, 0);
        return digestTrack(u"file:"_s + source(file), video, where.section(u'#', 1));
    };
    const TrackDigest savedVideo = digestTrack(out.path, true);
    const TrackDigest savedAudio = digestTrack(out.path, false);
    const TrackDigest sourceVideo = digest(videoSource, true);
    QCOMPARE(savedVideo.streams, 2);
    QCOMPARE(savedVideo.size, size);
    QVERIFY(savedVideo.packets.size() >= 25 * 5);
    QCOMPARE(compareTracks(savedVideo, sourceVideo), QString());
    const TrackDigest sourceAudio = digest(audioSource, false);
    QCOMPARE(compareTracks(savedAudio, sourceAudio), QString());
    // Audio and video keep their places against each other, also from separate playlists.
    const qint64 savedGap = savedAudio.startUs - savedVideo.startUs;
    const qint64 sourceGap = sourceAudio.startUs - sourceVideo.startUs;
    QVERIFY2(qAbs(savedGap - sourceGap) <= 1000,
             qPrintable(u"audio starts "_s + QString::number(savedGap) +
                        u" us after the video, "_s + QString::number(sourceGap) +
                        u" us in the source"_s));

    QVERIFY2(qAbs(savedVideo.duration - sourceVideo.duration) <= 0.1,
             qPrintable(number(savedVideo.duration) + u" s saved, "_s +
                        number(sourceVideo.duration) + u" s in the source"_s));
    QVERIFY(qAbs(out.duration - sourceVideo.duration) <= 0.1);
    QVERIFY(!out.progress.isEmpty());
    const QList<QVariant> &last = out.progress.last();
    QVERIFY(last.at(0).toLongLong() > 0);
    QVERIFY(qAbs(last.at(1).toDouble() - out.duration) < 0.01);
    QVERIFY2(qAbs(last.at(2).toDouble() - sourceVideo.duration) <= 0.1,
             qPrintable(u"total "_s + last.at(2).toString()));
    for (const QString &prefix : untouched)
        QVERIFY2(m_server.requestsTo(Host, prefix).isEmpty(), qPrintable(prefix));
}

void TestStreamCopy::badStreamsEndWithAReason_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("stallSeconds");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("mayOpen"); // whether the file may have been asked for

    QTest::newRow("a million segments")
        << u"/bad/million.m3u8"_s << 10 << u"the manifest lists more than 100000 segments"_s
        << false;
    QTest::newRow("segment answers 404")
        << u"/hls/v0/hole.m3u8"_s << 10 << u"Server error: 404 Not Found"_s << true;
    QTest::newRow("key answers 404")
        << u"/hls/v1/nokey.m3u8"_s << 10 << u"Server error: 404 Not Found"_s << false;
    QTest::newRow("manifest answers 404")
        << u"/bad/none.m3u8"_s << 10 << u"Server error: 404 Not Found"_s << false;
    QTest::newRow("file: segment") << u"/bad/file-segment.m3u8"_s << 10
                                   << u"the manifest points at a file: address"_s << false;
    QTest::newRow("file: variant") << u"/bad/file-variant.m3u8"_s << 10
                                   << u"the manifest points at a file: address"_s << false;
    QTest::newRow("data: key") << u"/bad/data-key.m3u8"_s << 10
                               << u"the manifest points at a data: address"_s << false;
    QTest::newRow("ftp: DASH base")
        << u"/bad/ftp.mpd"_s << 10 << u"the manifest points at a ftp: address"_s << false;
    QTest::newRow("master naming itself")
        << u"/bad/loop.m3u8"_s << 10
        << u"variant loop: http://media.example.com/bad/loop.m3u8 refers back to a playlist "
           u"already read"_s
        << false;
    QTest::newRow("masters naming each other")
        << u"/bad/loop-a.m3u8"_s << 10
        << u"variant loop: http://media.example.com/bad/loop-a.m3u8 refers back to a playlist "
           u"already read"_s
        << false;
    QTest::newRow("segment cut short")
        << u"/hls/v0/cut.m3u8"_s << 10 << u"Network connection lost while reading the stream"_s
        << true;
    QTest::newRow("segment stalls")
        << u"/hls/v0/stall.m3u8"_s << 1 << u"stalled: no data for 1 s"_s << true;
    QTest::newRow("dash segment stalls")
        << u"/stall/dash/manifest.mpd"_s << 1 << u"stalled: no data for 1 s"_s << true;
    QTest::newRow("segment redirected to file:")
        << u"/hls/v0/moved.m3u8"_s << 10 << u"Network error: Invalid argument"_s << true;
    QTest::newRow("web page") << u"/bad/page.html"_s << 10
                              << u"The stream could not be read: Invalid data found when "
                                 u"processing input"_s
                              << false;
}

void TestStreamCopy::badStreamsEndWithAReason()
{
    QFETCH(QString, target);
    QFETCH(int, stallSeconds);
    QFETCH(QString, reason);
    QFETCH(bool, mayOpen);

    const Outcome out = save(media(target), stallSeconds);
    QCOMPARE(out.reason, reason);
    QVERIFY(out.extension.isEmpty());
    if (!mayOpen)
        QCOMPARE(out.path, QString());
    QVERIFY(m_server.requestsTo(Host, u"/etc/"_s).isEmpty());
}

// Every segment comes 600 ms late, so the copy takes over twice the 2 s stall limit while
// no gap reaches it. libavformat's DASH reader fetches its segments on connections of its
// own, which must count all the same.
void TestStreamCopy::slowDashIsNoStall()
{
    serveDash(u"/slow/dash/"_s, [](const QFileInfo &file, FixtureResponse &r) {
        r.delayMs = file.suffix() == "m4s"_L1 ? 600 : 0;
    });
    QElapsedTimer clock;
    clock.start();
    const Outcome out = save(media(u"/slow/dash/manifest.mpd"_s), 2);
    QVERIFY2(out.reason.isEmpty(), qPrintable(out.reason));
    QVERIFY2(clock.elapsed() > 4000, "the copy was not slow enough to show a stall");
    // The bytes reported are those of the segments, not only the manifest's.
    QVERIFY(!out.progress.isEmpty());
    const qint64 fetched = out.progress.last().at(0).toLongLong();
    QVERIFY2(fetched > out.bytes * 9 / 10, qPrintable(QString::number(fetched)));
}

void TestStreamCopy::pageHeadersGoWithEveryRequest_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("hls with a key") << u"/hls/v1/index.m3u8"_s;
    QTest::newRow("hls master with separate audio") << u"/hls/alt/master.m3u8"_s;
    QTest::newRow("dash") << u"/dash/manifest.mpd"_s;
    QTest::newRow("progressive") << u"/progressive.mp4"_s;
}

void TestStreamCopy::pageHeadersGoWithEveryRequest()
{
    QFETCH(QString, target);
    StreamSource source;
    source.url = media(target);
    source.referrer = QUrl(u"http://www.example.com/watch?v=1"_s);
    source.userAgent = "Reelcatch test agent/1.0";
    QNetworkCookie session("session", "s3cret");
    session.setDomain(u".example.com"_s);
    session.setPath(u"/"_s);
    QNetworkCookie hostOnly("pref", "1");
    QNetworkCookie elsewhere("other", "x");
    elsewhere.setDomain(u"www.elsewhere.org"_s);
    source.cookies = {session, hostOnly, elsewhere};

    const Outcome out = save(source);
    QVERIFY2(out.reason.isEmpty(), qPrintable(out.reason));
    const QList<RecordedRequest> requests = m_server.requestsTo(Host, u"/"_s);
    QVERIFY(requests.size() >= 2);
    for (const RecordedRequest &r : requests) {
        QCOMPARE(r.headers.value("referer"), QByteArray("http://www.example.com/watch?v=1"));
        QCOMPARE(r.headers.value("user-agent"), QByteArray("Reelcatch test agent/1.0"));
        const QByteArray cookie = r.headers.value("cookie");
        QVERIFY2(cookie.contains("session=s3cret") && cookie.contains("pref=1") &&
                     !cookie.contains("other="),
                 QByteArray(cookie + " for " + r.target.toUtf8()).constData());
    }
}

void TestStreamCopy::cookiesStayOffOtherHosts_data()
{
    QTest::addColumn<QString>("target");
    // The reader is given the manifest, or (not plain ASCII) fetches it itself.
    QTest::newRow("dash, segments on a CDN") << u"/cdn/manifest.mpd"_s;
    QTest::newRow("dash, segments on a CDN, manifest read again") << u"/cdn/accent.mpd"_s;
}

void TestStreamCopy::cookiesStayOffOtherHosts()
{
    QFETCH(QString, target);
    StreamSource source;
    source.url = media(target);
    QNetworkCookie session("session", "s3cret");
    session.setDomain(u".example.com"_s);
    QNetworkCookie hostOnly("pref", "1");
    source.cookies = {session, hostOnly};

    const Outcome out = save(source);
    QVERIFY2(out.reason.isEmpty(), qPrintable(out.reason));
    const QList<RecordedRequest> cdn = m_server.requestsTo(CdnHost, u"/dash/"_s);
    QVERIFY(cdn.size() >= 4);
    for (const RecordedRequest &r : cdn)
        QVERIFY2(!r.headers.contains("cookie"),
                 QByteArray(r.headers.value("cookie") + " for " + r.target.toUtf8()).constData());
    // The manifest itself, on the page's host, still has them.
    const QList<RecordedRequest> manifest = m_server.requestsTo(Host, target);
    QVERIFY(!manifest.isEmpty());
    QVERIFY(manifest.first().headers.value("cookie").contains("pref=1"));
}

void TestStreamCopy::cancelEndsAWaitingCopy()
{
    QElapsedTimer clock;
    clock.start();
    const Outcome out = save(StreamSource{media(u"/hls/v0/stall.m3u8"_s), {}, {}, {}}, 30, true);
    QCOMPARE(out.reason, u"Cancelled"_s);
    QVERIFY(clock.elapsed() < 5000);
}

QTEST_GUILESS_MAIN(TestStreamCopy)
#include "tst_streamcopy.moc"
