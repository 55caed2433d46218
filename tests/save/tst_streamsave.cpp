/*
 * Tests the stream saver against a local fixture server, from the plan text the planners build up
 * to the finished file on disk. initTestCase builds extra manifests and playlists from the
 * generated media and installs one request handler that answers the dynamic targets: $Time$
 * lookups, broken segments, slow answers and live manifests that change with the clock. Each test
 * either compares a planner's output through describe() or runs a whole save through save(). It
 * then checks the saved file's packets, the server's request log and the temporary folder. The
 * handler reads m_failures, m_timeNumbers and m_liveStart, so init() must reset the per-test
 * state, folder and request log before each test.
 */
#include "download.h"
#include "fixturefolder.h"
#include "fixtureserver.h"
#include "mediasaver.h"
#include "packetdigest.h"
#include "segmentfetcher.h"
#include "streammedia.h"
#include "streamplan.h"
#include "streamsave.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// Every route and the handler's first check use this host; the handler answers any other host with
// its status-0 default.
const QString Host = u"media.example.com"_s;
const QUrl Page(u"http://www.example.com/watch?v=1"_s);

QUrl media(const QString &target)
{
    return QUrl(u"http://"_s + Host + target);
}

// An unreadable or missing file gives an empty array rather than an error, so callers test for
// emptiness: tellsMediaFromPages verifies it, and the $Time$ handler turns it into a 404.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One line per piece: kind, track.run, address path, range, start+duration, key.
QString describe(const StreamPlan &plan)
{
    // A failed plan reduces to its error alone, so every failing row's expected text begins with
    // "error: " and holds no pieces.
    if (!plan.ok())
        return u"error: "_s + plan.error;
    QStringList out;
    for (const StreamPiece &p : plan.pieces) {
        // Init pieces print as I, index pieces as X, and any other kind as M.
        const char kind = p.kind == StreamPiece::Kind::Init    ? 'I'
                          : p.kind == StreamPiece::Kind::Index ? 'X'
                                                               : 'M';
        QString line = QString(QChar::fromLatin1(kind)) + QString::number(p.track) + u'.' +
                       QString::number(p.run) + u' ' + p.url.path();
        // A range is printed only when the length is positive, so a piece at offset 0 with length
        // 700 gives "@0+700" and a whole-file piece shows no "@".
        if (p.length > 0)
            line += u'@' + QString::number(p.offset) + u'+' + QString::number(p.length);
        // Start and duration appear only on media pieces; init and index pieces carry none in the
        // expected strings.
        if (p.kind == StreamPiece::Kind::Media)
            line += u' ' + QString::number(p.start) + u'+' + QString::number(p.duration);
        // A negative key index means no key. The IV prints as hex, so 16 bytes give 32 digits,
        // e.g. sequence 7 as "…0007".
        if (p.key >= 0)
            line += u" key"_s + QString::number(p.key) + u' ' + QString::fromLatin1(p.iv.toHex());
        out << line;
    }
    // After " | " comes the plan's total duration, then " live" when the plan is live, e.g. "| 6
    // live".
    return out.join(u"; "_s) + u" | "_s + QString::number(plan.duration) +
           (plan.live ? u" live"_s : QString());
}

// Wraps the periods in a static MPD root whose default duration is 6 s; rows pass "" to leave the
// duration out, and the live rows switch "static" to "dynamic" afterwards.
QByteArray mpd(const QByteArray &periods,
               const QByteArray &attributes = "mediaPresentationDuration=\"PT6S\"")
{
    return "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" " +
           attributes + ">" + periods + "</MPD>";
}

// The boxes of an MP4 file: type, offset, size.
struct Box {
    QByteArray type;
    qint64 offset = 0;
    qint64 size = 0;
};
// Walks only the top-level boxes, reading a 32-bit big-endian size at each offset. It stops when
// fewer than 8 bytes remain or a size is below 8, so a box declared with size 0 or 1 ends the
// list.
QList<Box> boxes(const QByteArray &file)
{
    QList<Box> out;
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        const qint64 size = qFromBigEndian<quint32>(file.constData() + at);
        if (size < 8)
            break;
        // The type is the four bytes after the size; the next box starts size bytes further on.
        out.append(Box{file.mid(at + 4, 4), at, size});
        at += size;
    }
    return out;
}

// A snapshot of a download's outcome, taken by save() once it stops waiting; the state defaults to
// Running, the same as a save that never ended.
struct Saved {
    Download::State state = Download::State::Running;
    QString error;
    QString path;
    QString part;
    QString warning;
};

} // namespace

// Qt Test class: the slots run in order, with init() before each one, and the helpers below share
// one fixture server and one temporary folder per test.
class TestStreamSave final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void plansShapes_data();
    void plansShapes();
    void readsAnIndex();
    void tellsMediaFromPages_data();
    void tellsMediaFromPages();
    void decryptsAes();
    void savesTheSourcePackets_data();
    void savesTheSourcePackets();
    void breaksPlayStraightThrough_data();
    void breaksPlayStraightThrough();
    void failsWithAReason_data();
    void failsWithAReason();
    void retriesAFailingSegment();
    void fetchesSeveralAtOnce();
    void stopAndContinue();
    void continuesAfterAKill();
    void cancelRemovesEverything();
    void recordsALiveStream_data();
    void recordsALiveStream();

private:
    // Resolves a path inside the generated media folder that initTestCase fills.
    QString source(const QString &relative) const { return m_media + u'/' + relative; }
    // Routes a fixed body on Host; with no type given, the content type is guessed from the target
    // by FixtureFolder.
    void serve(const QString &target, const QByteArray &body, const QByteArray &type = {})
    {
        FixtureResponse r;
        r.contentType = type.isEmpty() ? FixtureFolder::contentType(target) : type;
        r.body = body;
        m_server.route(Host, target, r);
    }
    Saved save(const QString &target, int stallSeconds = 10, int concurrent = 4,
               const std::function<void(Download *)> &during = {});

    // The folder comes from a compile-time macro and is filled by StreamMedia::make in
    // initTestCase.
    QString m_media = QStringLiteral(REELCATCH_STREAM_MEDIA);
    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The handler decrements the count on every request to the target and answers 503 while the
    // count was positive.
    QHash<QString, int> m_failures;        // target -> answers still to fail
    // Filled in initTestCase by walking the DASH manifest's timelines; the handler uses it to turn
    // $Time$ addresses back into $Number$ files.
    QHash<QString, QString> m_timeNumbers; // "chunk-stream1-" + time -> "00002"
    // Negative until the first live request sets it to the server's clock; init() resets it so
    // each live test starts its own timeline.
    double m_liveStart = -1;
    // save() copies this into SavePolicy::piecesPerRead only when it is positive.
    int m_piecesPerRead = 0; // 0: the saver's own
};

