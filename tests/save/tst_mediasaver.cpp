// The media saver against fixture servers that misbehave: what it writes, where, under
// which name, what it refuses, and what it keeps to continue later.
#include "fixtureserver.h"
#include "fixturesites.h"
#include "mediasaver.h"
#include "resumerecord.h"
#include "savebounds.h"

#include <QDir>
#include <QNetworkProxy>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Every route below is registered for this host and reached through the fixture server set as the
// application proxy.
const QString Host = u"media.example.com"_s;
const QString Page = u"http://www.example.com/watch?v=1"_s;
// 3 MiB and 5 bytes, 3145733 in all; half of it, as the resume rows take it, is 1572866.
constexpr qint64 VideoSize = 3 * 1024 * 1024 + 5;

// The default title and the flv extension make the saved name "A video.flv", which most tests
// expect.
MediaRequest requestFor(const QString &target, const QString &title = u"A video"_s)
{
    MediaRequest r;
    r.url = QUrl(u"http://"_s + Host + target);
    r.pageUrl = QUrl(Page);
    r.pageTitle = title;
    r.extension = u"flv"_s;
    return r;
}

// Returns an empty array when the file cannot be opened, so a missing file looks the same as an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or truncates the file; a failed QVERIFY here ends only this helper, not the calling
// test.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Peak resident memory of this process since the last reset, in KiB.
qint64 peakKiB()
{
    // Linux only; the result is -1 when the status file cannot be read or has no peak line.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// True only if the control file opens and takes the single byte; the memory test skips when it
// does not.
bool resetPeak()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A saver for a kind of address of the test's own, to show how savers are picked.
class RecordingSaver final : public Saver {
public:
    // A download that transfers nothing: its part path is the path plus ".part", it cannot be
    // resumed, and its controls do nothing.
    class Nothing final : public Download {
    public:
        Nothing(const QString &path, int stallSeconds, QObject *parent)
            : Download(path, path + u".part"_s, stallSeconds, parent)
        {
        }
        bool canResume() const override { return false; }
        void cancel() override {}
        void stop() override {}
        void resume() override {}
    };
    // Claims only the test: scheme, so http requests still go to the built-in file download.
    bool handles(const MediaRequest &request) const override
    {
        return request.url.scheme() == u"test";
    }
    // Records each request's URL and the folder from the settings, then returns a download built
    // with the given parent and stall time.
    Download *save(const MediaRequest &request, const SaveSettings &settings,
                   QObject *parent) override
    {
        seen.append(request.url);
        folder = settings.folder;
        return new Nothing(settings.folder + u"/x"_s, settings.stallSeconds, parent);
    }
    QList<QUrl> seen;
    QString folder;
};

} // namespace

// Each row runs with a fresh folder from init, while the fixture server and its routes last for
// the whole test.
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
    void diskFull_data();
    void diskFull();
    void followsRedirectChain();
    void cookiesFollowTheirRules();
    void linksAtTheNameAreNeverFollowed_data();
    void linksAtTheNameAreNeverFollowed();
    void stopKeepsThePartAndCancelRemovesIt();
    void resumesAnEarlierPart_data();
    void resumesAnEarlierPart();
    void anotherVideosPartIsNeverAppended();
    void twoProgramsNeverShareAPart();
    void droppedConnectionCanBeResumed();
    void policies_data();
    void policies();
    void cleanFileName_data();
    void cleanFileName();
    void namesWithoutTitle_data();
    void namesWithoutTitle();
    void memoryStaysFlatWhateverTheSize();
    void aSaverIsPickedByWhatItHandles();

