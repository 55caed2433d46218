/*
 * Tests MediaSaver end to end against a FixtureServer that answers requests for Host with canned
 * media, error, redirect, dropped and stalled responses. initTestCase registers the routes once,
 * and each test gets a fresh temporary folder and an empty request log from init. Each test starts
 * downloads, blocks in finish() until they leave the Running state, then checks the saved bytes,
 * the final names, the files left in the folder, the failure text and the requests the server
 * recorded. The last two tests call the static naming helpers directly, without a server.
 */
#include "fixtureserver.h"
#include "mediasaver.h"

#include <QDir>
#include <QNetworkProxy>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Host = u"media.example.com"_s;

// Builds a request for a path on Host with the flv extension, so the expected saved name is the
// title plus ".flv".
MediaRequest requestFor(const QString &target, const QString &title = u"A video"_s)
{
    MediaRequest r;
    r.url = QUrl(u"http://"_s + Host + target);
    r.pageTitle = title;
    r.extension = u"flv"_s;
    return r;
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// expected content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestMediaSaver final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void savesUnderTitleAndExtension();
    void existingFilesAreKept();
    void sameTitleAtOnceGetsTwoNames();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void badFolders_data();
    void badFolders();
    void cancelRemovesPartialFile();
    void diskFull_data();
    void diskFull();
    void followsRedirectChain();
    void cookiesRefererAndAgentAreSent();
    void cleanFileName_data();
    void cleanFileName();
    void namesWithoutTitle_data();
    void namesWithoutTitle();

private:
    // Waits for the download to end; returns the path, or the failure as "!reason".
    QString finish(MediaDownload *d);
    // Lists only regular files, so a leftover ".part" file still shows up in the checks that
    // expect an empty folder.
    QStringList files() const { return QDir(m_dir->path()).entryList(QDir::Files); }

    // Serves every route registered in initTestCase for the whole run; per-test state is only the
    // request log, which init clears.
    FixtureServer m_server;
    // Replaced in init, so each test starts with an empty folder and the previous test's folder is
    // removed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMediaSaver::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.useAsApplicationProxy();
    // 3 * 1024 * 1024 + 5 = 3145733 bytes, which is not a whole number of MiB; the seed 11 is also
    // passed to generatedBytes to rebuild the expected content.
    m_server.route(Host, u"/video"_s,
                   FixtureResponse::media(3 * 1024 * 1024 + 5, 11, "video/x-flv"));
    // Announces 2 MiB but drops the connection after 1 MiB, which the tests expect to be reported
    // as "Network connection lost".
    FixtureResponse dropped = FixtureResponse::media(2 * 1024 * 1024, 12, "video/x-flv");
    dropped.dropAfter = 1024 * 1024;
    m_server.route(Host, u"/dropped"_s, dropped);
    m_server.route(Host, u"/missing"_s, FixtureResponse::error(404));
    m_server.route(Host, u"/broken"_s, FixtureResponse::error(500));
    // Sends 1000 bytes and then stalls without closing, which keeps the download Running so
    // cancelRemovesPartialFile can cancel it mid-transfer.
    FixtureResponse stalled = FixtureResponse::media(1024 * 1024, 13, "video/x-flv");
    stalled.dropAfter = 1000;
    stalled.stall = true;
    m_server.route(Host, u"/stalled"_s, stalled);
    // /hop0 through /hop9 each redirect to the next number, so /hop0 reaches the media at /hop10
    // after 10 redirects.
    for (int hop = 0; hop < 10; ++hop)
        m_server.route(Host, u"/hop"_s + QString::number(hop),
                       FixtureResponse::redirect("/hop" + QByteArray::number(hop + 1)));
    m_server.route(Host, u"/hop10"_s, FixtureResponse::media(70000, 14, "video/x-flv"));
}

void TestMediaSaver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Clears the log so the request counts checked in a test cover only that test's requests.
    m_server.clearRequests();
}