void TestStreamSave::initTestCase()
{
    // Generates the media fixtures; an empty return means success and anything else is the reason
    // for failure.
    const QString error = StreamMedia::make(m_media);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_server.listen());
    m_server.useAsApplicationProxy();
    // The count of files routed must pass 20, so a half-made media folder fails here rather than
    // in a later test.
    QVERIFY(FixtureFolder::serve(m_server, Host, QString(), m_media) > 20);

    // DASH SegmentBase: each track one file, its sidx right after the moov box.
    QByteArray reps;
    // One pass per track, giving the file name, its mime type and the representation id.
    for (const auto &[file, kind, id] :
         {std::tuple{"video", "video/mp4", "v"}, {"audio", "audio/mp4", "a"}}) {
        const QList<Box> list =
            boxes(readFile(source(u"single/"_s + QString::fromLatin1(file) + u".mp4"_s)));
        // The sidx must be the third box, directly after moov, because the ranges below are
        // derived from its position.
        QVERIFY(list.size() > 4 && list[1].type == "moov" && list[2].type == "sidx");
        // indexRange covers the sidx inclusively and the initialization covers every byte before
        // it; e.g. a sidx at offset 1000 of size 200 gives indexRange "1000-1199" and range
        // "0-999".
        reps += "<AdaptationSet mimeType=\"" + QByteArray(kind) + "\"><Representation id=\"" + id +
                "\" bandwidth=\"300000\"><BaseURL>" + file +
                ".mp4</BaseURL><SegmentBase indexRange=\"" + QByteArray::number(list[2].offset) +
                '-' + QByteArray::number(list[2].offset + list[2].size - 1) +
                "\"><Initialization range=\"0-" + QByteArray::number(list[2].offset - 1) +
                "\"/></SegmentBase></Representation></AdaptationSet>";
    }
    // Served with mpd()'s default 6 s duration.
    serve(u"/single/manifest.mpd"_s, mpd("<Period>" + reps + "</Period>"));

    // DASH with $Time$ addresses, answered from the $Number$ files.
    const QByteArray dash = readFile(source(u"dash/manifest.mpd"_s));
    // The replacement below needs this exact five-digit $Number$ template; without it time.mpd
    // would just be a copy of the original manifest.
    QVERIFY(dash.contains("$Number%05d$"));
    // Same manifest with addresses "t$Time$"; the handler maps each requested time back to a
    // numbered file.
    serve(u"/dash/time.mpd"_s, QByteArray(dash).replace("$Number%05d$", "t$Time$"));
    QXmlStreamReader xml(dash);
    QString rep;
    qint64 t = 0;
    int number = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        // Each Representation restarts the count at time 0 and number 1, and its ids form the
        // "chunk-stream<id>-" prefix the handler matches.
        if (xml.name() == u"Representation"_s) {
            rep = u"chunk-stream"_s + a.value(u"id"_s) + u'-';
            t = 0;
            number = 1;
        } else if (xml.name() == u"S"_s) {
            if (a.hasAttribute(u"t"_s))
                t = a.value(u"t"_s).toLongLong();
            for (int k = 0; k <= a.value(u"r"_s).toInt(); ++k) {
                m_timeNumbers.insert(rep + QString::number(t),
                                     u"%1"_s.arg(number++, 5, 10, QChar(u'0')));
                t += a.value(u"d"_s).toLongLong();
            }
        }
    }
    // Fewer than twelve entries would mean the walk missed the timelines.
    QVERIFY(m_timeNumbers.size() >= 12);
    // Two periods: the stream twice.
    const qsizetype from = dash.indexOf("<Period");
    const qsizetype to = dash.indexOf("</Period>") + 9;
    QVERIFY(from > 0 && to > from);
    QString period = QString::fromUtf8(dash.mid(from, to - from));
    // Each copy gets a 6 s duration instead of a start, so the two periods follow one another.
    period.replace(QRegularExpression(u"start=\"[^\"]*\""_s), u"duration=\"PT6S\""_s);
    QString two = QString::fromUtf8(dash);
    // The first period is replaced by itself followed by a copy whose id becomes 1.
    two.replace(from, to - from, period + QString(period).replace(u"id=\"0\""_s, u"id=\"1\""_s));
    // The total is doubled to match the two 6 s periods.
    two.replace(QRegularExpression(u"mediaPresentationDuration=\"[^\"]*\""_s),
                u"mediaPresentationDuration=\"PT12S\""_s);
    serve(u"/dash/two.mpd"_s, two.toUtf8());

    // HLS with an advert stitched in front.
    const QByteArray advert = readFile(source(u"advert/index.m3u8"_s));
    const QByteArray v0 = readFile(source(u"hls/v0/index.m3u8"_s));
    // The advert playlist without its end tag, with every "seg" made absolute under /advert/ so it
    // resolves from /hls/.
    QByteArray joined = advert.left(advert.indexOf("#EXT-X-ENDLIST"));
    joined.replace("seg", "/advert/seg");
    // v0 from its first #EXTINF onwards drops its header, and a discontinuity before it marks
    // where the stream starts.
    joined +=
        "#EXT-X-DISCONTINUITY\n" + v0.mid(v0.indexOf("#EXTINF")).replace("seg", "/hls/v0/seg");
    serve(u"/hls/break.m3u8"_s, joined);

    // Streams that go wrong.
    const auto variant = [&](const QString &target, const QByteArray &from, const QByteArray &to) {
        // Copying v0 first keeps it intact for the next variant, since QByteArray::replace changes
        // the array in place.
        QByteArray text = v0;
        serve(target, text.replace(from, to));
    };
    // Each variant swaps the second segment for a target set up below, or for one that has no
    // route.
    variant(u"/hls/v0/hole.m3u8"_s, "seg001.ts", "gone.ts");
    variant(u"/hls/v0/page.m3u8"_s, "seg001.ts", "page.ts");
    variant(u"/hls/v0/huge.m3u8"_s, "seg001.ts", "huge.ts");
    variant(u"/hls/v0/never.m3u8"_s, "seg001.ts", "never.ts");
    // An absolute address on the loopback interface.
    variant(u"/hls/v0/local.m3u8"_s, "seg001.ts", "http://127.0.0.1:9/secret.ts");
    variant(u"/hls/v0/redirect.m3u8"_s, "seg001.ts", "moved.ts");
    variant(u"/hls/v0/flaky.m3u8"_s, "seg001.ts", "flaky.ts");
    // Replacing the end tag with itself leaves v0 unchanged under another address.
    variant(u"/hls/v0/slow.m3u8"_s, "#EXT-X-ENDLIST", "#EXT-X-ENDLIST");
    QByteArray v1 = readFile(source(u"hls/v1/index.m3u8"_s));
    // The key is moved to a private-network host; the row in failsWithAReason expects that address
    // in the error.
    serve(u"/hls/v1/localkey.m3u8"_s, v1.replace("key.bin", "http://10.0.0.1/key.bin"));
    // An HTML page served with a segment's content type, so only the body can show it is not
    // media.
    serve(u"/hls/v0/page.ts"_s, "<html><body>Sorry</body></html>", "video/mp2t");
    m_server.route(Host, u"/hls/v0/moved.ts"_s,
                   FixtureResponse::redirect("http://localhost:9/x.ts"));
    // MPEG-TS null packets without end, as far as anyone can tell.
    QByteArray null(188, '\xff');
    null[0] = 0x47;
    null[1] = 0x1f;
    null[2] = char(0xff);
    null[3] = 0x10;
    FixtureResponse huge;
    huge.contentType = "video/mp2t";
    // About 60 MiB of packets (334651 × 188 bytes). With omitLength the answer carries no length,
    // so its size shows only while it is read.
    huge.body = null.repeated(60 * 1024 * 1024 / 188);
    huge.omitLength = true;
    m_server.route(Host, u"/hls/v0/huge.ts"_s, huge);
    FixtureResponse never;
    never.contentType = "video/mp2t";
    never.body = QByteArray(1000, 'x');
    // failsWithAReason saves this with a 1 s stall limit and expects the save to fail as stalled.
    never.dropAfter = 0;
    never.stall = true;
    m_server.route(Host, u"/hls/v0/never.ts"_s, never);
    QByteArray dashHole = dash;
    // "h" and "p" are put before the number in each address; the handler answers these prefixes
    // below.
    serve(u"/dash/hole.mpd"_s, dashHole.replace("$Number%05d$", "h$Number%05d$"));
    QByteArray dashPage = dash;
    serve(u"/dash/page.mpd"_s, dashPage.replace("$Number%05d$", "p$Number%05d$"));

    const QByteArray seg001 = readFile(source(u"hls/v0/seg001.ts"_s));
    // Answers whatever the fixed routes leave; anything it does not take returns its status-0
    // default. The lambda captures this, so it reads the member state as it is at the time of each
    // request.
    m_server.setHandler([this, seg001, v0, dash](const RecordedRequest &r) {
        FixtureResponse out;
        out.status = 0;
        if (r.host != Host)
            return out;
        // The patterns are static so they are compiled once, not on every request.
        static const QRegularExpression time(u"^/dash/(chunk-stream\\d+-)t(\\d+)\\.m4s$"_s);
        static const QRegularExpression hole(u"^/dash/(chunk-stream\\d+-)([hp])(\\d+)\\.m4s$"_s);
        // $Time$ files: the times of each representation's timeline, as numbers.
        if (const auto m = time.match(r.target); m.hasMatch()) {
            // E.g. prefix "chunk-stream1-" with time "2" looks up "00002" and reads
            // dash/chunk-stream1-00002.m4s.
            const QString number = m_timeNumbers.value(m.captured(1) + m.captured(2));
            out.status = 200;
            out.contentType = "video/mp4";
            out.body = readFile(source(u"dash/"_s + m.captured(1) + number + u".m4s"_s));
            // An unknown time or a missing file becomes a 404 rather than an empty 200.
            if (number.isEmpty() || out.body.isEmpty())
                out = FixtureResponse::error(404);
            return out;
        }
        if (const auto m = hole.match(r.target); m.hasMatch()) {
            // Number 1 is served from the real file with the digits as given, e.g. "h00001" reads
            // chunk-stream0-00001.m4s. From 2 on, "h" gives a 404 and "p" gives an HTML body
            // labelled video/mp4.
            const int number = m.captured(3).toInt();
            if (number >= 2) {
                if (m.captured(2) == "h"_L1)
                    return FixtureResponse::error(404);
                out.status = 200;
                out.contentType = "video/mp4";
                out.body = "<html>not here</html>";
                return out;
            }
            out.status = 200;
            out.contentType = "video/mp4";
            out.body = readFile(source(u"dash/"_s + m.captured(1) + m.captured(3) + u".m4s"_s));
            return out;
        }
        if (r.target == "/hls/v0/flaky.ts"_L1) {
            // Post-decrement: with a count of 2 the first two requests get 503 and the third gets
            // seg001. After that the count goes negative and every answer succeeds.
            if (m_failures[r.target]-- > 0)
                return FixtureResponse::error(503);
            out.status = 200;
            out.contentType = "video/mp2t";
            out.body = seg001;
            return out;
        }
        if (r.target.startsWith("/slow/"_L1)) {
            // The stream again, each answer late: time to stop it halfway.
            const QString file = r.target.sliced(6);
            out.status = 200;
            // 400 ms on every answer lets stopAndContinue and cancelRemovesEverything act while
            // pieces are still missing.
            out.delayMs = 400;
            out.contentType = FixtureFolder::contentType(file);
            out.body = readFile(source(u"hls/v0/"_s + file));
            return out;
        }
        if (r.target == "/dash/live.mpd"_L1) {
            // Live since 6 s before the first request, each 6 s a period; ended at 13 s.
            const double now = double(m_server.msecsSinceStart()) / 1000.0;
            if (m_liveStart < 0)
                m_liveStart = now;
            out.status = 200;
            out.contentType = "application/dash+xml";
            out.body = StreamMedia::liveDash(dash, 6 + now - m_liveStart, 13);
            return out;
        }
        if (r.target == "/live/index.m3u8"_L1 || r.target == "/live/gone.m3u8"_L1) {
            // An endless playlist: a window of four segments that moves on each second,
            // cycling through the test stream's three with a break at each wrap. The one
            // "gone" is taken down after 6 s, as a live stream most often ends.
            const double now = double(m_server.msecsSinceStart()) / 1000.0;
            if (m_liveStart < 0)
                m_liveStart = now;
            // After 6 s the "gone" playlist answers 404, which the recording test expects to end
            // in a warning, not a failure.
            if (r.target.endsWith("gone.m3u8"_L1) && now - m_liveStart > 6)
                return FixtureResponse::error(404);
            // The window holds sequences last-3 to last. At 0 s it lists 0–3 (seg000, seg001,
            // seg002, seg000, with a break before 3); at 1 s it lists 1–4.
            const qint64 last = 3 + qint64(now - m_liveStart);
            QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(last - 3) + '\n';
            for (qint64 s = last - 3; s <= last; ++s) {
                // A break goes before each multiple of 3 except when that segment opens the
                // window, so a window never starts with one.
                if (s % 3 == 0 && s > last - 3)
                    text += "#EXT-X-DISCONTINUITY\n";
                // s % 3 picks seg000 to seg002 in turn.
                text += "#EXTINF:2.0,\n/hls/v0/seg00" + QByteArray::number(s % 3) + ".ts\n";
            }
            out.status = 200;
            out.contentType = "application/vnd.apple.mpegurl";
            out.body = text;
            return out;
        }
        return out;
    });
}