private:
    // Waits for the download to end; returns the path, or the failure as "!reason".
    QString finish(MediaDownload *d);
    // Includes hidden and system entries, so leftovers of any kind show up in the comparisons.
    QStringList files() const
    {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }
    QString at(const QString &name) const { return m_dir->path() + u'/' + name; }
    // A ".part" as an earlier run left it: the first bytes of the video and its record.
    void leavePart(const QString &name, qint64 bytes, const QString &title, const QByteArray &etag);

    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMediaSaver::initTestCase()
{
    QVERIFY(m_server.listen());
    // Set as the application proxy, so the saver's requests for the media host and the CDN host
    // reach these routes.
    m_server.useAsApplicationProxy();
    // The middle number is also the first argument of generatedBytes in the checks, which rebuild
    // this body from it.
    m_server.route(Host, u"/video"_s, FixtureResponse::media(VideoSize, 11, "video/x-flv"));
    FixtureResponse dropped = FixtureResponse::media(2 * 1024 * 1024, 12, "video/x-flv");
    // The connection closes after 1 MiB of the 2 MiB, leaving a part that can be resumed.
    dropped.dropAfter = 1024 * 1024;
    m_server.route(Host, u"/dropped"_s, dropped);
    m_server.route(Host, u"/missing"_s, FixtureResponse::error(404));
    m_server.route(Host, u"/broken"_s, FixtureResponse::error(500));
    FixtureResponse stalled = FixtureResponse::media(1024 * 1024, 13, "video/x-flv");
    // With stall set, the server sends 1000 bytes and then holds the connection open, so a
    // download stays Running at exactly 1000 bytes.
    stalled.dropAfter = 1000;
    stalled.stall = true;
    m_server.route(Host, u"/stalled"_s, stalled);
    // /hop0 to /hop9 each redirect to the next and /hop10 serves the body: ten redirects and
    // eleven requests in all.
    for (int hop = 0; hop < 10; ++hop)
        m_server.route(Host, u"/hop"_s + QString::number(hop),
                       FixtureResponse::redirect("/hop" + QByteArray::number(hop + 1)));
    m_server.route(Host, u"/hop10"_s, FixtureResponse::media(70000, 14, "video/x-flv"));

    // Answers that are not the whole file.
    FixtureResponse part = FixtureResponse::media(100000, 16, "video/x-flv");
    part.status = 206;
    // A 206 for the first 100000 of 300000 bytes, sent to a request that asked for no range.
    part.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes 0-99999/300000")));
    m_server.route(Host, u"/partial"_s, part);
    FixtureResponse lengths = FixtureResponse::media(150, 16, "video/x-flv");
    // omitLength keeps the fixture's own Content-Length out, so only the two conflicting headers
    // below are sent; /negative does the same with one bad value.
    lengths.omitLength = true;
    lengths.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("100")));
    lengths.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("200")));
    m_server.route(Host, u"/lengths"_s, lengths);
    FixtureResponse negative = FixtureResponse::media(150, 16, "video/x-flv");
    negative.omitLength = true;
    negative.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("-5")));
    m_server.route(Host, u"/negative"_s, negative);
    m_server.route(Host, u"/empty"_s, FixtureResponse::media(0, 16, "video/x-flv"));
    // An empty body without a length, like the 204 below, must still be refused as no file.
    FixtureResponse emptyUnsized = FixtureResponse::media(0, 16, "video/x-flv");
    emptyUnsized.omitLength = true;
    m_server.route(Host, u"/empty-unsized"_s, emptyUnsized);
    FixtureResponse noContent = FixtureResponse::media(0, 16, "video/x-flv");
    noContent.status = 204;
    m_server.route(Host, u"/nocontent"_s, noContent);
    m_server.route(Host, u"/page"_s, FixtureResponse::html("<html>Please sign in</html>"));

    // Cookies: the media host redirects to a host of its own.
    m_server.route(Host, u"/away"_s,
                   FixtureResponse::redirect("http://cdn.example.net/file?token=1"));
    m_server.route(u"cdn.example.net"_s, u"/file?token=1"_s,
                   FixtureResponse::media(5000, 17, "video/x-flv"));

    // For resuming: a server that honours ranges and tags its file, one that ignores
    // ranges, and one whose file has changed since.
    FixtureResponse tagged = FixtureResponse::media(VideoSize, 11, "video/x-flv");
    // The tags are quoted as in HTTP; leavePart's records hold "v1", which /changed no longer
    // matches.
    tagged.etag = "\"v1\"";
    m_server.route(Host, u"/tagged"_s, tagged);
    FixtureResponse whole = FixtureResponse::media(VideoSize, 11, "video/x-flv");
    whole.ignoreRange = true;
    m_server.route(Host, u"/whole"_s, whole);
    FixtureResponse changed = FixtureResponse::media(VideoSize, 11, "video/x-flv");
    changed.etag = "\"v2\"";
    m_server.route(Host, u"/changed"_s, changed);
}

// A fresh folder for every row, and request counts from zero.
void TestMediaSaver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server.clearRequests();
}

QString TestMediaSaver::finish(MediaDownload *d)
{
    if (!QTest::qWaitFor([d] { return d->state() != MediaDownload::State::Running; }, 30000))
        return u"!timeout"_s;
    return d->state() == MediaDownload::State::Finished ? d->path() : u'!' + d->errorText();
}

// The part holds the first bytes of the same body /video serves. Its record, at
// ResumeRecord::pathFor, gives the page, title, tag and full size, and says that ranges are
// accepted, so a later save can decide whether to continue it.
void TestMediaSaver::leavePart(const QString &name, qint64 bytes, const QString &title,
                               const QByteArray &etag)
{
    writeFile(at(name), FixtureServer::generatedBytes(11, 0, bytes));
    ResumeRecord record;
    record.page = QUrl(Page);
    record.title = title;
    record.extension = u"flv"_s;
    record.etag = etag;
    record.total = VideoSize;
    record.acceptsRanges = true;
    // A failed QVERIFY here ends only this helper; the caller's later checks then fail instead.
    QVERIFY(record.write(ResumeRecord::pathFor(at(name))));
}

