// reelcatch-get end to end: the real program against the fixture server.
#include "fixturesites.h"
#include "modernsites.h"
#include "streammedia.h"
#include "waituntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Built with the sanitizers, the program leaves descriptor 2 to their reports, so the engine's
// own lines are not dropped there.
constexpr bool EngineLinesDropped = false;
#else
// In ordinary builds the program keeps descriptor 2 for its own prefixed lines only, so any line
// without the prefix is a failure that strayLines reports.
constexpr bool EngineLinesDropped = true;
#endif

// Every line the program writes to standard error starts with this, so tests build their expected
// messages from it and strayLines sorts lines by it.
const QString Prefix = u"reelcatch-get: "_s;

// A SOCKS5 proxy (no authentication, CONNECT only) that takes every connection to the
// fixture server, whatever host was asked for, as a real proxy would reach it.
class SocksRelay final : public QObject {
public:
    // target is the fixture server's port; every CONNECT is relayed there, whatever host and port
    // the client asked for, while the asked host name is still recorded.
    explicit SocksRelay(quint16 target)
        : m_target(target)
    {
        // One newConnection signal can stand for several waiting sockets, so the loop drains them
        // all; each client is then parsed by serve on every readyRead until its request is
        // complete.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                connect(client, &QTcpSocket::readyRead, this, [this, client] { serve(client); });
        });
    }
    // Listens on loopback with the port left to the system; url() and the test read the chosen
    // port back afterwards.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url() const
    {
        // Valid only after listen() has succeeded, since serverPort() is 0 before then.
        return u"socks5://127.0.0.1:"_s + QString::number(m_server.serverPort());
    }
    // Host names in the order the CONNECT requests arrived, with duplicates kept, so a test can
    // check that names and not addresses reached the proxy.
    QStringList hosts() const { return m_hosts; }

private:
    // Parses the client's bytes as they trickle in, returning early until a whole message is
    // buffered; leftover bytes stay in m_pending for the next readyRead.
    void serve(QTcpSocket *client)
    {
        // A reference into the hash entry for this client, created empty on first use, so partial
        // reads accumulate across calls.
        QByteArray &buf = m_pending[client];
        buf += client->readAll();
        // The property stays unset until the greeting has been answered, so a second call with
        // only part of the request does not read it as a greeting.
        if (client->property("greeted").isNull()) {
            // The greeting is two bytes followed by as many method bytes as its second byte says:
            // with one method it needs 3 bytes, and exactly those 3 are removed.
            if (buf.size() < 2 || buf.size() < 2 + quint8(buf[1]))
                return;
            // Only the greeting's own bytes are dropped, so a request sent in the same packet
            // stays in buf and is parsed just below.
            buf.remove(0, 2 + quint8(buf[1]));
            client->write(QByteArray("\x05\x00", 2));
            client->setProperty("greeted", true);
        }
        // CONNECT with a domain name: 05 01 00 03 len name port.
        if (buf.size() < 5 || buf.size() < 7 + quint8(buf[4]))
            return;
        // The length byte sits at offset 4; for "video.google.com" it is 16, so the request needs
        // 7 + 16 = 23 bytes: four header bytes, the length byte, the name and two port bytes.
        const int length = quint8(buf[4]);
        // The name is recorded as asked; the two port bytes after it are removed with the rest of
        // the request but never read.
        m_hosts.append(QString::fromLatin1(buf.mid(5, length)));
        // Whatever follows the request is data for the target and is kept in buf for forwarding.
        buf.remove(0, 7 + length);
        // Drops every connection from the client to the relay, above all the readyRead that calls
        // serve, so from here on its bytes are relayed and not parsed as SOCKS.
        client->disconnect(this);
        // Parented to the client, so the upstream socket is deleted along with the client.
        auto *upstream = new QTcpSocket(client);
        // rest is a copy of buf taken now; the copy must be made before m_pending.remove below,
        // which destroys the QByteArray that buf refers to.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest = buf] {
            // The success reply is only sent once the upstream connection exists, so the client
            // never writes into a relay with nowhere to go.
            client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            // Bytes that arrived together with the request are sent first, before any later reads,
            // which keeps the stream in order.
            upstream->write(rest);
            // Each relay lambda uses the receiving socket as its context, so it stops firing once
            // either socket is gone.
            connect(client, &QTcpSocket::readyRead, upstream,
                    [client, upstream] { upstream->write(client->readAll()); });
            connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
            // A close on either side closes the other, so the program sees the end of a response
            // the same way it would without the proxy.
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        });
        // The parse buffer is no longer needed once the request is consumed; later bytes go
        // straight through the readyRead relays.
        m_pending.remove(client);
        // Always the fixture server on loopback, which is how any requested host reaches the
        // fixture routes.
        upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }

    // Listens for program connections; its port goes into the socks5 URL given to the program.
    QTcpServer m_server;
    quint16 m_target;
    // Per-client bytes not yet parsed; an entry lives only from the first read until the CONNECT
    // request is complete.
    QHash<QTcpSocket *, QByteArray> m_pending;
    // Filled by serve, read by hosts().
    QStringList m_hosts;
};

} // namespace

// Each test runs the built command-line program as a child process against one fixture server that
// lives in this process; every test row gets a fresh output folder from init.
class TestCli final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void exitCodes_data();
    void exitCodes();
    void savesWithoutAnyDisplay();
    void outputFolder_data();
    void outputFolder();
    void severalAddresses();
    void batchFile_data();
    void batchFile();
    void existingFile_data();
    void existingFile();
    void printJson();
    void keepsSubtitlesTagsAndPicture_data();
    void keepsSubtitlesTagsAndPicture();
    void localServiceIsRefused();
    void maxFileSize_data();
    void maxFileSize();
    void liveRecordingEnds_data();
    void liveRecordingEnds();
    void helpAndVersion_data();
    void helpAndVersion();
    void verbosity_data();
    void verbosity();
    void invisibleCharactersAreShownEscaped();
    void progressInALogFile();
    void progressOnATerminal_data();
    void progressOnATerminal();
    void socksProxy();
    void alertFloodPrintsThreeLines_data();
    void alertFloodPrintsThreeLines();