// Fresh state per test: the live clock, the read size, a new empty folder, and a cleared request
// log so request counts cover only this test.
void TestStreamSave::init()
{
    m_liveStart = -1;
    m_piecesPerRead = 0;
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server.clearRequests();
}

// Runs one whole save into the test's folder. The page title "Stream" is what names the output
// file. during() is called right after save() starts and before the wait, so it may block, stop or
// cancel the download itself.
Saved TestStreamSave::save(const QString &target, int stallSeconds, int concurrent,
                           const std::function<void(Download *)> &during)
{
    MediaSaver saver(m_dir->path());
    saver.setStallSeconds(stallSeconds);
    SavePolicy policy;
    policy.concurrentFragments = concurrent;
    // Otherwise the saver keeps its own piecesPerRead.
    if (m_piecesPerRead > 0)
        policy.piecesPerRead = m_piecesPerRead;
    saver.setPolicy(policy);
    MediaRequest request;
    request.kind = MediaRequest::Kind::Stream;
    request.url = media(target);
    request.pageUrl = Page;
    request.referrer = Page;
    request.pageTitle = u"Stream"_s;
    // breaksPlayStraightThrough checks that these two tags reach the saved file.
    request.tags = {{u"title"_s, request.pageTitle}, {u"comment"_s, Page.toString()}};
    Download *d = saver.save(request);
    if (during)
        during(d);
    // The 60 s wait ends early once the state leaves Running; a timeout only warns, so the state
    // checks in the caller report the failure.
    if (!QTest::qWaitFor([d] { return d->state() != Download::State::Running; }, 60000))
        qWarning("the save did not end within 60 s");
    // Taken before stopping, so a save that timed out still reports Running to the caller.
    Saved out{d->state(), d->errorText(), d->path(), d->partPath(), d->warningText()};
    if (d->state() == Download::State::Running)
        d->stop();
    return out;
}