void TestMediaSaver::savesUnderTitleAndExtension()
{
    MediaSaver saver(m_dir->path());
    MediaDownload *d = saver.start(requestFor(u"/video"_s));
    // The name is fixed at start, before any byte arrives.
    QCOMPARE(d->fileName(), u"A video.flv"_s);
    QSignalSpy progress(d, &MediaDownload::progress);
    const QString path = finish(d);
    QCOMPARE(path, at(u"A video.flv"_s));
    QCOMPARE(readAll(path), FixtureServer::generatedBytes(11, 0, VideoSize));
    // Neither the ".part" nor its record is left behind.
    QCOMPARE(files(), QStringList{u"A video.flv"_s});
    QVERIFY(!progress.isEmpty());
    // The last progress signal carries the bytes received and the total, and both equal the full
    // size.
    QCOMPARE(progress.last().at(0).toLongLong(), VideoSize);
    QCOMPARE(progress.last().at(1).toLongLong(), VideoSize);
    QCOMPARE(m_server.requests().size(), 1);
    // Asks for the body unencoded, so the bytes saved are the bytes served.
    QCOMPARE(m_server.requests().first().headers.value("accept-encoding"), QByteArray("identity"));
}

void TestMediaSaver::existingFilesAreKept()
{
    for (const QString &name : {u"A video.flv"_s, u"A video (1).flv"_s})
        writeFile(at(name), "keep me");
    MediaSaver saver(m_dir->path());
    const QString path = finish(saver.start(requestFor(u"/video"_s)));
    // Numbering goes past every name already taken, and neither older file is touched.
    QCOMPARE(path, at(u"A video (2).flv"_s));
    QCOMPARE(readAll(at(u"A video.flv"_s)), QByteArray("keep me"));
    QCOMPARE(readAll(at(u"A video (1).flv"_s)), QByteArray("keep me"));
    QCOMPARE(readAll(path).size(), VideoSize);
}

void TestMediaSaver::sameTitleAtOnceGetsTwoNames()
{
    MediaSaver saver(m_dir->path());
    MediaDownload *a = saver.start(requestFor(u"/video"_s));
    // The second start comes before the first has finished, so the plain name is already held and
    // the second gets (1).
    MediaDownload *b = saver.start(requestFor(u"/video"_s));
    QCOMPARE(finish(a), at(u"A video.flv"_s));
    QCOMPARE(finish(b), at(u"A video (1).flv"_s));
    QCOMPARE(readAll(a->path()), readAll(b->path()));
}

void TestMediaSaver::failuresLeaveNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("404") << u"/missing"_s << u"Server error: 404 Not Found"_s;
    QTest::newRow("500") << u"/broken"_s << u"Server error: 500 Internal Server Error"_s;
    // An empty target marks the row where failuresLeaveNothing swaps in a file URL.
    QTest::newRow("not a web address") << QString() << u"Not a web address"_s;
    QTest::newRow("206 to a request without Range")
        << u"/partial"_s
        << u"The server sent part of a file (HTTP 206, bytes 0-99999/300000) to a request for "
           "all of it"_s;
    QTest::newRow("two lengths") << u"/lengths"_s
                                 << u"The server sent conflicting lengths (Content-Length: 100, "
                                    "200)"_s;
    QTest::newRow("negative length")
        << u"/negative"_s << u"The server sent an invalid length (Content-Length: -5)"_s;
    QTest::newRow("empty 200") << u"/empty"_s << u"The server sent an empty file"_s;
    QTest::newRow("empty 200 without length")
        << u"/empty-unsized"_s << u"The server sent an empty file"_s;
    QTest::newRow("204") << u"/nocontent"_s << u"The server sent no file (HTTP 204)"_s;
    QTest::newRow("a web page") << u"/page"_s
                                << u"The video address led to a web page, not a file"_s;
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
    // startsWith leaves room for details after the reason.
    QVERIFY2(result.startsWith(u'!' + reason), qPrintable(result));
    QCOMPARE(d->state(), MediaDownload::State::Failed);
    // A failed download leaves nothing to resume and no file, part or record in the folder.
    QVERIFY(!d->canResume());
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
    // Recreated in each row, since init gives a fresh folder; in the second row it is the folder
    // the saver is given.
    writeFile(at(u"plain-file"_s), {});
    const QString folder = at(sub);
    MediaSaver saver(folder);
    const QString result = finish(saver.start(requestFor(u"/video"_s)));
    // The folder is checked before any request, and the reason ends with the folder's path.
    QCOMPARE(result, u'!' + reason + folder);
    QVERIFY(m_server.requests().isEmpty());
    QCOMPARE(files(), QStringList{u"plain-file"_s});
}

void TestMediaSaver::diskFull_data()
{
    QTest::addColumn<bool>("sizeKnown");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("options");
    QTest::addColumn<qint64>("body");
    QTest::addColumn<bool>("partKept");
    constexpr qint64 MiB = 1024 * 1024;
    // A known 2 MiB body on a 1 MiB file system is refused before anything is written, with the
    // size it needs in the message.
    QTest::newRow("size known: refused before writing")
        << true << u"Disk full: 2.00 MiB needed, "_s << u"size=1m"_s << 2 * MiB << false;
    // The disk is never filled: a save stops while 64 MiB and 1 % of it are still free.
    QTest::newRow("size unknown, a small disk: refused at once")
        << false << u"Disk nearly full: "_s << u"size=1m"_s << 2 * MiB << false;
    // An 80 MiB disk keeps 64 MiB plus 0.8 MiB free, so roughly 15 MiB of the 40 MiB body is
    // written before the saver stops and keeps the part and its record.
    QTest::newRow("size unknown: stopped at the margin, its part kept")
        << false << u"Disk nearly full: "_s << u"size=80m"_s << 40 * MiB << true;
    // Read-only even for root, so this stands for any folder the user may not write.
    QTest::newRow("read-only folder")
        << true << u"Cannot write to the download folder "_s << u"size=1m,ro"_s << 2 * MiB << false;
}