private:
    // What run() collects once the process has ended: the exit code, standard output and standard
    // error, the latter two decoded as UTF-8.
    struct Run {
        // Stays -1 when the process crashed or had to be killed, which matches no exit code a row
        // expects.
        int exitCode = -1;
        QString out;
        QString err;
        // Lines on stderr without the program's prefix.
        QStringList strayLines() const;
    };
    // Per-run changes; the defaults run the command-line program with the system environment, no
    // input, stderr through a pipe, and the fixture proxy plus the test's folder.
    struct Setup {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QByteArray input;        // written to its standard input
        QString stderrFile;      // standard error goes here instead of a pipe
        // When false, run() passes args alone, for runs that bring their own proxy and folder or
        // start another program.
        bool defaultArgs = true; // the fixture proxy and the temporary folder
        QString program = QStringLiteral(REELCATCH_GET_PATH);
        // Called while the process runs, before run() waits for it to finish; used to act on a
        // running process, such as sending it a signal.
        std::function<void(QProcess &)> onStarted; // given the process once it runs
    };
    // Blocks until the process ends or 90 seconds pass, with the event loop running so the fixture
    // server keeps answering.
    Run run(const QStringList &args, const Setup &setup);
    Run run(const QStringList &args) { return run(args, Setup()); }
    // The path a file of that name has inside this test's output folder, in the form the program
    // prints it.
    QString path(const QString &name) const { return m_dir->path() + u'/' + name; }
    // Only regular files in the output folder's top level, sorted by name (QDir's default), so
    // expected lists are written in that order.
    QStringList files() const { return QDir(m_dir->path()).entryList(QDir::Files); }

    // Set up once in initTestCase and shared by every test; routes added later, as
    // localServiceIsRefused does, stay for the tests after it.
    FixtureServer m_server;
    // Replaced before each row by init, which deletes the previous folder and everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// In sanitizer builds stderr also carries engine and sanitizer lines, so it reports nothing there
// rather than failing on them.
QStringList TestCli::Run::strayLines() const
{
    // Returns an empty list so every "no stray lines" check passes in a sanitizer build.
    if (!EngineLinesDropped)
        return {};
    // Any non-empty line without the prefix counts as stray.
    QStringList stray;
    for (const QString &line : err.split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(Prefix))
            stray.append(line);
    // Empty when every line on stderr came from the program itself.
    return stray;
}

// Registers every route the tests use, once, before any test runs.
void TestCli::initTestCase()
{
    // The server must listen first, since the routes and the proxy URL given to the program depend
    // on it.
    QVERIFY(m_server.listen());
    FixtureSites::install(m_server);
    const QString media = QStringLiteral(REELCATCH_STREAM_MEDIA);
    // Builds the media files the modern-site routes serve; an empty string means success, anything
    // else is the reason shown on failure.
    const QString error = StreamMedia::make(media);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    ModernSites::install(m_server, media);
    ModernSites::installLive(m_server, media);
    // The stall flag makes this page never finish loading; the timeout rows wait on it until the
    // program gives up.
    FixtureResponse stalledPage = FixtureResponse::html("<html><body>never");
    stalledPage.stall = true;
    m_server.route(u"www.youtube.com"_s, u"/watch?v=stalls"_s, stalledPage);
    // Pages without a title, whose scripts reach the media below: saved as "video.flv".
    for (const char *id : {"drops", "gone", "html", "slow", "slowish"})
        m_server.route(u"www.youtube.com"_s, u"/watch?v="_s + QLatin1StringView(id),
                       FixtureResponse::html("<script>var a = \"video_id=" + QByteArray(id) +
                                             "&l=1&t=x&f=1\";</script>"));
    // 400000 bytes promised and the connection cut after 100000, which the program reports as
    // "Network connection lost" with code 5.
    FixtureResponse dropped = FixtureResponse::media(400000, 21, "video/x-flv");
    dropped.dropAfter = 100000;
    m_server.route(u"www.youtube.com"_s, u"/get_video?video_id=drops&t=x"_s, dropped);
    // The media address answers with a page instead of a file, which the program must refuse as
    // "led to a web page, not a file".
    m_server.route(u"www.youtube.com"_s, u"/get_video?video_id=html&t=x"_s,
                   FixtureResponse::html("<p>Please sign in</p>"));
    // 64 KiB every 400 ms: about six seconds for the whole file.
    FixtureResponse slow = FixtureResponse::media(15 * 65536, 22, "video/x-flv");
    // 15 × 65536 = 983040 bytes, shown as 960.0 KiB in the progress lines, and 15 chunks at 400 ms
    // take about six seconds.
    slow.chunkDelayMs = 400;
    m_server.route(u"www.youtube.com"_s, u"/get_video?video_id=slow&t=x"_s, slow);
    // Long enough to be drawn a few times on a terminal.
    slow = FixtureResponse::media(5 * 65536, 23, "video/x-flv");
    // 5 × 65536 = 327680 bytes, 320.0 KiB, in five chunks 300 ms apart: about a second and a half,
    // enough for a few redraws.
    slow.chunkDelayMs = 300;
    m_server.route(u"www.youtube.com"_s, u"/get_video?video_id=slowish&t=x"_s, slow);
}