void TestStreamSave::plansShapes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const QString hls = u"http://h.example/v/index.m3u8"_s;
    const QString dash = u"http://h.example/d/manifest.mpd"_s;
    // The init range 700@0 gives "@0+700". The next segment gives "@700+1000". The bare 500
    // continues at 1700 because the address repeats. Durations 2 and 1.5 give 3.5.
    QTest::newRow("hls: init, byte ranges following on")
        << QByteArray("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"700@0\"\n"
                      "#EXTINF:2,\n#EXT-X-BYTERANGE:1000@700\nall.mp4\n"
                      "#EXTINF:1.5,\n#EXT-X-BYTERANGE:500\nall.mp4\n#EXT-X-ENDLIST\n")
        << hls
        << u"I0.0 /v/init.mp4@0+700; M0.0 /v/all.mp4@700+1000 0+2; "
           u"M0.0 /v/all.mp4@1700+500 2+1.5 | 3.5"_s;
    // Without an IV the sequence number serves, 7 for a.ts; b.ts keeps the given 0x0A. Both use
    // the same key URI and show key0. After NONE, c.ts has no key.
    QTest::newRow("hls: keys by sequence and given IV, NONE ends them")
        << QByteArray("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n"
                      "#EXT-X-KEY:METHOD=AES-128,URI=\"/k\"\n#EXTINF:2,\na.ts\n"
                      "#EXT-X-KEY:METHOD=AES-128,URI=\"/k\",IV=0x0A\n#EXTINF:2,\nb.ts\n"
                      "#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\nc.ts\n#EXT-X-ENDLIST\n")
        << hls
        << u"M0.0 /v/a.ts 0+2 key0 00000000000000000000000000000007; "
           u"M0.0 /v/b.ts 2+2 key0 0000000000000000000000000000000a; M0.0 /v/c.ts 4+2 | 6"_s;
    // The break before the first segment leaves a.ts in run 0. The next break starts run 1, and
    // the new map starts run 2. With no end tag the plan is live.
    QTest::newRow("hls: discontinuity and a new init start runs")
        << QByteArray("#EXTM3U\n#EXT-X-DISCONTINUITY\n#EXTINF:2,\na.ts\n#EXT-X-DISCONTINUITY\n"
                      "#EXTINF:2,\nb.ts\n#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:2,\nc.m4s\n")
        << hls
        << u"M0.0 /v/a.ts 0+2; M0.1 /v/b.ts 2+2; I0.2 /v/i.mp4; M0.2 /v/c.m4s 4+2 | 6 live"_s;
    QTest::newRow("hls: SAMPLE-AES cannot be saved")
        << QByteArray("#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:2,\na.ts\n") << hls
        << u"error: the stream is encrypted with SAMPLE-AES, which cannot be saved"_s;
    // Unlike the first row, the bare length comes on an address not used before, so there is no
    // offset to continue from.
    QTest::newRow("hls: range without offset on a new address")
        << QByteArray("#EXTM3U\n#EXTINF:2,\n#EXT-X-BYTERANGE:5\na.ts\n") << hls
        << u"error: the playlist holds a byte range without its offset"_s;
    QTest::newRow("hls: file: segment")
        << QByteArray("#EXTM3U\n#EXTINF:2,\nfile:///etc/passwd\n") << hls
        << u"error: the manifest points at a file: address"_s;

    const QByteArray video = "<AdaptationSet contentType=\"video\">";
    // The BaseURLs join to /p/s/r/. With timescale 10, t=5 is 0.5 s and d=20 is 2 s; r=1 gives two
    // segments; S d=10 continues at 45 as 1 s. Numbers count from 3, and the time is padded to
    // "00005".
    QTest::newRow("dash: $Time$ with a timeline, r and %05d, BaseURL at every level")
        << mpd("<BaseURL>http://cdn.example/</BaseURL><Period><BaseURL>p/</BaseURL>" + video +
                   "<BaseURL>s/</BaseURL><SegmentTemplate timescale=\"10\" "
                   "initialization=\"$RepresentationID$/init.mp4\" "
                   "media=\"$RepresentationID$/$Time%05d$-$Number$.m4s\" startNumber=\"3\">"
                   "<SegmentTimeline><S t=\"5\" d=\"20\" r=\"1\"/><S d=\"10\"/></SegmentTimeline>"
                   "</SegmentTemplate><Representation id=\"hi\" "
                   "bandwidth=\"9\"><BaseURL>r/</BaseURL>"
                   "</Representation></AdaptationSet></Period>",
               "mediaPresentationDuration=\"PT5S\"")
        << dash
        << u"I0.0 /p/s/r/hi/init.mp4; M0.0 /p/s/r/hi/00005-3.m4s 0.5+2; "
           u"M0.0 /p/s/r/hi/00025-4.m4s 2.5+2; M0.0 /p/s/r/hi/00045-5.m4s 4.5+1 | 5"_s;
    // A duration of 2 at the default timescale gives 2 s segments, so 5 s gives three with a 1 s
    // last one. Audio at timescale 1000 repeats 2500 to the end, giving two on track 1.
    QTest::newRow("dash: $Number$ by duration, last segment short, r=-1 to the end")
        << mpd("<Period>" + video +
                   "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate duration=\"2\" "
                   "media=\"$Number$.m4s\"/></Representation></AdaptationSet>"
                   "<AdaptationSet contentType=\"audio\"><Representation id=\"a\" bandwidth=\"1\">"
                   "<SegmentTemplate timescale=\"1000\" media=\"a$Time$.m4s\"><SegmentTimeline>"
                   "<S t=\"0\" d=\"2500\" r=\"-1\"/></SegmentTimeline></SegmentTemplate>"
                   "</Representation></AdaptationSet></Period>",
               "mediaPresentationDuration=\"PT5S\"")
        << dash
        << u"M0.0 /d/1.m4s 0+2; M0.0 /d/2.m4s 2+2; M0.0 /d/3.m4s 4+1; "
           u"M1.0 /d/a0.m4s 0+2.5; M1.0 /d/a2500.m4s 2.5+2.5 | 5"_s;
    // The second period picks x (bandwidth 5) over y and starts at 4 s, after the first period's
    // PT4S, so the total is 4 + 2 = 6. mediaRange "100-199" prints as "@100+100".
    QTest::newRow("dash: two periods in order, the best of each, SegmentList with ranges")
        << mpd("<Period duration=\"PT4S\">" + video +
               "<Representation id=\"lo\" bandwidth=\"1\"><SegmentList duration=\"2\">"
               "<Initialization sourceURL=\"f.mp4\" range=\"0-99\"/>"
               "<SegmentURL media=\"f.mp4\" mediaRange=\"100-199\"/>"
               "<SegmentURL media=\"f.mp4\" mediaRange=\"200-299\"/></SegmentList>"
               "</Representation></AdaptationSet></Period><Period>" +
               video +
               "<Representation id=\"x\" bandwidth=\"5\"><SegmentList duration=\"2\">"
               "<SegmentURL media=\"g.m4s\"/></SegmentList></Representation>"
               "<Representation id=\"y\" bandwidth=\"1\"><SegmentList duration=\"2\">"
               "<SegmentURL media=\"h.m4s\"/></SegmentList></Representation>"
               "</AdaptationSet></Period>")
        << dash
        << u"I0.0 /d/f.mp4@0+100; M0.0 /d/f.mp4@100+100 0+2; M0.0 /d/f.mp4@200+100 2+2; "
           u"M0.1 /d/g.m4s 4+2 | 6"_s;
    // Without an Initialization element the init is everything before the index: 800 bytes. Range
    // 800–911 is 112 bytes. readsAnIndex shows how the index becomes media pieces.
    QTest::newRow("dash: SegmentBase waits for its index")
        << mpd("<Period>" + video +
               "<Representation id=\"v\" bandwidth=\"1\"><BaseURL>v.mp4"
               "</BaseURL><SegmentBase indexRange=\"800-911\"/></Representation>"
               "</AdaptationSet></Period>")
        << dash << u"I0.0 /d/v.mp4@0+800; X0.0 /d/v.mp4@800+112 | 6"_s;
    // Live rows are planned at 00:00:30.
    const QByteArray live = "availabilityStartTime=\"2026-01-01T00:00:00Z\" ";
    // Turns one of mpd()'s static manifests into a live one.
    const auto dynamic = [](QByteArray text) {
        return text.replace("type=\"static\"", "type=\"dynamic\"");
    };
    // One video representation of 2 s segments addressed by number from 1, so number n covers
    // (n-1)*2 to n*2 seconds.
    const QByteArray byNumber = "<Period start=\"PT0S\">" + video +
                                "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate "
                                "duration=\"2\" media=\"$Number$.m4s\"/></Representation>"
                                "</AdaptationSet></Period>";
    // At 30 s the row expects segment 14 (26–28 s) as the newest. The 8 s depth reaches back to 12
    // at 22 s, giving three pieces and 6 s.
    QTest::newRow("dash: live by the clock, as far back as the server keeps")
        << dynamic(mpd(byNumber, live + "timeShiftBufferDepth=\"PT8S\"")) << dash
        << u"M0.0 /d/12.m4s 22+2; M0.0 /d/13.m4s 24+2; M0.0 /d/14.m4s 26+2 | 6 live"_s;
    QTest::newRow("dash: live by the clock, no depth: the newest")
        << dynamic(mpd(byNumber, live)) << dash << u"M0.0 /d/14.m4s 26+2 | 2 live"_s;
    // A year of 2 s segments is about 15.8 million, far past the 100000 limit named in the
    // expected error.
    QTest::newRow("dash: live for 26 years, kept for one")
        << dynamic(mpd(byNumber, "availabilityStartTime=\"2000-01-01T00:00:00Z\" "
                                 "timeShiftBufferDepth=\"P1Y\""))
        << dash << u"error: the manifest lists more than 100000 segments"_s;
    QTest::newRow("dash: live without a start time")
        << dynamic(mpd(byNumber, "")) << dash
        << u"error: the live manifest gives no start time to count its segments from"_s;
    // A representation "x" with a timeline from 0 of 2 s segments repeated r more times, under a
    // prefix so the tracks' addresses differ.
    const auto timeline = [](const char *kind, const char *prefix, int repeat) -> QByteArray {
        return "<AdaptationSet contentType=\"" + QByteArray(kind) +
               "\"><Representation id=\"x\" bandwidth=\"1\"><SegmentTemplate media=\"" + prefix +
               "$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"2\" r=\"" +
               QByteArray::number(repeat) +
               "\"/></SegmentTimeline></SegmentTemplate></Representation></AdaptationSet>";
    };
    // Video stays track 0 and audio track 1 even though the newest period lists only audio. That
    // audio is run 1, starting at the period's 4 s.
    QTest::newRow("dash: live, the newest period lists sound before picture")
        << dynamic(mpd("<Period start=\"PT0S\">" + timeline("video", "v", 1) +
                           timeline("audio", "a", 1) + "</Period><Period start=\"PT4S\">" +
                           timeline("audio", "a", 0) + "</Period>",
                       live))
        << dash
        << u"M0.0 /d/v0.m4s 0+2; M0.0 /d/v2.m4s 2+2; M1.0 /d/a0.m4s 0+2; M1.0 /d/a2.m4s 2+2; "
           u"M1.1 /d/a0.m4s 4+2 | 6 live"_s;
    // The period starts at 21 s and repeats up to now (30 s): segments end at 23, 25, 27 and 29.
    // The next would end at 31, after now, so it is left out, giving 8 s.
    QTest::newRow("dash: live timeline repeating up to now, whole segments only")
        << dynamic(mpd("<Period start=\"PT21S\">" + video +
                           "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate "
                           "media=\"$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"2\" r=\"-1\"/>"
                           "</SegmentTimeline></SegmentTemplate></Representation>"
                           "</AdaptationSet></Period>",
                       live))
        << dash
        << u"M0.0 /d/0.m4s 21+2; M0.0 /d/2.m4s 23+2; M0.0 /d/4.m4s 25+2; M0.0 /d/6.m4s 27+2 "
           u"| 8 live"_s;
    QTest::newRow("dash: unknown template tag")
        << mpd("<Period>" + video +
               "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate "
               "duration=\"2\" "
               "media=\"$Whatever$.m4s\"/></Representation></AdaptationSet></Period>")
        << dash << u"error: the manifest holds a segment template that is not valid"_s;
    // No presentation duration and r=-1 leave the timeline nothing to stop at.
    QTest::newRow("dash: endless repeat without an end")
        << mpd("<Period>" + video +
                   "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate "
                   "media=\"$Time$.m4s\"><SegmentTimeline><S d=\"2\" r=\"-1\"/></SegmentTimeline>"
                   "</SegmentTemplate></Representation></AdaptationSet></Period>",
               "")
        << dash << u"error: the manifest's timeline repeats without an end"_s;
}

