// reelcatch-get stopped and started again as people do: Ctrl-C, a kill, a closed
// terminal, a server gone silent; then the same command once more. Also what it prints
// of page and server text, and the range of --timeout.
#include "fixturesites.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Every route below sits under this host, and run passes the fixture server's proxy URL on each
// command line.
const QString Site = u"www.youtube.com"_s;
const QString Page = u"http://www.youtube.com/watch?v=resume"_s;
const QString MediaTarget = u"/get_video?video_id=resume&t=x"_s;
// The media is 4 MiB of seeded bytes. At the slow route's pace of 64 KiB per 20 ms, a full
// transfer takes 64 chunks, about 1.3 s, so a signal sent after 512 KiB arrives well before the
// end.
constexpr qint64 MediaSize = 4 * 1024 * 1024;
constexpr quint32 Seed = 51;
// This is the file name the test expects for the resume page, matching the title "Resumable" that
// watchPage puts in it. While incomplete it carries ".part", and after an interruption a
// ".part.resume" file sits beside it.
const QString Saved = u"Resumable.flv"_s;

// Builds a minimal watch page with a title tag and a script string carrying video_id. The media
// routes below use the matching /get_video?video_id=<id>&t=x target.
QByteArray watchPage(const QByteArray &id, const QByteArray &title)
{
    return "<title>" + title + "</title><script>var a = \"video_id=" + id +
           "&l=1&t=x&f=1\";</script>";
}

} // namespace

// Runs the built program against the fixture server, which lives in this same process. Each data
// function fills rows for its test, and init runs before every row.
class TestCliResume final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void signalKeepsThePartAndTheNextRunResumes_data();
    void signalKeepsThePartAndTheNextRunResumes();
    void stallEndsAfterTheTimeout();
    void timeoutOutOfRange_data();
    void timeoutOutOfRange();
    void pageAndServerTextIsNotObeyed_data();
    void pageAndServerTextIsNotObeyed();

private:
    // Holds the result of one run. exitCode stays -1 unless the process exited normally, out is
    // stdout as text, err is stderr as raw bytes, and ms is the wall time from start to end.
    struct Run {
        int exitCode = -1;
        QString out;
        QByteArray err;
        qint64 ms = 0;
    };
    // Runs reelcatch-get; onStarted gets the process once it runs.
    Run run(const QStringList &args, const std::function<void(QProcess &)> &onStarted = {});
    // Gives a path inside the current row's temporary output folder, so it is valid only after
    // init has created m_dir.
    QString at(const QString &name) const { return m_dir->path() + u'/' + name; }

    FixtureServer m_server;
    // Recreated by init for each row, so no part or resume file carries over from one row to the
    // next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCliResume::initTestCase()
{
    // Routes set here are shared by all tests. The resume media route is set inside its own test
    // instead, because each row changes its speed and range handling.
    QVERIFY(m_server.listen());
    m_server.route(Site, u"/watch?v=resume"_s,
                   FixtureResponse::html(watchPage("resume", "Resumable")));
    FixtureResponse stalled = FixtureResponse::media(MediaSize, Seed, "video/x-flv");
    // The stalls route sends 1000 bytes and then keeps the connection without sending more.
    // stallEndsAfterTheTimeout expects exactly those bytes in the part file.
    stalled.dropAfter = 1000;
    stalled.stall = true;
    m_server.route(Site, u"/watch?v=stalls"_s,
                   FixtureResponse::html(watchPage("stalls", "Stalls")));
    m_server.route(Site, u"/get_video?video_id=stalls&t=x"_s, stalled);
    // The script text carries terminal control sequences written as script escapes.
    // pageAndServerTextIsNotObeyed checks that none of them reach stderr as raw control bytes.
    m_server.route(Site, u"/watch?v=alert"_s,
                   FixtureResponse::html("<script>alert('\\x1b]0;owned\\x07\\x1b]52;c;ZXZpbA=="
                                         "\\x07Look\\x1b[2J here\\u009b1m');</script>"));
    FixtureResponse refused = FixtureResponse::error(403);
    // The reason phrase itself holds raw control bytes. The program's error text must therefore
    // neutralise text coming from the server as well as from pages.
    refused.reason = "\x1b]0;owned\x07\x1b[2JForbidden";
    m_server.route(Site, u"/watch?v=refused"_s,
                   FixtureResponse::html(watchPage("refused", "Refused")));
    m_server.route(Site, u"/get_video?video_id=refused&t=x"_s, refused);
}