void TestMediaSaver::diskFull()
{
    QFETCH(bool, sizeKnown);
    QFETCH(QString, reason);
    QFETCH(QString, options);
    QFETCH(qint64, body);
    QFETCH(bool, partKept);
    // A download folder on a small file system of its own.
    const QString folder = at(u"small"_s);
    QVERIFY(QDir().mkpath(folder));
    // Mounting needs root; without it the row is skipped, not failed.
    if (QProcess::execute(u"mount"_s,
                          {u"-t"_s, u"tmpfs"_s, u"-o"_s, options, u"tmpfs"_s, folder}) != 0)
        QSKIP("mounting a small tmpfs needs root");
    // Made only after the mount succeeded, so the file system is unmounted however the row ends.
    const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {folder}); });
    FixtureResponse big = FixtureResponse::media(body, 15, "video/x-flv");
    // Rows that test the margin hide the size, so only the bytes written can trip it.
    big.omitLength = !sizeKnown;
    m_server.route(Host, u"/big"_s, big);
    MediaSaver saver(folder);
    MediaDownload *d = saver.start(requestFor(u"/big"_s));
    const QString result = finish(d);
    QVERIFY2(result.startsWith(u'!' + reason), qPrintable(result));
    const QStringList kept{u"A video.flv.part"_s, u"A video.flv.part.resume"_s};
    // Only the part and its record may remain, and only in the row that stopped at the margin.
    QCOMPARE(QDir(folder).entryList(QDir::Files), partKept ? kept : QStringList());
    if (partKept) {
        const QStorageInfo disk(folder);
        // Stopping left at least the margin free, so the disk was never filled.
        QVERIFY2(disk.bytesAvailable() >= SaveBounds::margin(disk.bytesTotal()),
                 qPrintable(QString::number(disk.bytesAvailable())));
        QVERIFY(d->received() > 0);
    }
    if (options.contains(u"ro"_s))
        QVERIFY(m_server.requestsTo(Host, u"/big"_s).isEmpty()); // refused before any transfer
}

void TestMediaSaver::followsRedirectChain()
{
    MediaSaver saver(m_dir->path());
    const QString path = finish(saver.start(requestFor(u"/hop0"_s)));
    QCOMPARE(readAll(path), FixtureServer::generatedBytes(14, 0, 70000));
    // Each address once: a second fetch would use up a single-use address.
    QCOMPARE(m_server.requests().size(), 11);
}

void TestMediaSaver::cookiesFollowTheirRules()
{
    MediaSaver saver(m_dir->path());
    MediaRequest request = requestFor(u"/away"_s);
    request.referrer = QUrl(Page);
    request.userAgent = "FixtureAgent/1.0";
    QNetworkCookie session("session", "s3cr3t");
    session.setDomain(Host); // host-only, as the engine reports it
    session.setPath(u"/"_s);
    session.setHttpOnly(true);
    QNetworkCookie elsewhere("other", "site");
    elsewhere.setDomain(u".example.org"_s);
    elsewhere.setPath(u"/"_s);
    // One host-only cookie for the media host and one for an unrelated domain.
    request.cookies = {session, elsewhere};
    const QString path = finish(saver.start(request));
    QCOMPARE(readAll(path), FixtureServer::generatedBytes(17, 0, 5000));
    const QList<RecordedRequest> first = m_server.requestsTo(Host, u"/away"_s);
    const QList<RecordedRequest> second = m_server.requestsTo(u"cdn.example.net"_s, u"/file"_s);
    QCOMPARE(first.size(), 1);
    QCOMPARE(second.size(), 1);
    // Only the host-only cookie goes to the media host; the other domain's cookie is never sent.
    QCOMPARE(first.first().headers.value("cookie"), QByteArray("session=s3cr3t"));
    // The redirect leads to another host, so the host-only cookie must not follow it.
    QVERIFY2(!second.first().headers.contains("cookie"), second.first().headers.value("cookie"));
    for (const RecordedRequest &r : {first.first(), second.first()}) {
        // The referrer and user agent are sent on both hops alike.
        QCOMPARE(r.headers.value("referer"), Page.toUtf8());
        QCOMPARE(r.headers.value("user-agent"), QByteArray("FixtureAgent/1.0"));
    }
}

void TestMediaSaver::linksAtTheNameAreNeverFollowed_data()
{
    QTest::addColumn<QString>("name");   // where the link is
    QTest::addColumn<QString>("target"); // what it points to
    QTest::addColumn<QString>("saved");
    QTest::newRow("dangling link at the name")
        << u"A video.flv"_s << u"elsewhere/planted.desktop"_s << u"A video (1).flv"_s;
    QTest::newRow("dangling link into a missing folder")
        << u"A video.flv"_s << u"/nonexistent-folder/x.flv"_s << u"A video (1).flv"_s;
    QTest::newRow("link to a file of ours")
        << u"A video.flv"_s << u"mine.txt"_s << u"A video (1).flv"_s;
    // A link at the part name blocks the plain name too, so the next number is taken.
    QTest::newRow("dangling link at the .part name")
        << u"A video.flv.part"_s << u"planted.desktop"_s << u"A video (1).flv"_s;
}