void TestStreamSave::plansShapes()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    const QUrl url(address);
    // .mpd addresses go to the DASH planner with "hi" and "a" and a clock fixed at 00:00:30 UTC,
    // which the live rows depend on; anything else is parsed as HLS.
    const StreamPlan plan =
        address.endsWith(u".mpd"_s)
            ? StreamPlanner::dash(text, url, u"hi"_s, u"a"_s,
                                  QDateTime(QDate(2026, 1, 1), QTime(0, 0, 30), Qt::UTC))
            : StreamPlanner::hls(text, url);
    QCOMPARE(describe(plan), expected);
}

void TestStreamSave::readsAnIndex()
{
    // A plan holding only the sidx as an index piece; expandIndex(0, …) turns piece 0 into media
    // pieces.
    const QByteArray file = readFile(source(u"single/video.mp4"_s));
    const QList<Box> list = boxes(file);
    QVERIFY(list.size() > 4 && list[2].type == "sidx");
    const qint64 end = list[2].offset + list[2].size;
    StreamPlan plan;
    StreamPiece index;
    index.kind = StreamPiece::Kind::Index;
    index.url = QUrl(u"http://h.example/v.mp4"_s);
    index.offset = list[2].offset;
    index.length = list[2].size;
    index.duration = 6;
    plan.pieces = {index};
    QVERIFY(plan.expandIndex(0, file.mid(index.offset, index.length)));
    // The segments cover the rest of the file exactly, each a moof box, and last its length.
    QCOMPARE(plan.pieces.size(), qsizetype(StreamMedia::Seconds));
    qint64 at = end;
    double seconds = 0;
    for (const StreamPiece &p : plan.pieces) {
        // Each piece must start where the previous one ended, from the end of the sidx, so no gap
        // or overlap passes.
        QCOMPARE(p.offset, at);
        QCOMPARE(file.mid(p.offset + 4, 4), QByteArray("moof"));
        at += p.length;
        seconds += p.duration;
    }
    // Up to the random access box at the end.
    QCOMPARE(list.last().type, QByteArray("mfra"));
    QCOMPARE(at, list.last().offset);
    QVERIFY(qAbs(seconds - StreamMedia::Seconds) < 0.05);

    QString error;
    // Forty bytes stop inside the box's entries; HTML is also refused, though the second error
    // text is not compared.
    QVERIFY(StreamPlanner::parseSidx(file.mid(index.offset, 40), end, &error).isEmpty());
    QCOMPARE(error, u"the stream's index cannot be read: the sidx box is cut short"_s);
    QVERIFY(StreamPlanner::parseSidx("<html></html>", end, &error).isEmpty());
}