QString TestMediaSaver::finish(MediaDownload *d)
{
    // Polls while the event loop runs, for up to 30 s, which lets the download's network and file
    // work progress.
    if (!QTest::qWaitFor([d] { return d->state() != MediaDownload::State::Running; }, 30000))
        return u"!timeout"_s;
    // The '!' prefix keeps failure texts apart from saved paths, which start with the temporary
    // folder's path.
    return d->state() == MediaDownload::State::Finished ? d->path() : u'!' + d->errorText();
}

void TestMediaSaver::savesUnderTitleAndExtension()
{
    MediaSaver saver(m_dir->path());
    MediaDownload *d = saver.start(requestFor(u"/video"_s));
    // The name is already fixed right after start, before any data arrives.
    QCOMPARE(d->fileName(), u"A video.flv"_s);
    QSignalSpy progress(d, &MediaDownload::progress);
    const QString path = finish(d);
    QCOMPARE(path, m_dir->path() + u"/A video.flv"_s);
    QCOMPARE(readAll(path), FixtureServer::generatedBytes(11, 0, 3 * 1024 * 1024 + 5));
    QCOMPARE(files(), QStringList{u"A video.flv"_s});
    QVERIFY(!progress.isEmpty());
    // The last progress signal carries the received count and the total, and both must equal the
    // full 3145733 bytes.
    QCOMPARE(progress.last().at(0).toLongLong(), 3 * 1024 * 1024 + 5);
    QCOMPARE(progress.last().at(1).toLongLong(), 3 * 1024 * 1024 + 5);
    QCOMPARE(d->state(), MediaDownload::State::Finished);
}

void TestMediaSaver::existingFilesAreKept()
{
    // Takes both the plain name and the "(1)" name, so the new download must skip ahead to "(2)"
    // and leave both files untouched.
    for (const QString &name : {u"A video.flv"_s, u"A video (1).flv"_s}) {
        QFile f(m_dir->path() + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    MediaSaver saver(m_dir->path());
    const QString path = finish(saver.start(requestFor(u"/video"_s)));
    QCOMPARE(path, m_dir->path() + u"/A video (2).flv"_s);
    QCOMPARE(readAll(m_dir->path() + u"/A video.flv"_s), QByteArray("keep me"));
    QCOMPARE(readAll(m_dir->path() + u"/A video (1).flv"_s), QByteArray("keep me"));
    QCOMPARE(readAll(path).size(), 3 * 1024 * 1024 + 5);
}

void TestMediaSaver::sameTitleAtOnceGetsTwoNames()
{
    MediaSaver saver(m_dir->path());
    MediaDownload *a = saver.start(requestFor(u"/video"_s));
    // Started before the first one has written anything, so the name has to be taken at start for
    // the second download to get "(1)".
    MediaDownload *b = saver.start(requestFor(u"/video"_s));
    QCOMPARE(finish(a), m_dir->path() + u"/A video.flv"_s);
    QCOMPARE(finish(b), m_dir->path() + u"/A video (1).flv"_s);
    QCOMPARE(readAll(a->path()), readAll(b->path()));
}

void TestMediaSaver::failuresLeaveNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("connection dropped halfway") << u"/dropped"_s << u"Network connection lost"_s;
    QTest::newRow("404") << u"/missing"_s << u"Server error: 404 Not Found"_s;
    QTest::newRow("500") << u"/broken"_s << u"Server error: 500 Internal Server Error"_s;
    // An empty target marks the row in which the test replaces the URL with a file-scheme one that
    // must be refused.
    QTest::newRow("not a web address") << QString() << u"Not a web address"_s;
}

void TestMediaSaver::failuresLeaveNothing()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    MediaSaver saver(m_dir->path());
    MediaRequest request = requestFor(target);
    if (target.isEmpty())
        request.url = QUrl(u"file:///etc/passwd"_s);
    MediaDownload *d = saver.start(request);
    const QString result = finish(d);
    QVERIFY2(result.startsWith(u'!' + reason), qPrintable(result));
    QCOMPARE(d->state(), MediaDownload::State::Failed);
    // A failure must leave no final file and no ".part" file behind.
    QCOMPARE(files(), QStringList());
}