void TestMediaSaver::linksAtTheNameAreNeverFollowed()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(QString, saved);
    QVERIFY(QDir().mkpath(at(u"elsewhere"_s)));
    writeFile(at(u"mine.txt"_s), "mine");
    // Makes a symbolic link at the name whose target is stored exactly as given, relative or
    // absolute.
    QVERIFY(QFile::link(target, at(name)));
    MediaSaver saver(m_dir->path());
    const QString path = finish(saver.start(requestFor(u"/video"_s)));
    QCOMPARE(path, at(saved));
    QCOMPARE(readAll(path), FixtureServer::generatedBytes(11, 0, VideoSize));
    // The link is as it was; nothing was written where it points.
    char link[256] = {};
    QVERIFY(::readlink(QFile::encodeName(at(name)).constData(), link, sizeof link - 1) > 0);
    QCOMPARE(QString::fromUtf8(link), target);
    QCOMPARE(readAll(at(u"mine.txt"_s)), QByteArray("mine"));
    // Neither place a relative target could point to may have been created.
    QVERIFY(!QFile::exists(at(u"elsewhere/planted.desktop"_s)));
    QVERIFY(!QFile::exists(at(u"planted.desktop"_s)));
}

void TestMediaSaver::stopKeepsThePartAndCancelRemovesIt()
{
    {
        MediaSaver saver(m_dir->path());
        MediaDownload *d = saver.start(requestFor(u"/stalled"_s));
        // The stalled route sends 1000 bytes and then nothing, so the download waits here in
        // Running.
        QVERIFY(QTest::qWaitFor([&] { return d->received() == 1000; }, 10000));
        QCOMPARE(saver.running(), QList<Download *>{d});
        QSignalSpy failed(d, &MediaDownload::failed);
        saver.stopAll(); // what quitting does
        // Stopping ends the download as Stopped, reports it once through failed and keeps its 1000
        // bytes.
        QCOMPARE(d->state(), MediaDownload::State::Stopped);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(d->received(), 1000);
        QVERIFY(saver.running().isEmpty());
    }
    // Leaving the block destroyed the saver; the part and its resume record stay.
    QCOMPARE(files(), (QStringList{u"A video.flv.part"_s, u"A video.flv.part.resume"_s}));
    QCOMPARE(QFileInfo(at(u"A video.flv.part"_s)).size(), 1000);

    // The next request for the same video asks for the rest, and a cancel removes it all.
    m_server.clearRequests();
    MediaSaver saver(m_dir->path());
    // The same name and title find the part and its record, so the part is reused and the request
    // starts at byte 1000.
    MediaDownload *d = saver.start(requestFor(u"/stalled"_s));
    QCOMPARE(d->partPath(), at(u"A video.flv.part"_s));
    // The stalled route again sends 1000 bytes, now after the first 1000, for 2000 in all.
    QVERIFY(QTest::qWaitFor([&] { return d->received() == 2000; }, 10000));
    QCOMPARE(m_server.requests().first().headers.value("range"), QByteArray("bytes=1000-"));
    QSignalSpy failed(d, &MediaDownload::failed);
    // Cancel reports failed with "Cancelled" and removes both the part and the record.
    d->cancel();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), u"Cancelled"_s);
    QCOMPARE(d->state(), MediaDownload::State::Cancelled);
    QCOMPARE(files(), QStringList());

    // Quitting with a download running: the saver goes, the ".part" stays.
    auto quitting = std::make_unique<MediaSaver>(m_dir->path());
    MediaDownload *last = quitting->start(requestFor(u"/stalled"_s));
    QVERIFY(QTest::qWaitFor([&] { return last->received() == 1000; }, 10000));
    // Destroying a saver with a download running keeps the part, as a stop would.
    quitting.reset();
    QCOMPARE(files(), (QStringList{u"A video.flv.part"_s, u"A video.flv.part.resume"_s}));
}

void TestMediaSaver::resumesAnEarlierPart_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("kept");      // bytes in the ".part"
    QTest::addColumn<QByteArray>("tag");   // the entity tag the record holds
    QTest::addColumn<QByteArray>("range"); // the Range header the server got
    QTest::addColumn<QByteArray>("ifRange");
    const qint64 half = VideoSize / 2;
    const QByteArray rest = "bytes=" + QByteArray::number(half) + '-';
    QTest::newRow("server honours the range")
        << u"/tagged"_s << half << QByteArray("\"v1\"") << rest << QByteArray("\"v1\"");
    // The record holds no tag, so no If-Range is sent; the server answers with the whole file and
    // the saver starts over.
    QTest::newRow("server ignores ranges: starts over")
        << u"/whole"_s << half << QByteArray() << rest << QByteArray();
    // The record's "v1" no longer matches the server's "v2", so the conditional range fails and
    // the whole file comes back.
    QTest::newRow("file changed since: starts over")
        << u"/changed"_s << half << QByteArray("\"v1\"") << rest << QByteArray("\"v1\"");
    // A part already at full size still sends a range, one starting at the end.
    QTest::newRow("the part holds it all already")
        << u"/tagged"_s << VideoSize << QByteArray("\"v1\"")
        << "bytes=" + QByteArray::number(VideoSize) + '-' << QByteArray("\"v1\"");
}