void TestStreamSave::tellsMediaFromPages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("media");
    QTest::newRow("MPEG-TS") << u"hls/v0/seg000.ts"_s << true;
    QTest::newRow("fragmented MP4") << u"player/seg000.m4s"_s << true;
    QTest::newRow("init section") << u"player/init.mp4"_s << true;
    QTest::newRow("WebM") << u"progressive.webm"_s << true;
    QTest::newRow("playlist") << u"hls/v0/index.m3u8"_s << false;
    QTest::newRow("manifest") << u"dash/manifest.mpd"_s << false;
}

void TestStreamSave::tellsMediaFromPages()
{
    QFETCH(QString, file);
    QFETCH(bool, media);
    const QByteArray bytes = readFile(source(file));
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(looksLikeMedia(bytes), media);
    // Whatever the row, an HTML page and a block of zeros must not pass as media.
    QVERIFY(!looksLikeMedia("<!DOCTYPE html><html>"));
    QVERIFY(!looksLikeMedia(QByteArray(1000, '\0')));
}

void TestStreamSave::decryptsAes()
{
    const QByteArray encrypted = readFile(source(u"hls/v1/seg001.ts"_s));
    QByteArray iv(16, '\0');
    // The IV is the 16-byte big-endian sequence number, here 1.
    iv[15] = 1; // the segment's sequence number
    QByteArray clear;
    QVERIFY(decryptAes128(encrypted, StreamMedia::aesKey(), iv, &clear));
    QVERIFY(looksLikeMedia(clear));
    // A TS made clear must consist of whole 188-byte packets.
    QCOMPARE(clear.size() % 188, 0);
    QByteArray wrongKey = StreamMedia::aesKey();
    wrongKey[0] = char(wrongKey[0] ^ 1);
    QByteArray garbage;
    // A wrong key may fail on its padding or decrypt to noise; both count as a failure.
    QVERIFY(!decryptAes128(encrypted, wrongKey, iv, &garbage) || !looksLikeMedia(garbage));
    // 100 bytes is not a whole number of 16-byte AES blocks, so decryption must fail.
    QVERIFY(!decryptAes128(encrypted.left(100), StreamMedia::aesKey(), iv, &garbage));
}

void TestStreamSave::savesTheSourcePackets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("videoSource");
    QTest::addColumn<QString>("audioSource");
    QTest::addColumn<int>("piecesPerRead"); // 0: the saver's own

    // A leading "~" on the audio source marks a row whose audio is compared by packet contents
    // only; a "#n" suffix is passed on to the comparison as given.
    QTest::newRow("hls master: the best variant")
        << u"/hls/master.m3u8"_s << u"hls/v2/index.m3u8"_s << u"hls/v2/index.m3u8"_s << 0;
    QTest::newRow("hls AES-128") << u"/hls/v1/index.m3u8"_s << u"hls/v1/index.m3u8"_s
                                 << u"hls/v1/index.m3u8"_s << 0;
    QTest::newRow("hls separate audio")
        << u"/hls/alt/master.m3u8"_s << u"hls/alt/video/index.m3u8"_s
        << u"~hls/alt/audio/index.m3u8"_s << 0;
    QTest::newRow("hls byte ranges") << u"/hls/single/index.m3u8"_s << u"hls/single/index.m3u8"_s
                                     << u"hls/single/index.m3u8"_s << 0;
    QTest::newRow("dash timeline $Number$")
        << u"/dash/manifest.mpd"_s << u"dash/manifest.mpd#1"_s << u"dash/manifest.mpd#3"_s << 0;
    QTest::newRow("dash timeline $Time$")
        << u"/dash/time.mpd"_s << u"dash/manifest.mpd#1"_s << u"dash/manifest.mpd#3"_s << 0;
    QTest::newRow("dash SegmentBase")
        << u"/single/manifest.mpd"_s << u"progressive.mp4"_s << u"progressive.mp4"_s << 0;
    // Read afresh every piece or two, the times run on exactly.
    QTest::newRow("dash read in stretches")
        << u"/dash/manifest.mpd"_s << u"dash/manifest.mpd#1"_s << u"dash/manifest.mpd#3"_s << 1;
    QTest::newRow("hls fragmented MP4 read in stretches")
        << u"/player/index.m3u8"_s << u"player/index.m3u8"_s << u"player/index.m3u8"_s << 2;
}

void TestStreamSave::savesTheSourcePackets()
{
    QFETCH(QString, target);
    QFETCH(QString, videoSource);
    QFETCH(QString, audioSource);
    QFETCH(int, piecesPerRead);
    // The last two rows read the manifest afresh every one or two pieces; the others leave the
    // saver's own value.
    m_piecesPerRead = piecesPerRead;
    const Saved s = save(target);
    QVERIFY2(s.state == Download::State::Finished, qPrintable(s.error));
    // The name comes from the request's page title.
    QCOMPARE(QFileInfo(s.path).fileName(), u"Stream.mp4"_s);
    if (!audioSource.startsWith(u'~')) {
        QCOMPARE(compareWithSources(s.path, m_media, videoSource, audioSource), QString());
    } else {
        // An audio-only MPEG-TS gives its first two packets one time; the file gives each its
        // own. The packets themselves must be the same.
        QCOMPARE(compareWithSources(s.path, m_media, videoSource, videoSource).section(u':', 0, 0),
                 u"audio"_s);
        // Compared one packet at a time: the same MD5, with times within 21334 µs.
        const TrackDigest saved = digestTrack(s.path, false);
        const TrackDigest from = digestTrack(u"file:"_s + source(audioSource.sliced(1)), false);
        QCOMPARE(saved.packets.size(), from.packets.size());
        for (qsizetype i = 0; i < saved.packets.size(); ++i) {
            QCOMPARE(saved.packets[i].md5, from.packets[i].md5);
            QVERIFY(qAbs(saved.packets[i].ptsUs - from.packets[i].ptsUs) <= 21334);
        }
    }
    // Nothing of the work is left beside the file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{u"Stream.mp4"_s});
    // Every playlist and manifest is fetched once.
    for (const RecordedRequest &r : m_server.requests())
        if (r.target.endsWith(u".m3u8"_s) || r.target.endsWith(u".mpd"_s))
            QCOMPARE(m_server.requestsTo(Host, r.target).size(), qsizetype(1));
}

