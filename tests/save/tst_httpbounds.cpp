// The HTTP saver's bounds against a server or a page that wants more than a video: a
// service on this machine read through a redirect, a file past the size limit, a body
// without end, a disk filled to the last byte.
#include "fixtureserver.h"
#include "mediasaver.h"
#include "savebounds.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Host = u"media.example.org"_s;
constexpr qint64 MiB = 1024 * 1024;

// The page doubles as the referrer; the title and extension make a successful save come out as
// Bounded.mp4 in the row's folder.
MediaRequest requestFor(const QString &url, const QString &page)
{
    MediaRequest r;
    r.url = QUrl(url);
    r.pageUrl = QUrl(page);
    r.referrer = r.pageUrl;
    r.pageTitle = u"Bounded"_s;
    r.extension = u"mp4"_s;
    return r;
}

} // namespace

class TestHttpBounds final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void localServiceIsNotRead_data();
    void localServiceIsNotRead();
    void sizeLimit_data();
    void sizeLimit();
    void diskMargin_data();
    void diskMargin();

private:
    // The saved path, or "!reason".
    QString save(const MediaRequest &request, qint64 maxFileSize = -1);
    // Regular files only, so a part left by a refused save would show up here.
    QStringList files() const { return QDir(m_dir->path()).entryList(QDir::Files); }

    // Set as the application proxy in initTestCase, so the saver's requests for Host reach its
    // routes.
    FixtureServer m_server;
    // A service on this machine that no page should get read: on a port of its own.
    FixtureServer m_local;
    // Replaced in init for every row.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHttpBounds::initTestCase()
{
    QVERIFY(m_server.listen());
    QVERIFY(m_local.listen());
    m_server.useAsApplicationProxy();
    const QByteArray local = "http://127.0.0.1:" + QByteArray::number(m_local.port());
    // The one resource a refused row must never reach; its requests are counted in each row.
    m_local.route(u"127.0.0.1"_s, u"/secret.mp4"_s, FixtureResponse::media(5000, 3, "video/mp4"));
    m_server.route(Host, u"/to-local"_s, FixtureResponse::redirect(local + "/secret.mp4"));
    m_server.route(Host, u"/to-localhost"_s,
                   FixtureResponse::redirect(
                       "http://localhost:" + QByteArray::number(m_local.port()) + "/secret.mp4"));
    // A private address written in IPv4-mapped IPv6 form, which the saver must still see through
    // and refuse.
    m_server.route(Host, u"/to-private"_s,
                   FixtureResponse::redirect("http://[::ffff:192.168.1.1]:9/secret.mp4"));
    m_server.route(Host, u"/sized"_s, FixtureResponse::media(3 * MiB, 4, "video/mp4"));
    // 512 MiB with omitLength set, so no Content-Length is sent and only the growing body can trip
    // the 2 MiB limit.
    FixtureResponse endless = FixtureResponse::media(512 * MiB, 5, "video/mp4");
    endless.omitLength = true;
    m_server.route(Host, u"/endless"_s, endless);
}

void TestHttpBounds::init()
{
    // A new folder for every row, so files() sees only what that row left.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Request counts start from zero in each row, as the checks on m_local need.
    m_server.clearRequests();
    m_local.clearRequests();
}

// Starts one download with only the size limit set in the policy and waits up to 30 seconds for it
// to leave Running. A finished download yields its path, and any other end yields its error text
// after "!", so each row compares a single string.
QString TestHttpBounds::save(const MediaRequest &request, qint64 maxFileSize)
{
    MediaSaver saver(m_dir->path());
    SavePolicy policy;
    policy.maxFileSize = maxFileSize;
    saver.setPolicy(policy);
    MediaDownload *d = saver.start(request);
    if (!QTest::qWaitFor([d] { return d->state() != Download::State::Running; }, 30000))
        return u"!timeout"_s;
    return d->state() == Download::State::Finished ? d->path() : u'!' + d->errorText();
}

void TestHttpBounds::localServiceIsNotRead_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("saved");
    const QString local = u"http://127.0.0.1:"_s + QString::number(m_local.port());
    QTest::newRow("a redirect to a loopback address")
        << u"http://media.example.org/to-local"_s << u"http://video.example.org/watch"_s << false;
    QTest::newRow("a redirect to localhost") << u"http://media.example.org/to-localhost"_s
                                             << u"http://video.example.org/watch"_s << false;
    QTest::newRow("a redirect to a private address in IPv6 form")
        << u"http://media.example.org/to-private"_s << u"http://video.example.org/watch"_s << false;
    QTest::newRow("a loopback address named by the page")
        << local + u"/secret.mp4"_s << u"http://video.example.org/watch"_s << false;
    // The page and the media are on the same loopback service, so this one save is allowed.
    QTest::newRow("a page of this machine has its own files")
        << local + u"/secret.mp4"_s << local + u"/watch"_s << true;
}