void TestMediaSaver::resumesAnEarlierPart()
{
    QFETCH(QString, target);
    QFETCH(qint64, kept);
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, ifRange);
    leavePart(u"A video.flv.part"_s, kept, u"A video"_s, tag);
    MediaSaver saver(m_dir->path());
    const QString path = finish(saver.start(requestFor(target)));
    QCOMPARE(path, at(u"A video.flv"_s));
    // Whatever the server did, the result is the whole file, byte for byte.
    QVERIFY(readAll(path) == FixtureServer::generatedBytes(11, 0, VideoSize));
    QCOMPARE(files(), QStringList{u"A video.flv"_s});
    const QList<RecordedRequest> sent = m_server.requests();
    QVERIFY(!sent.isEmpty());
    // Every row asks from the part's size; value() gives an empty array for a header not sent,
    // which is what the second row expects for If-Range.
    QCOMPARE(sent.first().headers.value("range"), range);
    QCOMPARE(sent.first().headers.value("if-range"), ifRange);
}

void TestMediaSaver::anotherVideosPartIsNeverAppended()
{
    // A part at the name whose record holds a different title.
    leavePart(u"A video.flv.part"_s, 1000, u"Another video with the same name"_s, {});
    const QByteArray before = readAll(at(u"A video.flv.part"_s));
    MediaSaver saver(m_dir->path());
    const QString path = finish(saver.start(requestFor(u"/video"_s)));
    // The part is not this video's, so the save takes the next name, sends no range and leaves the
    // part as it was.
    QCOMPARE(path, at(u"A video (1).flv"_s));
    QVERIFY(readAll(path) == FixtureServer::generatedBytes(11, 0, VideoSize));
    QCOMPARE(readAll(at(u"A video.flv.part"_s)), before);
    QVERIFY(!m_server.requests().first().headers.contains("range"));
}

void TestMediaSaver::twoProgramsNeverShareAPart()
{
    // Two savers of their own, as two programs saving the same video at once would be.
    MediaSaver first(m_dir->path());
    MediaSaver second(m_dir->path());
    // a holds the part at the plain name and is stalled there at 1000 bytes.
    MediaDownload *a = first.start(requestFor(u"/stalled"_s));
    QVERIFY(QTest::qWaitFor([&] { return a->received() == 1000; }, 10000));
    MediaDownload *b = second.start(requestFor(u"/stalled"_s));
    // A part being written by another saver is not taken over: b gets the next name and asks for
    // the whole file.
    QCOMPARE(b->partPath(), at(u"A video (1).flv.part"_s));
    QVERIFY(QTest::qWaitFor([&] { return b->received() == 1000; }, 10000));
    QCOMPARE(QFileInfo(a->partPath()).size(), 1000);
    // b's request is the last one made.
    QVERIFY(!m_server.requests().last().headers.contains("range"));
}

void TestMediaSaver::droppedConnectionCanBeResumed()
{
    MediaSaver saver(m_dir->path());
    MediaDownload *d = saver.start(requestFor(u"/dropped"_s));
    const QString result = finish(d);
    // The connection closed after 1 MiB, which is reported as lost, not as a refusal.
    QVERIFY2(result.startsWith(u"!Network connection lost"_s), qPrintable(result));
    QVERIFY(d->canResume());
    QCOMPARE(QFileInfo(d->partPath()).size(), 1024 * 1024);
    // resume() restarts at once and is back in Running before it returns.
    d->resume();
    QCOMPARE(d->state(), MediaDownload::State::Running);
    QCOMPARE(finish(d), at(u"A video.flv"_s));
    QVERIFY(readAll(d->path()) == FixtureServer::generatedBytes(12, 0, 2 * 1024 * 1024));
    QCOMPARE(m_server.requests().size(), 2);
    // The second request asks from byte 1048576, the 1 MiB already in the part.
    QCOMPARE(m_server.requests().last().headers.value("range"), QByteArray("bytes=1048576-"));
    QCOMPARE(files(), QStringList{u"A video.flv"_s});
}

void TestMediaSaver::policies_data()
{
    QTest::addColumn<bool>("resume");
    QTest::addColumn<int>("existing");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("ranged");
    const QString video = u"A video.flv"_s;
    // Without resume, the part at (1) is not continued: it starts over with no range and becomes
    // "A video (1).flv" beside the older file.
    QTest::newRow("no resume: the part starts over")
        << false << int(SavePolicy::Existing::Number) << u"A video (1).flv"_s
        << QStringList{u"A video (1).flv"_s, video} << 1 << false;
    // Skip finishes at once with the existing file's path, sends nothing and leaves the older file
    // and the part as they were.
    QTest::newRow("skip: the file is there")
        << true << int(SavePolicy::Existing::Skip) << video
        << QStringList{u"A video (1).flv.part"_s, u"A video (1).flv.part.resume"_s, video} << 0
        << false;
    // Overwrite with resume continues the part at (1) with a range, then takes the existing name,
    // so only that file is left.
    QTest::newRow("overwrite: the part is resumed, then replaces the file")
        << true << int(SavePolicy::Existing::Overwrite) << video << QStringList{video} << 1 << true;
    // Overwrite without resume downloads from the start, replaces the older file and removes the
    // part and its record.
    QTest::newRow("overwrite without resume") << false << int(SavePolicy::Existing::Overwrite)
                                              << video << QStringList{video} << 1 << false;
}