void TestStreamSave::breaksPlayStraightThrough_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QStringList>("sources");  // video packets come from these, in order
    QTest::addColumn<QList<double>>("starts"); // where each begins in the file, seconds

    // The advert plays first, then v0, shifted by the advert's length.
    QTest::newRow("hls discontinuity")
        << u"/hls/break.m3u8"_s << double(StreamMedia::AdvertSeconds + StreamMedia::Seconds)
        << QStringList{u"advert/index.m3u8"_s, u"hls/v0/index.m3u8"_s}
        << QList<double>{0, StreamMedia::AdvertSeconds};
    QTest::newRow("dash two periods")
        << u"/dash/two.mpd"_s << double(2 * StreamMedia::Seconds)
        << QStringList{u"dash/manifest.mpd#1"_s, u"dash/manifest.mpd#1"_s}
        << QList<double>{0, StreamMedia::Seconds};
    // The handler's live manifest adds a 6 s period as time passes and ends at 13 s, giving three
    // periods.
    QTest::newRow("dash live: periods added, then ended by the server")
        << u"/dash/live.mpd"_s << double(3 * StreamMedia::Seconds)
        << QStringList{u"dash/manifest.mpd#1"_s, u"dash/manifest.mpd#1"_s, u"dash/manifest.mpd#1"_s}
        << QList<double>{0, StreamMedia::Seconds, 2 * StreamMedia::Seconds};
}

void TestStreamSave::breaksPlayStraightThrough()
{
    QFETCH(QString, target);
    QFETCH(double, seconds);
    QFETCH(QStringList, sources);
    const Saved s = save(target);
    QVERIFY2(s.state == Download::State::Finished, qPrintable(s.error));
    const TrackDigest saved = digestTrack(s.path, true);
    QVERIFY2(saved.error.isEmpty(), qPrintable(saved.error));
    // The whole file's length must be within 0.2 s of the sum of its parts.
    QVERIFY2(qAbs(saved.duration - seconds) < 0.2, qPrintable(QString::number(saved.duration)));
    // Tagged as it was joined, not in a rewrite after.
    QCOMPARE(saved.tags.value(u"title"_s), u"Stream"_s);
    QCOMPARE(saved.tags.value(u"comment"_s), Page.toString());
    // The packets of the parts one after the other, and time only ever goes on.
    // Each part keeps its own times, moved to where it begins: a picture shown a moment
    // after its part starts is still shown that moment after.
    QFETCH(QList<double>, starts);
    QList<PacketDigest> expected;
    for (qsizetype k = 0; k < sources.size(); ++k) {
        const QString &where = sources[k];
        // The text after "#" selects what digestTrack reads from a manifest; a plain playlist has
        // none.
        TrackDigest part = digestTrack(u"file:"_s + source(where.section(u'#', 0, 0)), true,
                                       where.section(u'#', 1));
        QVERIFY2(part.error.isEmpty(), qPrintable(part.error));
        for (PacketDigest &p : part.packets)
            p.ptsUs += qint64(starts[k] * 1e6);
        expected += part.packets;
    }
    QCOMPARE(saved.packets.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(saved.packets[i].md5, expected[i].md5);
        // Every packet must match its source within 1 ms.
        QVERIFY2(qAbs(saved.packets[i].ptsUs - expected[i].ptsUs) <= 1000,
                 qPrintable(QString::number(i) + u": "_s + QString::number(saved.packets[i].ptsUs) +
                            u" us instead of "_s + QString::number(expected[i].ptsUs)));
    }
}

void TestStreamSave::failsWithAReason_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");

    QTest::newRow("hls 404") << u"/hls/v0/hole.m3u8"_s << u"404"_s;
    QTest::newRow("dash 404s end the plan") << u"/dash/hole.mpd"_s << u"404"_s;
    QTest::newRow("hls web page for a segment")
        << u"/hls/v0/page.m3u8"_s << u"a segment is not media"_s;
    QTest::newRow("dash web page for a segment")
        << u"/dash/page.mpd"_s << u"a segment is not media"_s;
    QTest::newRow("segment far larger than the stream")
        << u"/hls/v0/huge.m3u8"_s << u"a segment is far larger than the stream says"_s;
    QTest::newRow("segment never answers")
        << u"/hls/v0/never.m3u8"_s << u"stalled: no data for 1 s"_s;
    QTest::newRow("segment on a local address") << u"/hls/v0/local.m3u8"_s << u"127.0.0.1"_s;
    QTest::newRow("key on a private address") << u"/hls/v1/localkey.m3u8"_s << u"10.0.0.1"_s;
    QTest::newRow("redirect to localhost") << u"/hls/v0/redirect.m3u8"_s << u"localhost"_s;
}

void TestStreamSave::failsWithAReason()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    // A 1 s stall limit makes the "never" row fail within a second instead of ten.
    const Saved s = save(target, 1);
    QCOMPARE(s.state, Download::State::Failed);
    QVERIFY2(s.error.contains(reason), qPrintable(s.error));
    // Neither container's output may be left behind after a failure.
    QVERIFY(!QFile::exists(m_dir->path() + u"/Stream.mp4"_s));
    QVERIFY(!QFile::exists(m_dir->path() + u"/Stream.mkv"_s));
    // A plan that stops answering stops: the failed piece ends every request after it. At
    // most four are in flight, each tried four times, beside the few that came.
    qsizetype segments = 0;
    for (const RecordedRequest &r : m_server.requests())
        segments += r.target.endsWith(u".m4s"_s) || r.target.endsWith(u".ts"_s);
    // 4 in flight × 4 tries, plus 8 for those that arrived: at most 24 segment requests.
    QVERIFY2(segments <= 4 * 4 + 8, qPrintable(QString::number(segments)));
}

void TestStreamSave::retriesAFailingSegment()
{
    // Two 503s and then the segment: the save must retry past both.
    m_failures[u"/hls/v0/flaky.ts"_s] = 2;
    const Saved s = save(u"/hls/v0/flaky.m3u8"_s);
    QVERIFY2(s.state == Download::State::Finished, qPrintable(s.error));
    // Exactly three requests: two failures and one success, with no extra fetch after it worked.
    QCOMPARE(m_server.requestsTo(Host, u"/hls/v0/flaky.ts"_s).size(), qsizetype(3));
    QCOMPARE(compareWithSources(s.path, m_media, u"hls/v0/index.m3u8"_s, u"hls/v0/index.m3u8"_s),
             QString());
}

void TestStreamSave::fetchesSeveralAtOnce()
{
    QByteArray main = readFile(source(u"main/index.m3u8"_s));
    QByteArray slow = main;
    // Every segment address is moved under /slowmain/, where the loop below routes each file with
    // a 300 ms delay.
    slow.replace("seg", "/slowmain/seg");
    serve(u"/slowmain/index.m3u8"_s, slow);
    const QFileInfoList files = QDir(source(u"main"_s)).entryInfoList({u"*.ts"_s});
    for (const QFileInfo &f : files) {
        FixtureResponse r;
        r.contentType = "video/mp2t";
        r.body = readFile(f.filePath());
        r.delayMs = 300;
        m_server.route(Host, u"/slowmain/"_s + f.fileName(), r);
    }
    QElapsedTimer clock;
    clock.start();
    const Saved s = save(u"/slowmain/index.m3u8"_s, 10, 4);
    QVERIFY2(s.state == Download::State::Finished, qPrintable(s.error));
    // Ten segments at 300 ms each: one at a time would take 3 s.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    // Never more than four at once.
    QList<qint64> starts;
    for (const RecordedRequest &r : m_server.requestsTo(Host, u"/slowmain/seg"_s))
        starts.append(r.msecsSinceStart);
    QCOMPARE(starts.size(), qsizetype(files.size()));
    // With 300 ms answers and four slots, request i can start only after one of the four before it
    // ended, so it must start at least 250 ms after request i-4.
    for (qsizetype i = 4; i < starts.size(); ++i)
        QVERIFY2(starts[i] - starts[i - 4] >= 250, qPrintable(QString::number(i)));
}