void TestHttpBounds::localServiceIsNotRead()
{
    QFETCH(QString, media);
    QFETCH(QString, page);
    QFETCH(bool, saved);
    const QString result = save(requestFor(media, page));
    if (saved) {
        // The file is saved under the page title, and exactly one request reaches the local
        // service.
        QCOMPARE(result, m_dir->path() + u"/Bounded.mp4"_s);
        QCOMPARE(m_local.requests().size(), 1);
        return;
    }
    // The refusal must name this machine or its network; the local service must have had no
    // request, and no file, not even a part, may be left.
    QVERIFY2(result.startsWith(u'!') && result.contains(u"on this machine or its network"_s),
             qPrintable(result));
    QVERIFY(m_local.requests().isEmpty());
    QCOMPARE(files(), QStringList{});
}

void TestHttpBounds::sizeLimit_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("result");
    // The limit is inclusive: a file of exactly 3 MiB is saved.
    QTest::newRow("under the limit") << u"/sized"_s << 3 * MiB << u"Bounded.mp4"_s;
    // A limit one byte below the announced length refuses the file up front; both sizes print as
    // 3.00 MiB because one byte is far below the two decimals shown.
    QTest::newRow("its length says it is over")
        << u"/sized"_s << 3 * MiB - 1
        << u"!The file is 3.00 MiB, over the size limit of 3.00 MiB"_s;
    // No length is announced, so the saver can only stop once it has received more than 2 MiB.
    QTest::newRow("a body without end")
        << u"/endless"_s << 2 * MiB
        << u"!The file grew past 2.00 MiB, over the size limit of 2.00 MiB"_s;
}

void TestHttpBounds::sizeLimit()
{
    QFETCH(QString, target);
    QFETCH(qint64, limit);
    QFETCH(QString, result);
    const QString got =
        save(requestFor(u"http://"_s + Host + target, u"http://video.example.org/w"_s), limit);
    // A refusal is compared as its message stands, and a success as the full path of the saved
    // file.
    QCOMPARE(got, result.startsWith(u'!') ? result : m_dir->path() + u'/' + result);
    // Nothing is left of a file refused; one saved is whole.
    QCOMPARE(files(), result.startsWith(u'!') ? QStringList{} : QStringList{result});
}

void TestHttpBounds::diskMargin_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("diskBytes");
    QTest::addColumn<qint64>("more");
    QTest::addColumn<bool>("refused");
    constexpr qint64 GiB = 1024 * MiB;
    // 64 MiB, and 1 % of the disk: 164 MiB on a 10000 MiB disk.
    QTest::newRow("plenty") << 5 * GiB << 100 * GiB << 100 * MiB << false;
    // On a 10000 MiB disk, 264 MiB free minus 100 MiB needed leaves exactly the 164 MiB margin,
    // which is still allowed.
    QTest::newRow("just leaves the margin") << 264 * MiB << 10000 * MiB << 100 * MiB << false;
    // One byte more leaves one byte less than 164 MiB, inside the margin, so the save is refused.
    QTest::newRow("one byte into the margin") << 264 * MiB << 10000 * MiB << 100 * MiB + 1 << true;
    // A 100 MiB disk keeps 64 MiB plus 1 MiB; 65 MiB free minus 2 MiB leaves 63 MiB, short of it.
    QTest::newRow("a small disk keeps 64 MiB") << 65 * MiB << 100 * MiB << 2 * MiB << true;
    // Free space already below the margin of a 100 GiB disk refuses even a save that needs nothing
    // more.
    QTest::newRow("already inside the margin") << 10 * MiB << 100 * GiB << qint64(0) << true;
}

void TestHttpBounds::diskMargin()
{
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, diskBytes);
    QFETCH(qint64, more);
    QFETCH(bool, refused);
    // Called directly with the free and total sizes, so no disk has to be filled; an empty string
    // means the save may go on.
    const QString why = SaveBounds::diskRefusal(freeBytes, diskBytes, more, u"/videos"_s);
    QCOMPARE(!why.isEmpty(), refused);
    // A refusal starts with the fixed prefix and names the folder that was checked.
    if (refused)
        QVERIFY2(why.startsWith(u"Disk nearly full: "_s) && why.contains(u"/videos"_s),
                 qPrintable(why));
}

QTEST_GUILESS_MAIN(TestHttpBounds)
#include "tst_httpbounds.moc"