// Runs before every row of every test, so no test sees files left by another.
void TestCli::init()
{
    // Replacing the pointer removes the previous folder together with its contents.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

TestCli::Run TestCli::run(const QStringList &args, const Setup &setup)
{
    // Each call has its own process object, so runs cannot affect each other.
    QProcess p;
    p.setProcessEnvironment(setup.env);
    // With a file set, stderr goes there and readAllStandardError later returns nothing.
    if (!setup.stderrFile.isEmpty())
        p.setStandardErrorFile(setup.stderrFile);
    // The spy is created before start so a very quick exit is not missed.
    QSignalSpy finished(&p, &QProcess::finished);
    // The defaults come before args, so an option in args given again, such as -o, overrides them,
    // since the last one counts.
    const QStringList defaults{u"--proxy"_s, m_server.proxyUrl(), u"--output"_s, m_dir->path()};
    p.start(setup.program, setup.defaultArgs ? defaults + args : args);
    // Input is written and the channel closed right away, so a program reading standard input sees
    // its end; with no input it sees an empty stream.
    p.write(setup.input);
    p.closeWriteChannel();
    // onStarted is only called for a process that actually started; while it waits, the fixture
    // server keeps serving through the event loop.
    if (setup.onStarted && p.waitForStarted())
        setup.onStarted(p);
    // The server lives in this process: wait in the event loop, not in waitForFinished.
    if (!finished.wait(90000)) {
        // A run that outlived 90 seconds is killed, which makes exitStatus a crash and so the exit
        // code -1.
        p.kill();
        p.waitForFinished();
    }
    // An abnormal exit is reported as -1 so it can never equal an expected code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// From the rows: 0 saved, 2 a bad command line or address, 3 an alert from the page, 4 no video
// found in time, 5 a page or media load failure.
void TestCli::exitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    // For rows with code 0 this is the file name expected in the folder; for the other rows it is
    // text expected on stderr.
    QTest::addColumn<QString>("saved"); // file name saved, or text expected on stderr
    const FixtureVideo yt = FixtureSites::video(u"youtube"_s);
    const FixtureVideo brk = FixtureSites::video(u"break"_s);
    const FixtureVideo avi = FixtureSites::video(u"google avi"_s);
    const FixtureVideo dm = FixtureSites::video(u"dailymotion"_s);
    QTest::newRow("saved, site found in the address")
        << QStringList{yt.pageUrl} << 0 << yt.fileName;
    QTest::newRow("saved, schemeless") << QStringList{brk.pageUrl.mid(7)} << 0 << brk.fileName;
    QTest::newRow("saved, site by name and format")
        << QStringList{u"--site"_s, u"google"_s, u"--format"_s, u"avi"_s, avi.pageUrl} << 0
        << avi.fileName;
    // "-s5" gives the site by number with its value joined to the option.
    QTest::newRow("saved, short options")
        << QStringList{u"-s5"_s, u"-f"_s, u"flv"_s, dm.pageUrl} << 0 << dm.fileName;
    // An address of none of the five sites is looked at as any page is.
    QTest::newRow("no site matches: any page")
        << QStringList{ModernSites::page(u"og:video"_s).url} << 0 << u"Told by Open Graph.webm"_s;
    QTest::newRow("no site matches: a stream on any page")
        << QStringList{ModernSites::page(u"HLS master"_s).url} << 0 << u"Adaptive stream.mp4"_s;
    // The fixture server has no route for this host, so it answers 404 and the run fails with 5
    // rather than 4.
    QTest::newRow("no site matches, no page there")
        << QStringList{u"http://www.example.com/watch?v=1"_s} << 5
        << u"http://www.example.com/watch?v=1: The page could not be loaded: the server "
           "answered 404 Not Found"_s;
    // Loaded, scrolled through, let play, quiet: no person will come to a terminal, so it
    // ends there, long before its time.
    QTest::newRow("a page that needs a person")
        << QStringList{ModernSites::page(u"consent wall"_s).url} << 4
        << ModernSites::page(u"consent wall"_s).url +
               u": no video found on the page: it may need a person (a consent or "
               "age wall); try the window's Show page\n"_s;
    // Code 4: the page loads, but nothing on it is a video.
    QTest::newRow("a page with no video")
        << QStringList{u"http://video.example.org/watch/novideo"_s} << 4
        << u"no video found on the page: it may need a person"_s;
    QTest::newRow("--site any: a site's page looked at as any page")
        << QStringList{u"--site"_s, u"any"_s, yt.pageUrl} << 4
        << u"no video found on the page: it may need a person"_s;
    // A script that hangs the page is given up at the time given.
    QTest::newRow("--site any, a page that never loads")
        << QStringList{u"--site"_s, u"any"_s, u"-t"_s, u"3"_s,
                       u"http://www.youtube.com/watch?v=stalls"_s}
        << 4 << u"No video arrived in time"_s;
    QTest::newRow("--site 6 with a refused scheme")
        << QStringList{u"-s6"_s, u"ftp://video.example.org/watch/og"_s} << 2
        << u"only http and https"_s;
    QTest::newRow("any page in a format it lacks")
        << QStringList{u"-f"_s, u"flv"_s, ModernSites::page(u"og:video"_s).url} << 2
        << u"Any site offers no format flv"_s;
    QTest::newRow("address not of the chosen site")
        << QStringList{u"--site"_s, u"youtube"_s, brk.pageUrl} << 2
        << u"the address does not belong to YouTube; pick the site with --site"_s;
    QTest::newRow("javascript address")
        << QStringList{u"javascript:alert(1)//youtube.com/"_s} << 2 << u"only http and https"_s;
    QTest::newRow("file address") << QStringList{u"file:///etc/passwd#youtube.com/"_s} << 2
                                  << u"only http and https"_s;
    QTest::newRow("format the site lacks") << QStringList{u"--format"_s, u"avi"_s, yt.pageUrl} << 2
                                           << u"YouTube offers no format avi"_s;
    QTest::newRow("unknown site") << QStringList{u"--site"_s, u"7"_s, yt.pageUrl} << 2
                                  << u"unknown site '7'"_s;
    // Two lines are expected, each with the prefix: the parser's message, then the hint to run
    // --help.
    QTest::newRow("unknown option") << QStringList{u"--bogus"_s, yt.pageUrl} << 2
                                    << u"unrecognized option '--bogus'\n"_s + Prefix +
                                           u"try 'reelcatch-get --help' for more information"_s;
    // -t last with no value after it is reported by the option parser with code 2.
    QTest::newRow("option without its value")
        << QStringList{yt.pageUrl, u"-t"_s} << 2 << u"option requires an argument -- 't'"_s;
    QTest::newRow("no address") << QStringList{} << 2 << u"no address given"_s;
    // The page's alert is passed on as "the page says: …" with code 3.
    QTest::newRow("alert") << QStringList{u"http://www.youtube.com/watch?v=nomedia"_s} << 3
                           << u"the page says: No Flash video file has been found.[Maybe "
                              "filtering]"_s;
    QTest::newRow("page fills its script heap")
        << QStringList{QString::fromLatin1(FixtureSites::HeapBombPage)} << 5
        << u"The page used too much memory"_s;
    // The same stalled page as the --site any row, given up after 2 seconds.
    QTest::newRow("timeout") << QStringList{u"--timeout"_s, u"2"_s,
                                            u"http://www.youtube.com/watch?v=stalls"_s}
                             << 4 << u"No video arrived in time"_s;
    QTest::newRow("page answers 404")
        << QStringList{u"http://www.youtube.com/watch?v=missing"_s} << 5
        << u"http://www.youtube.com/watch?v=missing: The page could not be loaded: the server "
           "answered 404 Not Found"_s;
    QTest::newRow("connection dropped") << QStringList{u"http://www.youtube.com/watch?v=drops"_s}
                                        << 5 << u"Network connection lost"_s;
    QTest::newRow("media answers 404")
        << QStringList{u"http://www.youtube.com/watch?v=gone"_s} << 5
        << u"The video could not be loaded: Server error: 404 Not Found"_s;
    QTest::newRow("media is a web page") << QStringList{u"http://www.youtube.com/watch?v=html"_s}
                                         << 5 << u"led to a web page, not a file"_s;
}

// Runs one address or one bad command line and checks the exit code, stdout, stderr and what was
// left in the folder.
void TestCli::exitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, saved);
    const Run r = run(args);
    // Showing stderr on failure puts the program's own reason next to the wrong code.
    QVERIFY2(r.exitCode == code, qPrintable(r.err));
    QVERIFY2(r.strayLines().isEmpty(), qPrintable(r.err));
    // Written for a terminal: none of the engine's error-page markup.
    static const QRegularExpression markup(u"<[a-zA-Z/][^>]*>"_s);
    QVERIFY2(!r.err.contains(markup), qPrintable(r.err));
    // On success stdout holds exactly the saved path, and the folder holds exactly that one file.
    if (code == 0) {
        QCOMPARE(r.out.trimmed(), path(saved));
        QCOMPARE(files(), QStringList{saved});
        // Not a terminal: no live progress line, and no engine chatter either.
        QVERIFY(!r.err.contains(u'\r'));
        QVERIFY2(!r.err.contains(u"graphics"_s) && !r.err.contains(u"webenginecontext"_s),
                 qPrintable(r.err));
    } else {
        // The saved column holds the expected message in failure rows.
        QVERIFY2(r.err.contains(saved), qPrintable(r.err));
        // A failed run prints nothing on stdout, so scripts reading the paths see no path.
        QVERIFY(r.out.isEmpty());
        // Nothing under a final name; a transfer cut short keeps its ".part" to resume.
        for (const QString &file : files())
            QVERIFY2(file.endsWith(u".part"_s) || file.endsWith(u".part.resume"_s),
                     qPrintable(file));
    }
}