void TestStreamSave::stopAndContinue()
{
    QByteArray v0 = readFile(source(u"hls/v0/index.m3u8"_s));
    serve(u"/slow/index.m3u8"_s, v0);
    const auto stopSoon = [](Download *d) {
        // Stops once 2 s are done, which with one request at a time and 400 ms answers leaves some
        // of the three segments unfetched.
        QVERIFY(QTest::qWaitFor([d] { return d->secondsDone() >= 2; }, 10000));
        d->stop();
    };
    const Saved first = save(u"/slow/index.m3u8"_s, 10, 1, stopSoon);
    QCOMPARE(first.state, Download::State::Stopped);
    QVERIFY(QFile::exists(first.part));
    QVERIFY(QFile::exists(StreamRecord::pathFor(first.part)));
    const StreamRecord record = StreamRecord::read(StreamRecord::pathFor(first.part));
    QVERIFY(!record.done.isEmpty());
    // One or two of the three segments are recorded as done.
    QVERIFY(record.done.size() < 3);
    m_server.clearRequests();

    const Saved second = save(u"/slow/index.m3u8"_s);
    QVERIFY2(second.state == Download::State::Finished, qPrintable(second.error));
    QCOMPARE(QFileInfo(second.path).fileName(), u"Stream.mp4"_s);
    // Only what was missing was fetched.
    QCOMPARE(m_server.requestsTo(Host, u"/slow/seg"_s).size(), qsizetype(3 - record.done.size()));
    QCOMPARE(
        compareWithSources(second.path, m_media, u"hls/v0/index.m3u8"_s, u"hls/v0/index.m3u8"_s),
        QString());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{u"Stream.mp4"_s});
}

void TestStreamSave::continuesAfterAKill()
{
    // What a killed save leaves: a ".part" with the first segment and its record, no owner.
    const QString part = m_dir->path() + u"/Stream.mp4.part"_s;
    const QByteArray seg0 = readFile(source(u"hls/v0/seg000.ts"_s));
    QFile f(part);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The trailing "cut sh" is bytes beyond what the record says was written.
    f.write(seg0 + "cut sh");
    f.close();
    const StreamPlan plan = StreamPlanner::hls(readFile(source(u"hls/v0/index.m3u8"_s)),
                                               media(u"/hls/v0/index.m3u8"_s));
    QFile r(StreamRecord::pathFor(part));
    QVERIFY(r.open(QIODevice::WriteOnly));
    // The record has a header, page, title, plan fingerprint, a done line for piece 0 covering its
    // full length, and an unfinished "done 1 " line. The test expects that line and the stray
    // bytes to be disregarded.
    r.write("reelcatch stream 1\npage " + Page.toEncoded() + "\ntitle Stream\nplan " +
            plan.fingerprint() + "\ndone 0 0 " + QByteArray::number(seg0.size()) + "\ndone 1 ");
    r.close();

    const Saved s = save(u"/hls/v0/index.m3u8"_s);
    QVERIFY2(s.state == Download::State::Finished, qPrintable(s.error));
    QCOMPARE(s.path, m_dir->path() + u"/Stream.mp4"_s);
    // seg000 is trusted from the part file and never requested; seg001 is fetched once.
    QCOMPARE(m_server.requestsTo(Host, u"/hls/v0/seg000.ts"_s).size(), qsizetype(0));
    QCOMPARE(m_server.requestsTo(Host, u"/hls/v0/seg001.ts"_s).size(), qsizetype(1));
    QCOMPARE(compareWithSources(s.path, m_media, u"hls/v0/index.m3u8"_s, u"hls/v0/index.m3u8"_s),
             QString());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{u"Stream.mp4"_s});
}

void TestStreamSave::cancelRemovesEverything()
{
    QByteArray v0 = readFile(source(u"hls/v0/index.m3u8"_s));
    serve(u"/slow/index.m3u8"_s, v0);
    const Saved s = save(u"/slow/index.m3u8"_s, 10, 1, [](Download *d) {
        QVERIFY(QTest::qWaitFor([d] { return d->secondsDone() >= 2; }, 10000));
        // Cancel where stopAndContinue stops; the folder must then be empty, with no part file or
        // record.
        d->cancel();
    });
    QCOMPARE(s.state, Download::State::Cancelled);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

void TestStreamSave::recordsALiveStream_data()
{
    QTest::addColumn<QString>("target");
    // When false, the stream runs until during() stops it after 10 s.
    QTest::addColumn<bool>("endsItself"); // else stopped after 10 s
    QTest::addColumn<double>("fewest");   // seconds in the file
    QTest::addColumn<double>("most");
    QTest::addColumn<QString>("warning");
    // Four segments listed at the start, about one more each second.
    QTest::newRow("hls, picture and sound in one")
        << u"/live/index.m3u8"_s << false << 14.0 << 32.0 << QString();
    // Six seconds in, ended seven seconds later: three periods of six.
    QTest::newRow("dash, sound apart") << u"/dash/live.mpd"_s << true << 17.5 << 18.5 << QString();
    // What was recorded until the playlist was taken down is kept, and why it ends is said.
    QTest::newRow("hls, taken down after 6 s")
        << u"/live/gone.m3u8"_s << true << 14.0 << 22.0
        << u"the live stream stopped answering, so the recording ends there (the manifest: "
           "Server error: 404"_s;
}

// during() waits for the part file to pass 200000 bytes, then digests a copy to show a file still
// being written already plays. It then waits up to 10 s for an end of the stream's own and stops
// the save otherwise.
void TestStreamSave::recordsALiveStream()
{
    QFETCH(QString, target);
    QFETCH(bool, endsItself);
    QElapsedTimer clock;
    TrackDigest meanwhile;
    const Saved s = save(target, 10, 4, [&](Download *d) {
        clock.start();
        // What is being written plays, picture and sound, while it is recorded.
        const QString part = d->partPath();
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(part).size() > 200000; }, 10000));
        const QString copy = m_dir->filePath(u"meanwhile.mp4"_s);
        QVERIFY(QFile::copy(part, copy));
        meanwhile = digestTrack(copy, true);
        QFile::remove(copy);
        if (!QTest::qWaitFor([d] { return d->state() != Download::State::Running; }, 10000))
            d->stop();
    });
    QVERIFY2(meanwhile.error.isEmpty(), qPrintable(meanwhile.error));
    QCOMPARE(meanwhile.streams, 2);
    QVERIFY(meanwhile.packets.size() > 10);
    QVERIFY2(s.state == Download::State::Finished, qPrintable(s.error));
    // The clock starts inside during(), so a stopped recording must have run about 10 s.
    QVERIFY(endsItself || clock.elapsed() >= 9000);
    QFETCH(QString, warning);
    // A row with a warning needs only the start to match, since the rest of the text may vary; a
    // row without one allows no warning at all.
    QVERIFY2(warning.isEmpty() ? s.warning.isEmpty() : s.warning.startsWith(warning),
             qPrintable(s.warning));
    const TrackDigest saved = digestTrack(s.path, true);
    QVERIFY2(saved.error.isEmpty(), qPrintable(saved.error));
    QCOMPARE(saved.streams, 2);
    QFETCH(double, fewest);
    QFETCH(double, most);
    // Stopping a live recording still counts as Finished, and the length must fall within the
    // row's range.
    QVERIFY2(saved.duration >= fewest && saved.duration <= most,
             qPrintable(QString::number(saved.duration)));
    // Nothing of the work is left beside the file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QFileInfo(s.path).fileName()});
}

QTEST_GUILESS_MAIN(TestStreamSave)
#include "tst_streamsave.moc"