void TestCliResume::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Drops requests recorded by earlier rows, so requestsTo and requests see only this row's
    // traffic.
    m_server.clearRequests();
}

// Prepends --proxy and --output to the given arguments, so each run goes through the fixture
// server and writes into this row's folder.
TestCliResume::Run TestCliResume::run(const QStringList &args,
                                      const std::function<void(QProcess &)> &onStarted)
{
    QProcess p;
    // The spy is attached before start, so a very quick exit is still seen by finished.wait below.
    QSignalSpy finished(&p, &QProcess::finished);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(REELCATCH_GET_PATH),
            QStringList{u"--proxy"_s, m_server.proxyUrl(), u"--output"_s, m_dir->path()} + args);
    // onStarted is called only if the process really started. Its own waiting (qWaitFor) keeps the
    // event loop turning, so the fixture server still answers meanwhile.
    if (onStarted && p.waitForStarted())
        onStarted(p);
    // The server lives in this process: wait in the event loop, not in waitForFinished.
    if (p.state() != QProcess::NotRunning && !finished.wait(90000)) {
        // After 90 s the run is abandoned: kill, then a blocking wait only to reap the process,
        // which leaves exitCode at -1.
        p.kill();
        p.waitForFinished();
    }
    // A signal the program does not handle gives CrashExit and so -1. The signal rows pass only if
    // the program catches the signal and exits normally with the expected code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), p.readAllStandardError(),
            clock.elapsed()};
}

void TestCliResume::signalKeepsThePartAndTheNextRunResumes_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("rangesHonoured");
    // The codes are 128 plus the signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143 and
    // SIGHUP 1 gives 129.
    QTest::newRow("Ctrl-C, server takes ranges") << int(SIGINT) << 130 << true;
    QTest::newRow("kill, server ignores ranges") << int(SIGTERM) << 143 << false;
    QTest::newRow("terminal closed, server takes ranges") << int(SIGHUP) << 129 << true;
}

void TestCliResume::signalKeepsThePartAndTheNextRunResumes()
{
    QFETCH(int, signal);
    QFETCH(int, code);
    QFETCH(bool, rangesHonoured);
    // Slow enough to be caught halfway: 64 KiB every 20 ms.
    FixtureResponse slow = FixtureResponse::media(MediaSize, Seed, "video/x-flv");
    slow.chunkDelayMs = 20;
    // The ETag lets the second run send If-Range. With ignoreRange the server answers the ranged
    // request with the whole body, and the saved file must still come out exact.
    slow.etag = "\"r1\"";
    slow.ignoreRange = !rangesHonoured;
    m_server.route(Site, MediaTarget, slow);
    const QString part = at(Saved + u".part"_s);
    const Run first = run({Page}, [&](QProcess &p) {
        // Waits for at least 512 KiB in the part file, about eight chunks, before signalling, so
        // some bytes are kept but most are still to come.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(part).size() >= 512 * 1024; }, 30000));
        ::kill(pid_t(p.processId()), signal);
    });
    QVERIFY2(first.exitCode == code, first.err.constData());
    QVERIFY2(first.err.contains("interrupted after "), first.err.constData());
    QVERIFY2(first.err.contains(part.toUtf8()), first.err.constData());
    // kept is the resume point, and the second run must ask for exactly these bytes onward.
    const qint64 kept = QFileInfo(part).size();
    QVERIFY(kept > 0 && kept < MediaSize);
    QVERIFY(QFile::exists(part + u".resume"_s));
    QVERIFY(!QFile::exists(at(Saved)));

    // The same command again, with the server at full speed.
    FixtureResponse fast = slow;
    // Keeps the same ETag and range behaviour as the first run, only without the delay, so the
    // validator still matches.
    fast.chunkDelayMs = 0;
    m_server.route(Site, MediaTarget, fast);
    m_server.clearRequests();
    const Run second = run({Page});
    QVERIFY2(second.exitCode == 0, second.err.constData());
    QCOMPARE(second.out.trimmed(), at(Saved));
    QFile saved(at(Saved));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Compares against the server's bytes from offset 0. This catches a wrong append offset and,
    // in the row that ignores ranges, a whole body appended onto the kept part.
    QVERIFY(saved.readAll() == FixtureServer::generatedBytes(Seed, 0, MediaSize));
    // After success, neither the .part file nor its .resume record is left in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{Saved});
    const QList<RecordedRequest> media = m_server.requestsTo(Site, MediaTarget);
    // Exactly one media request must be made, whether or not the server honours the range.
    QCOMPARE(media.size(), 1);
    QCOMPARE(media.first().headers.value("range"), "bytes=" + QByteArray::number(kept) + '-');
    QCOMPARE(media.first().headers.value("if-range"), QByteArray("\"r1\""));
}