void TestMediaSaver::badFolders_data()
{
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << u"gone"_s << u"The download folder does not exist: "_s;
    QTest::newRow("a file") << u"plain-file"_s << u"The download folder is not a folder: "_s;
}

void TestMediaSaver::badFolders()
{
    QFETCH(QString, sub);
    QFETCH(QString, reason);
    // Created in both rows, so the "a file" row has a plain file to point at and the listing check
    // is the same for both rows.
    QFile plain(m_dir->path() + u"/plain-file"_s);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString folder = m_dir->path() + u'/' + sub;
    MediaSaver saver(folder);
    const QString result = finish(saver.start(requestFor(u"/video"_s)));
    QCOMPARE(result, u'!' + reason + folder);
    // The folder must be checked before any request is sent.
    QVERIFY(m_server.requests().isEmpty());
    QCOMPARE(files(), QStringList{u"plain-file"_s});
}

void TestMediaSaver::cancelRemovesPartialFile()
{
    MediaSaver saver(m_dir->path());
    MediaDownload *d = saver.start(requestFor(u"/stalled"_s));
    // Waits until exactly the 1000 bytes that /stalled sends have arrived; by then they must be on
    // disk in the ".part" file.
    QVERIFY(QTest::qWaitFor([&] { return d->received() == 1000; }, 10000));
    QCOMPARE(QFileInfo(d->partPath()).size(), 1000);
    QCOMPARE(files(), QStringList{u"A video.flv.part"_s});
    QSignalSpy failed(d, &MediaDownload::failed);
    d->cancel();
    // Checked right after cancel() without waiting, so the failed signal must be emitted during
    // the call.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), u"Cancelled"_s);
    QCOMPARE(d->state(), MediaDownload::State::Cancelled);
    QCOMPARE(files(), QStringList());
}

void TestMediaSaver::diskFull_data()
{
    QTest::addColumn<bool>("sizeKnown");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("options");
    QTest::newRow("size known: refused before writing")
        << true << u"Disk full: 2.00 MiB needed, 1.00 MiB free in "_s << u"size=1m"_s;
    QTest::newRow("size unknown: fills the disk")
        << false << u"Disk full: no space left in "_s << u"size=1m"_s;
    // Read-only even for root, so this stands for any folder the user may not write.
    QTest::newRow("read-only folder")
        << true << u"Cannot write to the download folder "_s << u"size=1m,ro"_s;
}

void TestMediaSaver::diskFull()
{
    QFETCH(bool, sizeKnown);
    QFETCH(QString, reason);
    QFETCH(QString, options);
    // A download folder on a small file system of its own.
    const QString folder = m_dir->path() + u"/small"_s;
    // The mount point must exist before mount runs.
    QVERIFY(QDir().mkpath(folder));
    if (QProcess::execute(u"mount"_s,
                          {u"-t"_s, u"tmpfs"_s, u"-o"_s, options, u"tmpfs"_s, folder}) != 0)
        QSKIP("mounting a small tmpfs needs root");
    // Unmounts even when a later QVERIFY returns early, so the next row's mount does not land on
    // top of this one.
    const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {folder}); });
    FixtureResponse big = FixtureResponse::media(2 * 1024 * 1024, 15, "video/x-flv");
    // Without a length, the shortage only shows when a write fails partway through.
    big.omitLength = !sizeKnown;
    m_server.route(Host, u"/big"_s, big);
    MediaSaver saver(folder);
    const QString result = finish(saver.start(requestFor(u"/big"_s)));
    QVERIFY2(result.startsWith(u'!' + reason), qPrintable(result));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    if (options.contains(u"ro"_s))
        QVERIFY(m_server.requestsTo(Host, u"/big"_s).isEmpty()); // refused before any transfer
}

void TestMediaSaver::followsRedirectChain()
{
    MediaSaver saver(m_dir->path());
    const QString path = finish(saver.start(requestFor(u"/hop0"_s)));
    QCOMPARE(readAll(path), FixtureServer::generatedBytes(14, 0, 70000));
    // 11 = 10 redirect responses plus the final response that serves the media.
    QCOMPARE(m_server.requests().size(), 11);
}