void TestMediaSaver::policies()
{
    QFETCH(bool, resume);
    QFETCH(int, existing);
    QFETCH(QString, saved);
    QFETCH(QStringList, after);
    QFETCH(int, requests);
    QFETCH(bool, ranged);
    // Every row starts with an older file at the plain name and a matching 1000-byte part at the
    // (1) name.
    writeFile(at(u"A video.flv"_s), "an older file");
    leavePart(u"A video (1).flv.part"_s, 1000, u"A video"_s, {});
    MediaSaver saver(m_dir->path());
    // Braced positionally: the resume flag first, then the rule for an existing file.
    saver.setPolicy({resume, SavePolicy::Existing(existing)});
    MediaDownload *d = saver.start(requestFor(u"/video"_s));
    QCOMPARE(finish(d), at(saved));
    // skipped() is true exactly in the row that made no request.
    QCOMPARE(d->skipped(), requests == 0);
    QCOMPARE(files(), after);
    QCOMPARE(m_server.requests().size(), requests);
    if (requests > 0) {
        QVERIFY(readAll(at(saved)) == FixtureServer::generatedBytes(11, 0, VideoSize));
        QCOMPARE(m_server.requests().first().headers.contains("range"), ranged);
    } else {
        QCOMPARE(readAll(at(saved)), QByteArray("an older file"));
    }
}

void TestMediaSaver::cleanFileName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"My video"_s << u"My video"_s;
    QTest::newRow("separators") << u"a/b\\c"_s << u"a_b_c"_s;
    QTest::newRow("reserved") << u"Cats: dogs? <1> \"x\" | *"_s << u"Cats_ dogs_ _1_ _x_ _ _"_s;
    // "../../etc/passwd" loses its leading "..", then each "/" becomes "_", which gives
    // "_.._etc_passwd".
    QTest::newRow("path climb") << u"../../etc/passwd"_s << u"_.._etc_passwd"_s;
    QTest::newRow("leading dots") << u"...hidden"_s << u"hidden"_s;
    QTest::newRow("control chars") << u"a\tb\nc\u0001d"_s << u"a_b_c_d"_s;
    QTest::newRow("C1 controls") << u"a\u0085b\u009Bc"_s << u"a_b_c"_s;
    // Direction and invisible format characters are dropped outright, while a line separator
    // becomes a space.
    QTest::newRow("bidi override") << u"clip\u202Evlf.exe"_s << u"clipvlf.exe"_s;
    QTest::newRow("invisible marks") << u"cl\u200Bip\u00AD\uFEFF\u2060s"_s << u"clips"_s;
    QTest::newRow("line separator") << u"two\u2028lines"_s << u"two lines"_s;
    // Nothing is left once the dots go, so the result is empty.
    QTest::newRow("only dots") << u".."_s << QString();
    QTest::newRow("unicode kept") << u"Видео 東京 🎬"_s << u"Видео 東京 🎬"_s;
    // A reserved device name gets an underscore after its base name, before any extension and in
    // any case; a trailing blank is trimmed first.
    QTest::newRow("device name") << u"CON"_s << u"CON_"_s;
    QTest::newRow("device name, any case and extension") << u"lpt1.txt"_s << u"lpt1_.txt"_s;
    QTest::newRow("device name with blanks") << u"nul "_s << u"nul_"_s;
    // A longer name that only starts with a device name is kept.
    QTest::newRow("not a device name") << u"CONSOLE"_s << u"CONSOLE"_s;
}

void TestMediaSaver::cleanFileName()
{
    QFETCH(QString, title);
    QTEST(MediaSaver::cleanFileName(title), "name");
}

void TestMediaSaver::namesWithoutTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");
    QTest::newRow("title") << u"T"_s << u"avi"_s << u"T.avi"_s;
    // An empty title, one of dots only and one of invisible marks only all fall back to "video".
    QTest::newRow("no title") << QString() << u"flv"_s << u"video.flv"_s;
    QTest::newRow("title of dots") << u"..."_s << u"flv"_s << u"video.flv"_s;
    QTest::newRow("title of invisible marks") << u"\u202E\u200B"_s << u"wmv"_s << u"video.wmv"_s;
    QTest::newRow("no extension") << u"T"_s << QString() << u"T"_s;
    // A 300-character title is cut to 200 characters before the extension is added; with no
    // extension there is no dot either.
    QTest::newRow("long title") << QString(300, u'x') << u"flv"_s << QString(200, u'x') + u".flv"_s;
}