// The child gets none of the display variables, so the save must work headless; the saved bytes
// are compared with the fixture's.
void TestCli::savesWithoutAnyDisplay()
{
    Setup setup;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        setup.env.remove(QString::fromLatin1(name));
    const FixtureVideo v = FixtureSites::video(u"putfile"_s);
    const Run r = run({v.pageUrl}, setup);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QFile saved(r.out.trimmed());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == v.bytes());
}

// Each folder is relative to the test's temporary folder; "afile" is created by the test as a
// plain file.
void TestCli::outputFolder_data()
{
    QTest::addColumn<QString>("folder"); // under the temporary folder
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::newRow("new nested folder") << u"new/nested/folder"_s << 0 << QString();
    QTest::newRow("existing folder, trailing slash") << u"./"_s << 0 << QString();
    // A folder cannot be made under a regular file, which is a usage error with code 2.
    QTest::newRow("under a file") << u"afile/sub"_s << 2 << u"cannot create the output folder "_s;
}

void TestCli::outputFolder()
{
    QFETCH(QString, folder);
    QFETCH(int, code);
    QFETCH(QString, error);
    // The file exists before each row, so the "under a file" row can fail on it.
    QFile file(path(u"afile"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    // The last -o given counts, as with any option.
    const Run r = run({u"-o"_s, path(folder), v.pageUrl});
    QVERIFY2(r.exitCode == code, qPrintable(r.err));
    if (code == 0) {
        // The path is built here from the same folder string, so both rows compare the exact path
        // the program prints.
        const QString saved = QDir(path(folder)).absoluteFilePath(v.fileName);
        QCOMPARE(r.out.trimmed(), saved);
        QCOMPARE(QFileInfo(saved).size(), v.size);
    } else {
        // The message starts with the prefix, the reason, the folder path and ": ", followed by
        // the system's reason.
        QVERIFY2(r.err.startsWith(Prefix + error + path(folder) + u": "_s), qPrintable(r.err));
    }
}

// Five addresses in one run: two saved, then an alert, a 404 and a host with no page, then another
// saved.
void TestCli::severalAddresses()
{
    const FixtureVideo yt = FixtureSites::video(u"youtube"_s);
    const FixtureVideo brk = FixtureSites::video(u"break"_s);
    const QString alert = u"http://www.youtube.com/watch?v=nomedia"_s;
    const QString missing = u"http://www.youtube.com/watch?v=missing"_s;
    // Tried as any page, which is not there.
    const QString foreign = u"http://www.example.com/clip"_s;
    // Later addresses are still tried after failures, which is why the break video after three
    // failures is saved.
    const Run r = run({yt.pageUrl, alert, missing, foreign, brk.pageUrl});
    // The first failure's code: the alert's, though a 404 and a refusal follow.
    QVERIFY2(r.exitCode == 3, qPrintable(r.err));
    QVERIFY2(r.strayLines().isEmpty(), qPrintable(r.err));
    // Stdout lists only the saved paths, in address order.
    QCOMPARE(r.out, path(yt.fileName) + u'\n' + path(brk.fileName) + u'\n');
    QCOMPARE(files(), (QStringList{brk.fileName, yt.fileName}));
    QVERIFY2(r.err.contains(Prefix + alert + u": the page says: "_s), qPrintable(r.err));
    QVERIFY2(r.err.contains(Prefix + missing + u": The page could not be loaded"_s),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(Prefix + foreign + u": The page could not be loaded"_s),
             qPrintable(r.err));
    // The summary is the very last thing on stderr and counts all 5 addresses.
    QVERIFY2(r.err.endsWith(Prefix + u"summary: 2 saved, 3 failed (of 5 addresses)\n"_s),
             qPrintable(r.err));
}

// The same list is read once from a file and once from standard input.
void TestCli::batchFile_data()
{
    QTest::addColumn<bool>("fromStdin");
    QTest::newRow("file") << false;
    QTest::newRow("standard input") << true;
}

void TestCli::batchFile()
{
    QFETCH(bool, fromStdin);
    const FixtureVideo yt = FixtureSites::video(u"youtube"_s);
    const FixtureVideo put = FixtureSites::video(u"putfile"_s);
    const FixtureVideo dm = FixtureSites::video(u"dailymotion"_s);
    // The list has a comment line, a blank line, a CRLF ending, an indented comment holding the
    // YouTube address and an address padded with spaces; only putfile and dailymotion are read
    // from it.
    const QByteArray list = "# saved by the nightly job\n\n" + put.pageUrl.toUtf8() + "\r\n   # " +
                            yt.pageUrl.toUtf8() + "\n  " + dm.pageUrl.toUtf8() + "  \n";
    Setup setup;
    // "-" makes the program read the list from standard input.
    QString source = u"-"_s;
    if (fromStdin) {
        setup.input = list;
    } else {
        // The list goes in a subfolder so files(), which lists only the top level, does not count
        // it.
        QVERIFY(QDir(m_dir->path()).mkdir(u"lists"_s));
        source = path(u"lists/list.txt"_s);
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(list);
        file.close();
    }
    // Addresses given as arguments come first.
    const Run r = run({u"-a"_s, source, yt.pageUrl}, setup);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{path(yt.fileName), path(put.fileName), path(dm.fileName)}));
    QVERIFY2(r.err.endsWith(Prefix + u"summary: 3 saved (of 3 addresses)\n"_s), qPrintable(r.err));

    // A missing list file fails before any address is tried, with code 2 and exactly one line on
    // stderr.
    const Run none = run({u"--batch-file"_s, path(u"absent.txt"_s)});
    QCOMPARE(none.exitCode, 2);
    QCOMPARE(none.err, Prefix + u"cannot read the batch file "_s + path(u"absent.txt"_s) +
                           u": No such file or directory\n"_s);
}