void TestCliResume::stallEndsAfterTheTimeout()
{
    // Data stops after 1000 bytes while the connection stays open. The program must end the
    // transfer itself and exit with code 4.
    const Run r = run({u"--timeout"_s, u"3"_s, u"http://www.youtube.com/watch?v=stalls"_s});
    QVERIFY2(r.exitCode == 4, r.err.constData());
    QVERIFY2(r.err.contains("stalled: no data for 3 s"), r.err.constData());
    // Three seconds after the last byte, not after the last progress tick.
    QVERIFY2(r.ms >= 3000 && r.ms < 15000, QByteArray::number(r.ms).constData());
    // The 1000 bytes the route sent stay in the part file, and no file appears under the final
    // name.
    QCOMPARE(QFileInfo(at(u"Stalls.flv.part"_s)).size(), 1000);
    QVERIFY(!QFile::exists(at(u"Stalls.flv"_s)));
}

void TestCliResume::timeoutOutOfRange_data()
{
    QTest::addColumn<QString>("value");
    // 0 and -1 fall below the range and 86401 is one past a day. 2147484 and 4294968 seconds,
    // times 1000, pass 2^31−1 and 2^32−1 milliseconds. 99999999999 exceeds a 32-bit int, and x is
    // no number.
    for (const char *v : {"0", "-1", "86401", "2147484", "4294968", "99999999999", "x"})
        QTest::newRow(v) << QString::fromLatin1(v);
}

void TestCliResume::timeoutOutOfRange()
{
    QFETCH(QString, value);
    const Run r = run({u"--timeout"_s, value, Page});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("give a whole number of seconds from 1 to 86400"), r.err.constData());
    // With no request recorded, the value must have been refused while parsing, before any page
    // was fetched.
    QVERIFY(m_server.requests().isEmpty());
}

void TestCliResume::pageAndServerTextIsNotObeyed_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("shown");
    // In the expected bytes, the screen-clear sequence between Look and here shows as one
    // three-byte mark, while the words around it stay.
    QTest::newRow("alert") << u"http://www.youtube.com/watch?v=alert"_s << 3
                           << QByteArray("Look\xEF\xBF\xBD here");
    // Each of the two sequences before Forbidden becomes one mark, and the text inside the first
    // sequence does not appear. This row exits with 5, against 3 for the page row.
    QTest::newRow("reason phrase") << u"http://www.youtube.com/watch?v=refused"_s << 5
                                   << QByteArray("403 \xEF\xBF\xBD\xEF\xBF\xBD"
                                                 "Forbidden");
}

void TestCliResume::pageAndServerTextIsNotObeyed()
{
    QFETCH(QString, page);
    QFETCH(int, code);
    QFETCH(QByteArray, shown);
    const Run r = run({page});
    QCOMPARE(r.exitCode, code);
    // On failure, stderr is printed as hex, so its control bytes show in the log instead of acting
    // on the terminal.
    QVERIFY2(r.err.contains(shown), r.err.toHex(' ').constData());
    // No escape, bell or 8-bit control sequence introducer reaches the terminal.
    QVERIFY2(!r.err.contains('\x1b') && !r.err.contains('\x07') && !r.err.contains("\xC2\x9B"),
             r.err.toHex(' ').constData());
}

QTEST_GUILESS_MAIN(TestCliResume)
#include "tst_cli_resume.moc"