void TestMediaSaver::namesWithoutTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, extension);
    MediaRequest r;
    r.pageTitle = title;
    r.extension = extension;
    QTEST(MediaSaver::fileNameFor(r), "name");
}

void TestMediaSaver::memoryStaysFlatWhateverTheSize()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps freed memory in quarantine: peak RSS grows by design");
#endif
    // A server in a process of its own sends a body with no length that never ends, as
    // fast as loopback goes: whatever piles up would be in this process.
    QProcess server;
    // The server prints its port on its first line of output, read below.
    server.start(QStringLiteral(REELCATCH_FIXTURE_SERVER_PATH), {u"--big-mib"_s, u"1"_s});
    QVERIFY(server.waitForReadyRead(10000));
    const quint16 port = quint16(server.readLine().trimmed().toUInt());
    // The two guards kill the server and restore the proxy however the test ends.
    const auto stopServer = qScopeGuard([&] {
        server.kill();
        server.waitForFinished();
    });
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    // Every request this process makes now goes to that server.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, port));
    const auto restoreProxy = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(before); });
    // Where the peak cannot be reset, the test skips rather than fails.
    if (!resetPeak())
        QSKIP("this kernel cannot reset the peak of resident memory");

    const FixtureVideo big = FixtureSites::bigVideo(1024 * 1024);
    MediaRequest request;
    request.url =
        QUrl(u"http://"_s + big.mediaHost + big.mediaTarget + FixtureSites::endlessSuffix());
    request.pageTitle = u"endless"_s;
    request.extension = u"flv"_s;
    MediaSaver saver(m_dir->path());
    MediaDownload *d = saver.start(request);
    // Measuring starts only after the first 16 MiB, with the peak reset there, so growth is
    // counted from a transfer already running.
    QVERIFY(QTest::qWaitFor([&] { return d->received() >= 16 * 1024 * 1024; }, 60000));
    QVERIFY(resetPeak());
    const qint64 base = peakKiB();

    // A disk that takes two seconds for one write: the network must wait for it.
    QObject slowDisk;
    // slowDisk lives on the transfer thread, so the queued two-second sleep blocks that thread and
    // nothing is written meanwhile.
    slowDisk.moveToThread(saver.transferThread());
    QMetaObject::invokeMethod(&slowDisk, [] { QThread::msleep(2000); });
    // The main thread waits out the same two seconds; received stops growing, and the peak shows
    // whether the network kept reading into memory meanwhile.
    QTest::qWait(2000);
    const qint64 stuck = d->received();
    const qint64 afterPause = peakKiB();
    // Once the transfer thread is free again, the download moves on.
    QVERIFY(QTest::qWaitFor([&] { return d->received() > stuck; }, 10000));

    QVERIFY(QTest::qWaitFor([&] { return d->received() >= 320 * 1024 * 1024; }, 120000));
    const qint64 after320 = peakKiB();
    // No length was ever sent, so the total stays -1.
    QCOMPARE(d->total(), -1);
    d->stop();
    // Both peaks must stay within 16 MiB (16384 KiB) of the base, whether the disk is stalled or
    // 320 MiB have passed.
    QVERIFY2(afterPause - base < 16 * 1024 && after320 - base < 16 * 1024,
             qPrintable(u"peak RSS after 16 MiB %1 KiB, after a 2 s stall of the disk %2 KiB, "
                        "after 320 MiB %3 KiB"_s.arg(base)
                            .arg(afterPause)
                            .arg(after320)));
    // The bytes went to the part on disk, at least 320 MiB of them.
    QVERIFY(QFileInfo(d->partPath()).size() >= 320 * 1024 * 1024);
}

QTEST_GUILESS_MAIN(TestMediaSaver)
#include "tst_mediasaver.moc"

void TestMediaSaver::aSaverIsPickedByWhatItHandles()
{
    MediaSaver saver(m_dir->path());
    // addSaver takes ownership; the raw pointer stays usable because saver keeps the object until
    // this function ends.
    auto owned = std::make_unique<RecordingSaver>();
    RecordingSaver *added = owned.get();
    saver.addSaver(std::move(owned));
    QSignalSpy started(&saver, &MediaSaver::downloadStarted);

    MediaRequest mine = requestFor(u"/video"_s);
    mine.url = QUrl(u"test:clip"_s);
    // save() picks the added saver through its handles(); that saver then gets the request and the
    // saver's folder.
    Download *d = saver.save(mine);
    QCOMPARE(added->seen, QList<QUrl>{mine.url});
    QCOMPARE(added->folder, m_dir->path());
    QCOMPARE(started.size(), 1);
    // downloadStarted carries the same download that save() returned.
    QCOMPARE(started.first().at(0).value<Download *>(), d);

    // What it does not handle still goes to the file saver.
    auto *file = qobject_cast<MediaDownload *>(saver.save(requestFor(u"/video"_s)));
    QVERIFY(file);
    QCOMPARE(finish(file), at(u"A video.flv"_s));
    QCOMPARE(added->seen.size(), 1);
    // Both saves are announced, but the added saver saw only its own request.
    QCOMPARE(started.size(), 2);
}