// A file with the video's name already exists before the run; the rows choose what happens to it.
void TestCli::existingFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");      // expected on stderr
    QTest::addColumn<bool>("replaced");        // the old file holds the video now
    QTest::addColumn<QString>("numberedName"); // where the video went instead, if anywhere
    const FixtureVideo yt = FixtureSites::video(u"youtube"_s);
    const QString numbered = u"Fixture YouTube video (1).flv"_s;
    // By default the old file is kept and the video goes to a new name ending " (1)".
    QTest::newRow("default: a numbered new name")
        << QStringList{} << yt.pageUrl << 0 << u"saving "_s << false << numbered;
    QTest::newRow("skip existing")
        << QStringList{u"-w"_s} << yt.pageUrl << 0 << u"already saved: "_s << false << QString();
    QTest::newRow("force overwrite") << QStringList{u"--force-overwrite"_s} << yt.pageUrl << 0
                                     << u"saving "_s << true << QString();
    // On the untitled "drops" page the name is "video.flv"; the transfer fails, and with
    // --force-overwrite the old file must still be untouched.
    QTest::newRow("force overwrite, download fails")
        << QStringList{u"--force-overwrite"_s} << u"http://www.youtube.com/watch?v=drops"_s << 5
        << u"Network connection lost"_s << false << QString();
}

void TestCli::existingFile()
{
    QFETCH(QStringList, args);
    QFETCH(QString, page);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(bool, replaced);
    QFETCH(QString, numberedName);
    const FixtureVideo yt = FixtureSites::video(u"youtube"_s);
    // The name the page's video gets: the title, or "video" for the untitled pages.
    const QString name = page == yt.pageUrl ? yt.fileName : u"video.flv"_s;
    // Known contents make it possible to tell afterwards whether the old file was replaced.
    const QByteArray old = "an older file of the same name";
    QFile existing(path(name));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write(old);
    existing.close();

    const Run r = run(args + QStringList{page});
    QVERIFY2(r.exitCode == code, qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    const QByteArray now = existing.readAll();
    existing.close();
    QStringList expected{name};
    if (!numberedName.isEmpty())
        expected.append(numberedName);
    // Sorted to match files(), which lists names in sorted order.
    expected.sort();
    // A transfer cut short keeps its ".part" to be continued; it never touched the file.
    QStringList finished = files();
    // Partial files are left out before comparing, since a failed transfer may leave them.
    finished.removeIf([](const QString &f) { return f.contains(u".part"_s); });
    QCOMPARE(finished, expected);
    // Only a forced overwrite that succeeded holds the video's bytes; every other row keeps the
    // old ones.
    if (replaced) {
        QVERIFY(now == yt.bytes());
        QCOMPARE(r.out.trimmed(), path(name));
    } else {
        QCOMPARE(now, old);
    }
    // The numbered row prints the new path on stdout and names it in its "saving" line.
    if (!numberedName.isEmpty()) {
        QCOMPARE(r.out.trimmed(), path(numberedName));
        QVERIFY2(r.err.contains(u"saving "_s + path(numberedName) + u'\n'), qPrintable(r.err));
        QCOMPARE(QFileInfo(path(numberedName)).size(), yt.size);
    }
    // With -w nothing is downloaded, yet the existing path is printed on stdout as if just saved.
    if (args.contains(u"-w"_s)) {
        QCOMPARE(r.out.trimmed(), path(name));
        QVERIFY2(r.err.contains(Prefix + u"already saved: "_s + path(name) + u'\n'),
                 qPrintable(r.err));
    }
}

// One JSON object per line for each address, failures included; the exit code 5 comes from the
// missing page.
void TestCli::printJson()
{
    const FixtureVideo brk = FixtureSites::video(u"break"_s);
    const QString missing = u"http://www.youtube.com/watch?v=missing"_s;
    const Run r = run({u"--print-json"_s, brk.pageUrl, missing});
    QCOMPARE(r.exitCode, 5);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // Exactly two lines, one per address, so nothing else reaches stdout in this mode.
    QCOMPARE(lines.size(), 2);
    QList<QJsonObject> records;
    for (const QString &line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(line));
        records.append(doc.object());
    }
    // The records come in address order, so the first one is the break video.
    const QJsonObject saved = records.at(0);
    QCOMPARE(saved[u"page"_s].toString(), brk.pageUrl);
    QCOMPARE(saved[u"title"_s].toString(), brk.title);
    QCOMPARE(saved[u"site"_s].toString(), u"break"_s);
    QCOMPARE(saved[u"format"_s].toString(), u"wmv"_s);
    QCOMPARE(saved[u"media"_s].toString(), u"http://"_s + brk.mediaHost + brk.mediaTarget);
    QCOMPARE(saved[u"path"_s].toString(), path(brk.fileName));
    QCOMPARE(saved[u"bytes"_s].toInteger(), brk.size);
    QCOMPARE(QFileInfo(path(brk.fileName)).size(), brk.size);
    // Only a positive duration is checked, since its exact value depends on timing.
    QVERIFY(saved[u"seconds"_s].toDouble() > 0);
    QCOMPARE(saved[u"result"_s].toString(), u"saved"_s);

    // A failed record keeps the page and the exit code, with a null path and 0 bytes.
    const QJsonObject failed = records.at(1);
    QCOMPARE(failed[u"page"_s].toString(), missing);
    QCOMPARE(failed[u"result"_s].toString(), u"failed"_s);
    QCOMPARE(failed[u"status"_s].toInt(), 5);
    QVERIFY(failed[u"path"_s].isNull());
    QCOMPARE(failed[u"bytes"_s].toInteger(), 0);
    QVERIFY(failed[u"message"_s].toString().contains(u"404 Not Found"_s));
}