void TestMediaSaver::cookiesRefererAndAgentAreSent()
{
    MediaSaver saver(m_dir->path());
    MediaRequest request = requestFor(u"/video"_s);
    request.referrer = QUrl(u"http://www.youtube.com/watch?v=x"_s);
    request.userAgent = "FixtureAgent/1.0";
    request.cookies = {QNetworkCookie("session", "s3cr3t")};
    finish(saver.start(request));
    // Exactly one request is expected, so the three headers are checked on the only one sent.
    QCOMPARE(m_server.requests().size(), 1);
    const RecordedRequest sent = m_server.requests().first();
    // Header names are looked up in lower case.
    QCOMPARE(sent.headers.value("referer"), QByteArray("http://www.youtube.com/watch?v=x"));
    QCOMPARE(sent.headers.value("user-agent"), QByteArray("FixtureAgent/1.0"));
    QCOMPARE(sent.headers.value("cookie"), QByteArray("session=s3cr3t"));
}

void TestMediaSaver::cleanFileName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"My video"_s << u"My video"_s;
    QTest::newRow("separators") << u"a/b\\c"_s << u"a_b_c"_s;
    QTest::newRow("reserved") << u"Cats: dogs? <1> \"x\" | *"_s << u"Cats_ dogs_ _1_ _x_ _ _"_s;
    // Separators become '_' first, giving ".._.._etc_passwd", and then the leading dots are
    // stripped, which leaves "_.._etc_passwd".
    QTest::newRow("path climb") << u"../../etc/passwd"_s << u"_.._etc_passwd"_s;
    QTest::newRow("leading dots") << u"...hidden"_s << u"hidden"_s;
    // Control characters are replaced with '_', as separators and reserved characters are.
    QTest::newRow("control chars") << u"a\tb\nc\u0001d"_s << u"a_b_c_d"_s;
    // The direction override is removed without a '_' in its place.
    QTest::newRow("bidi override") << u"clip\u202Evlf.exe"_s << u"clipvlf.exe"_s;
    // A title made only of dots cleans to an empty name.
    QTest::newRow("only dots") << u".."_s << QString();
    QTest::newRow("unicode kept") << u"Видео 東京"_s << u"Видео 東京"_s;
}

void TestMediaSaver::cleanFileName()
{
    QFETCH(QString, title);
    QTEST(MediaSaver::cleanFileName(title), "name");
}

void TestMediaSaver::namesWithoutTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");
    QTest::newRow("title") << u"T"_s << u"get_video.flv"_s << u"avi"_s << u"T.avi"_s;
    // Without a title, the server's suggested name is used whole, including its own extension.
    QTest::newRow("no title") << QString() << u"get_video.flv"_s << u"avi"_s << u"get_video.flv"_s;
    // The suggestion is cleaned like a title: "../x.flv" becomes ".._x.flv", and stripping the
    // leading dots gives "_x.flv".
    QTest::newRow("unsafe suggestion") << QString() << u"../x.flv"_s << u"flv"_s << u"_x.flv"_s;
    // Falls back to "video" plus the request's extension when there is neither a title nor a
    // suggestion.
    QTest::newRow("nothing") << QString() << QString() << u"wmv"_s << u"video.wmv"_s;
    // Without an extension in the request, the one from the suggested name is used.
    QTest::newRow("no extension") << u"T"_s << u"a.mp4"_s << QString() << u"T.mp4"_s;
    // The 300-character title is cut to 200 characters before the extension is added.
    QTest::newRow("long title") << QString(300, u'x') << QString() << u"flv"_s
                                << QString(200, u'x') + u".flv"_s;
}

void TestMediaSaver::namesWithoutTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, suggested);
    QFETCH(QString, extension);
    MediaRequest r;
    r.pageTitle = title;
    r.suggestedFileName = suggested;
    r.extension = extension;
    QTEST(MediaSaver::fileNameFor(r), "name");
}

QTEST_GUILESS_MAIN(TestMediaSaver)
#include "tst_mediasaver.moc"
