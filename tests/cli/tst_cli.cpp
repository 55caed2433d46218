// reelcatch-get end to end: the real program against the fixture server.
#include "fixturesites.h"
#include "headlessfetch.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCli final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void exitCodes_data();
    void exitCodes();
    void savesWithoutAnyDisplay();

private:
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run run(const QStringList &args,
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment());

    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCli::initTestCase()
{
    QVERIFY(m_server.listen());
    FixtureSites::install(m_server);
    FixtureResponse stalledPage = FixtureResponse::html("<html><body>never");
    stalledPage.stall = true;
    m_server.route(u"www.youtube.com"_s, u"/watch?v=stalls"_s, stalledPage);
    m_server.route(
        u"www.youtube.com"_s, u"/watch?v=drops"_s,
        FixtureResponse::html("<script>var a = \"video_id=drops&l=1&t=x&f=1\";</script>"));
    FixtureResponse dropped = FixtureResponse::media(400000, 21, "video/x-flv");
    dropped.dropAfter = 100000;
    m_server.route(u"www.youtube.com"_s, u"/get_video?video_id=drops&t=x"_s, dropped);
    m_server.route(
        u"www.youtube.com"_s, u"/watch?v=gone"_s,
        FixtureResponse::html("<script>var a = \"video_id=gone&l=1&t=x&f=1\";</script>"));
    m_server.route(
        u"www.youtube.com"_s, u"/watch?v=html"_s,
        FixtureResponse::html("<script>var a = \"video_id=html&l=1&t=x&f=1\";</script>"));
    m_server.route(u"www.youtube.com"_s, u"/get_video?video_id=html&t=x"_s,
                   FixtureResponse::html("<p>Please sign in</p>"));
}

void TestCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

TestCli::Run TestCli::run(const QStringList &args, QProcessEnvironment env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(QStringLiteral(REELCATCH_GET_PATH),
            QStringList{u"--proxy"_s, m_server.proxyUrl(), u"--output"_s, m_dir->path()} + args);
    // The server lives in this process: wait in the event loop, not in waitForFinished.
    if (!finished.wait(90000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void TestCli::exitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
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
    QTest::newRow("saved, site by number")
        << QStringList{u"--site"_s, u"5"_s, dm.pageUrl} << 0 << dm.fileName;
    QTest::newRow("no site matches") << QStringList{u"http://www.example.com/watch?v=1"_s} << 2
                                     << u"Please check the URL and selected TAB!"_s;
    QTest::newRow("address not of the chosen site")
        << QStringList{u"--site"_s, u"youtube"_s, brk.pageUrl} << 2
        << u"Please check the URL and selected TAB!"_s;
    QTest::newRow("javascript address")
        << QStringList{u"javascript:alert(1)//youtube.com/"_s} << 2 << u"only http and https"_s;
    QTest::newRow("file address") << QStringList{u"file:///etc/passwd#youtube.com/"_s} << 2
                                  << u"only http and https"_s;
    QTest::newRow("format the site lacks") << QStringList{u"--format"_s, u"avi"_s, yt.pageUrl} << 2
                                           << u"YouTube offers no format avi"_s;
    QTest::newRow("unknown site") << QStringList{u"--site"_s, u"7"_s, yt.pageUrl} << 2
                                  << u"unknown site: 7"_s;
    QTest::newRow("no address") << QStringList{} << 2 << u"exactly one"_s;
    QTest::newRow("alert") << QStringList{u"http://www.youtube.com/watch?v=nomedia"_s} << 3
                           << u"No Flash video file has been found.[Maybe filtering]"_s;
    QTest::newRow("timeout") << QStringList{u"--timeout"_s, u"2"_s,
                                            u"http://www.youtube.com/watch?v=stalls"_s}
                             << 4 << u"No video arrived in time"_s;
    QTest::newRow("connection dropped") << QStringList{u"http://www.youtube.com/watch?v=drops"_s}
                                        << 5 << u"Network connection lost"_s;
    QTest::newRow("media answers 404") << QStringList{u"http://www.youtube.com/watch?v=gone"_s} << 5
                                       << u"The video could not be loaded"_s;
    QTest::newRow("media is a web page") << QStringList{u"http://www.youtube.com/watch?v=html"_s}
                                         << 5 << u"led to a web page, not a file"_s;
}

void TestCli::exitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, saved);
    const Run r = run(args);
    QVERIFY2(r.exitCode == code, qPrintable(r.err));
    const QStringList files = QDir(m_dir->path()).entryList(QDir::Files);
    if (code == 0) {
        QCOMPARE(r.out.trimmed(), m_dir->path() + u'/' + saved);
        QCOMPARE(files, QStringList{saved});
        // Not a terminal: no live progress line, and no engine chatter either.
        QVERIFY(!r.err.contains(u'\r'));
        QVERIFY2(!r.err.contains(u"graphics"_s) && !r.err.contains(u"webenginecontext"_s),
                 qPrintable(r.err));
    } else {
        QVERIFY2(r.err.contains(saved), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Nothing under a final name; a transfer cut short keeps its ".part" to resume.
        for (const QString &file : files)
            QVERIFY2(file.endsWith(u".part"_s) || file.endsWith(u".part.resume"_s),
                     qPrintable(file));
    }
}

void TestCli::savesWithoutAnyDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    const FixtureVideo v = FixtureSites::video(u"putfile"_s);
    const Run r = run({v.pageUrl}, env);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QFile saved(r.out.trimmed());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == v.bytes());
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