// The rows choose which subtitles are written beside the video or embedded, and whether the tags
// and cover go into the file.
void TestCli::keepsSubtitlesTagsAndPicture_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("beside");    // files beside the video
    // Each entry is the language and "inside" or "beside", in the order the record lists them.
    QTest::addColumn<QStringList>("subtitles"); // in --print-json: "language:where"
    QTest::addColumn<bool>("inside");           // tags and cover in the file
    const QString kept = u"/watch/kept"_s;
    QTest::newRow("by default") << kept << QStringList{}
                                << QStringList{u"Kept together.en.vtt"_s, u"Kept together.fr.vtt"_s}
                                << QStringList{u"en:beside"_s, u"fr:beside"_s} << true;
    QTest::newRow("one language, embedded")
        << kept << QStringList{u"--embed-subs"_s, u"--sub-langs=fr"_s} << QStringList{}
        << QStringList{u"fr:inside"_s} << true;
    QTest::newRow("nothing but the video")
        << kept << QStringList{u"--no-subs"_s, u"--no-embed-metadata"_s, u"--no-embed-thumbnail"_s}
        << QStringList{} << QStringList{} << false;
    QTest::newRow("an HLS subtitle rendition")
        << u"/watch/kept-hls"_s << QStringList{u"--no-embed-metadata"_s}
        << QStringList{u"Kept stream.en.vtt"_s} << QStringList{u"en:beside"_s} << false;
}

// Reads the JSON record to find the video's file, then checks the files beside it and, for the
// progressive page, the tags and cover.
void TestCli::keepsSubtitlesTagsAndPicture()
{
    QFETCH(QString, page);
    QFETCH(QStringList, args);
    QFETCH(QStringList, beside);
    // --print-json goes last so the record's path names the video among the folder's files.
    const Run r = run(args + QStringList{u"--print-json"_s, ModernSites::pageUrl(page)});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(!r.err.contains(u"warning"_s), qPrintable(r.err));
    QStringList others = files();
    const QJsonObject record = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // Taking the video's own name out leaves only the files written beside it.
    QVERIFY(others.removeOne(QFileInfo(record[u"path"_s].toString()).fileName()));
    QTEST(others, "beside");
    // The HLS row checks only the joined subtitle file and returns before the tag checks, which
    // are written for the progressive page.
    if (page != u"/watch/kept") {
        // Its two pieces, joined.
        QFile joined(path(beside.at(0)));
        QVERIFY(joined.open(QIODevice::ReadOnly));
        QCOMPARE(joined.readAll(),
                 QByteArray("WEBVTT\n\n00:00:00.500 --> 00:00:02.500\nHello there.\n\n"
                            "00:00:03.000 --> 00:00:05.000\nThe clip goes on.\n"));
        return;
    }
    QCOMPARE(record[u"description"_s].toString(),
             u"A clip with its subtitles, picture and words."_s);
    QCOMPARE(QUrl(record[u"thumbnail"_s].toString()).path(), u"/thumb.jpg"_s);
    QStringList subtitles;
    for (const QJsonValue &v : record[u"subtitles"_s].toArray()) {
        const QJsonObject s = v.toObject();
        // Each subtitle becomes "language:inside" or "language:beside", the form the data rows
        // use.
        subtitles.append(s[u"language"_s].toString() + u':' +
                         (s[u"embedded"_s].toBool() ? u"inside"_s : u"beside"_s));
        // Only subtitles written beside the video have a file to check.
        if (!s[u"embedded"_s].toBool())
            QVERIFY(QFileInfo(s[u"path"_s].toString()).isFile());
    }
    QTEST(subtitles, "subtitles");
    QFETCH(bool, inside);
    // The cover is embedded exactly when the row expects the extras inside.
    QCOMPARE(record[u"cover"_s].toBool(), inside);
    const QJsonObject tags = record[u"tags"_s].toObject();
    // With metadata off, the title and comment tags are absent, which reads as an empty string.
    QCOMPARE(tags[u"title"_s].toString(), inside ? u"Kept together"_s : QString());
    QCOMPARE(tags[u"comment"_s].toString(),
             inside ? ModernSites::pageUrl(u"/watch/kept"_s) : QString());
    // Untouched, the file is the server's bytes; written into, it is longer by the extras.
    QFile source(QStringLiteral(REELCATCH_STREAM_MEDIA) + u"/progressive.mp4"_s);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QFile saved(path(u"Kept together.mp4"_s));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The saved file equals the served one exactly when nothing was written into it.
    QCOMPARE(saved.readAll() == source.readAll(), !inside);
}

// A page reached through the fixture proxy points its video at a loopback address, which the
// program must refuse to fetch.
void TestCli::localServiceIsRefused()
{
    // A page on a made-up host whose video is a service on this machine, on a port of its own.
    FixtureServer local;
    QVERIFY(local.listen());
    FixtureResponse secret;
    secret.contentType = "video/mp4";
    QFile media(QStringLiteral(REELCATCH_STREAM_MEDIA) + u"/progressive.mp4"_s);
    QVERIFY(media.open(QIODevice::ReadOnly));
    secret.body = media.readAll();
    local.route(u"127.0.0.1"_s, u"/secret.mp4"_s, secret);
    const QString address =
        u"http://127.0.0.1:"_s + QString::number(local.port()) + u"/secret.mp4"_s;
    m_server.route(u"video.example.org"_s, u"/watch/local"_s,
                   FixtureResponse::html("<html><head><title>Local secret</title></head><body>"
                                         "<video autoplay muted src=\"" +
                                         address.toUtf8() + "\"></video></body></html>"));
    QElapsedTimer clock;
    clock.start();
    // A 90-second time-out, so the elapsed-time check below shows the run ended for another
    // reason.
    const Run r = run({u"-v"_s, u"--timeout=90"_s, u"http://video.example.org/watch/local"_s});
    QCOMPARE(r.exitCode, 4);
    // The refusal names the address and the host it refused.
    QVERIFY2(r.err.contains(u"could not be saved: "_s + address + u": refused 127.0.0.1: "_s),
             qPrintable(r.err));
    QCOMPARE(files(), QStringList{});
    // Ended once the page had nothing more, not at its time-out.
    QVERIFY2(clock.elapsed() < 45000, qPrintable(QString::number(clock.elapsed())));
}

// The limit is caught either from the announced length or while a stream is being written.
void TestCli::maxFileSize_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file, by its length") << u"/watch/plain"_s << u"The file is "_s;
    QTest::newRow("a stream, as it grows") << u"/watch/hls"_s << u"The file grew past 50.00 KiB"_s;
}

void TestCli::maxFileSize()
{
    QFETCH(QString, page);
    QFETCH(QString, reason);
    // "50k" must show as 50.00 KiB; metadata is turned off so only the download decides the size.
    const Run r =
        run({u"--max-filesize=50k"_s, u"--no-embed-metadata"_s, ModernSites::pageUrl(page)});
    // Going over the limit is a load failure, code 5, and leaves no file at all, not even a
    // ".part".
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains(reason) && r.err.contains(u", over the size limit of 50.00 KiB"_s),
             qPrintable(r.err));
    QCOMPARE(files(), QStringList{});
}

// A live stream has no end of its own: the row stops it by a duration or by a signal.
void TestCli::liveRecordingEnds_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("args");
    // 0 leaves the run to stop on --live-duration.
    QTest::addColumn<int>("signal"); // sent once the recording has data; 0 for none
    const QString hls = u"/watch/live"_s;
    QTest::newRow("--live-duration")
        << hls << u"On air"_s << QStringList{u"--live-duration"_s, u"3"_s} << 0;
    QTest::newRow("Ctrl-C") << hls << u"On air"_s << QStringList{} << int(SIGINT);
    QTest::newRow("kill") << hls << u"On air"_s << QStringList{} << int(SIGTERM);
    QTest::newRow("DASH, Ctrl-C") << u"/watch/live-dash"_s << u"Live presentation"_s
                                  << QStringList{} << int(SIGINT);
}

void TestCli::liveRecordingEnds()
{
    QFETCH(QString, page);
    QFETCH(QString, title);
    QFETCH(QStringList, args);
    QFETCH(int, signal);
    const QString file = title + u".mp4"_s;
    Setup setup;
    if (signal != 0)
        setup.onStarted = [&](QProcess &p) {
            const QString part = path(file + u".part"_s);
            // Twice what the file must hold: MPEG-TS segments shrink when joined into MP4.
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo(part).size() > 200000; }, 30000));
            ::kill(pid_t(p.processId()), signal);
        };
    const Run r = run(args + QStringList{ModernSites::pageUrl(page)}, setup);
    // Stopping is how a recording ends: it is kept whole under its name.
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(files(), QStringList{file});
    QCOMPARE(r.out.trimmed(), path(file));
    // The summary names a recorded duration under a minute, as the recordings here are.
    QVERIFY2(r.err.contains(u"recorded 0:"_s), qPrintable(r.err));
    // Half the size waited for above, leaving room for the shrink that comes with joining.
    QVERIFY(QFileInfo(path(file)).size() > 100000);
}

// Both programs, the command-line one and the desktop one, with the text their stdout must start
// with.
void TestCli::helpAndVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("start"); // of standard output
    const QString get = QStringLiteral(REELCATCH_GET_PATH);
    const QString desktop = QStringLiteral(REELCATCH_PATH);
    const QString version = QStringLiteral(REELCATCH_VERSION);
    QTest::newRow("--version") << get << QStringList{u"--version"_s}
                               << u"reelcatch-get "_s + version + u"\nQt "_s;
    QTest::newRow("-V, after an address")
        << get << QStringList{u"http://x"_s, u"-V"_s} << u"reelcatch-get "_s + version + u'\n';
    QTest::newRow("--help") << get << QStringList{u"--help"_s}
                            << u"Usage: reelcatch-get [OPTION]... URL...\n"_s;
    QTest::newRow("desktop --version")
        << desktop << QStringList{u"--version"_s} << u"reelcatch "_s + version + u"\nQt "_s;
    QTest::newRow("desktop --help")
        << desktop << QStringList{u"--help"_s} << u"Usage: reelcatch [OPTION]... [URL]...\n"_s;
}

void TestCli::helpAndVersion()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, start);
    Setup setup;
    setup.program = program;
    // No proxy or output folder, since the desktop program is started too and neither option
    // applies.
    setup.defaultArgs = false;
    // No window opens for these, display or not.
    setup.env.remove(u"QT_QPA_PLATFORM"_s);
    setup.env.insert(u"DISPLAY"_s, u":987"_s);
    const Run r = run(args, setup);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(start), qPrintable(r.out));
    QCOMPARE(r.err, QString());
    // Only the command-line program's --version also names Qt WebEngine and its Chromium version.
    if (args.contains(u"--version"_s) && program == QStringLiteral(REELCATCH_GET_PATH))
        QVERIFY2(r.out.contains(u"Qt WebEngine "_s) && r.out.contains(u"(Chromium "_s),
                 qPrintable(r.out));
    // The help shows no "--help-all" and not the folder the program was started from.
    if (args.contains(u"--help"_s))
        QVERIFY2(!r.out.contains(u"--help-all"_s) && !r.out.contains(QFileInfo(program).path()),
                 qPrintable(r.out));
}

// The rows combine -q, -v, the REELCATCH_VERBOSE variable and running as root with the sandbox
// variable removed.
void TestCli::verbosity_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("asRoot");      // without QTWEBENGINE_DISABLE_SANDBOX
    QTest::addColumn<QString>("variable"); // REELCATCH_VERBOSE
    QTest::addColumn<QString>("expected"); // on stderr; empty: nothing at all
    const QString verbose = u"media address: http://"_s;
    QTest::newRow("quiet") << QStringList{u"-q"_s} << false << QString() << QString();
    QTest::newRow("quiet, even as root")
        << QStringList{u"--quiet"_s} << true << QString() << QString();
    QTest::newRow("quiet beats the variable")
        << QStringList{u"-q"_s} << false << u"1"_s << QString();
    QTest::newRow("normal") << QStringList{} << false << QString() << u"saving "_s;
    QTest::newRow("verbose") << QStringList{u"-v"_s} << false << QString() << verbose;
    QTest::newRow("verbose by the variable") << QStringList{} << false << u"1"_s << verbose;
    QTest::newRow("root notice names the program")
        << QStringList{} << true << QString()
        << u"reelcatch-get: running as root, so the web engine's sandbox is switched off\n"_s;
}

void TestCli::verbosity()
{
    QFETCH(QStringList, args);
    QFETCH(bool, asRoot);
    QFETCH(QString, variable);
    QFETCH(QString, expected);
    // The sandbox notice can only be seen when the test itself runs as root.
    if (asRoot && geteuid() != 0)
        QSKIP("the sandbox notice appears only for root");
    // In sanitizer builds stderr is not kept to the program's own lines, so a quiet run cannot be
    // checked for silence there.
    if (asRoot && expected.isEmpty() && !EngineLinesDropped)
        QSKIP("a sanitizer build prints the sandbox notice even when quiet");
    Setup setup;
    if (asRoot)
        setup.env.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);
    // The variable is always set, empty in most rows, so a value from the caller's environment
    // does not leak into the run.
    setup.env.insert(u"REELCATCH_VERBOSE"_s, variable);
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    const Run r = run(args + QStringList{v.pageUrl}, setup);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out.trimmed(), path(v.fileName));
    // Quiet means stderr is exactly empty, not just free of certain lines.
    if (expected.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(expected), qPrintable(r.err));
    QVERIFY2(r.strayLines().isEmpty(), qPrintable(r.err));
}

// The page's video address holds a U+202E character, which would reverse the rest of the line on a
// terminal.
void TestCli::invisibleCharactersAreShownEscaped()
{
    // A right-to-left override in the video's address, printed in the verbose lines.
    const Run r = run({u"-v"_s, u"http://video.example.org/watch/turned"_s});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains(u"name=\\u202egpj.exe"_s), qPrintable(r.err));
    // The raw character must not appear anywhere; only its escaped form does.
    QVERIFY(!r.err.contains(QChar(0x202E)));
}

// Runs the process directly instead of through run(), since the log must be read while the
// download is still going.
void TestCli::progressInALogFile()
{
    const QString log = path(u"stderr.log"_s);
    QProcess p;
    // A file is not a terminal, so progress must come as whole lines instead of a redrawn one.
    p.setStandardErrorFile(log);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(REELCATCH_GET_PATH),
            {u"-x"_s, m_server.proxyUrl(), u"-o"_s, path(u"videos"_s),
             u"http://www.youtube.com/watch?v=slow"_s});
    // Reads the whole log anew on each call; an empty string if the file cannot be opened yet.
    const auto logText = [&log] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Multiline mode makes ^ and $ match at each line, so every progress line in the log counts;
    // the ETA may be "--:--" before a speed is known.
    static const QRegularExpression progressLine(
        u"^reelcatch-get: \\d+% [\\d.]+ (bytes|KiB|MiB) of 960.0 KiB [\\d.]+ (bytes|KiB|MiB)/s "
        "ETA (\\d+:\\d\\d|--:--)$"_s,
        QRegularExpression::MultilineOption);
    // A line appears while the download is still going.
    QVERIFY2(waitUntil([&] { return logText().contains(progressLine); }, 30000),
             qPrintable(logText()));
    // A match while the process is still running proves the lines are written during the transfer
    // and not only at its end.
    QCOMPARE(p.state(), QProcess::Running);
    QVERIFY(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(p.exitCode(), 0);
    const QString text = logText();
    // No carriage return at all: nothing in the log was drawn over.
    QVERIFY2(!text.contains(u'\r'), qPrintable(text));
    QStringList lines;
    for (auto it = progressLine.globalMatch(text); it.hasNext();)
        lines.append(it.next().captured());
    // One every few seconds over about six, and one at the end.
    QVERIFY2(lines.size() >= 2 && lines.size() <= 5, qPrintable(text));
    QVERIFY2(lines.last().startsWith(u"reelcatch-get: 100% 960.0 KiB of 960.0 KiB"_s),
             qPrintable(text));
}

// A live line redraws itself; with --newline each update is its own line.
void TestCli::progressOnATerminal_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("live");
    QTest::newRow("live line") << QStringList{} << true;
    QTest::newRow("--newline") << QStringList{u"--newline"_s} << false;
}

void TestCli::progressOnATerminal()
{
    QFETCH(QStringList, args);
    QFETCH(bool, live);
    // script(1) gives the program a terminal for its standard error.
    QStringList command{QStringLiteral(REELCATCH_GET_PATH), u"-x"_s, m_server.proxyUrl(), u"-o"_s,
                        m_dir->path()};
    command += args;
    command.append(u"http://www.youtube.com/watch?v=slowish"_s);
    Setup setup;
    // script(1) runs the program on a terminal and echoes its output to stdout, while the
    // transcript file is /dev/null.
    setup.program = u"script"_s;
    setup.defaultArgs = false;
    // -q keeps script quiet, -e passes on the child's exit code, -f flushes at once and -c runs
    // the joined command line.
    const Run r = run({u"-qefc"_s, command.join(u' '), u"/dev/null"_s}, setup);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // The terminal turns each newline into "\r\n"; a lone "\r" redraws the line.
    static const QRegularExpression redraw(u"\r(?!\n)reelcatch-get: \\d+% .* ETA \\d+:\\d\\d"_s);
    // Redraws appear in the live row and never with --newline.
    QCOMPARE(r.out.contains(redraw), live);
    // Both rows must still end with a full 100% line for the 320.0 KiB file.
    QVERIFY2(r.out.contains(u"reelcatch-get: 100% 320.0 KiB of 320.0 KiB"_s), qPrintable(r.out));
}

// Both the page and the media are fetched through the SOCKS relay, which forwards everything to
// the fixture server.
void TestCli::socksProxy()
{
    SocksRelay relay(m_server.port());
    QVERIFY(relay.listen());
    const FixtureVideo v = FixtureSites::video(u"google flv"_s);
    Setup setup;
    setup.defaultArgs = false;
    // The relay replaces the fixture proxy, so the default arguments are turned off and the folder
    // is given by hand.
    const Run r = run({u"-x"_s, relay.url(), u"-o"_s, m_dir->path(), v.pageUrl}, setup);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(QFileInfo(path(v.fileName)).size(), v.size);
    // The page through the engine, the media through the saver: both by host name.
    QVERIFY2(relay.hosts().contains(u"video.google.com"_s) && relay.hosts().contains(v.mediaHost),
             qPrintable(relay.hosts().join(u' ')));
}

// Each page raises 1000 alerts; three are printed and 1000 − 3 = 997 are summed up in one line.
void TestCli::alertFloodPrintsThreeLines_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("code");
    // Empty would mean the run may end before the summary line is reached, so only the first lines
    // are checked.
    QTest::addColumn<QString>("suppressed"); // the last line, if the run gets that far
    // The page's own alerts say nothing of its video: the script's answer decides.
    QTest::newRow("while the page loads") << QString::fromLatin1(FixtureSites::AlertFloodPage) << 0
                                          << u"997 more messages from the page were suppressed"_s;
    QTest::newRow("while the video is saved")
        << QString::fromLatin1(FixtureSites::FloodWhileSavingPage) << 0
        << u"997 more messages from the page were suppressed"_s;
}

void TestCli::alertFloodPrintsThreeLines()
{
    QFETCH(QString, page);
    QFETCH(int, code);
    QFETCH(QString, suppressed);
    const Run r = run({page});
    QVERIFY2(r.exitCode == code, qPrintable(r.err));
    const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
    // Only the alert lines are counted; other progress lines on stderr are left out.
    const QStringList said = lines.filter(u": the page says: "_s);
    QVERIFY2(!said.isEmpty() && said.size() <= 3, qPrintable(r.err));
    for (int i = 0; i < said.size(); ++i)
        QCOMPARE(said[i], Prefix + page + u": the page says: Alert %1 of 1000"_s.arg(i + 1));
    if (!suppressed.isEmpty()) {
        // When the summary line is expected, exactly three alerts must have been printed before
        // it.
        QCOMPARE(said.size(), 3);
        QVERIFY2(r.err.contains(Prefix + page + u": "_s + suppressed + u'\n'), qPrintable(r.err));
    }
}

// The test runs without a display, as a QCoreApplication, whose event loop serves the fixture
// server and the relay while the child runs.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
