// The seven extraction scripts, run by the real engine against the fixture sites.
#include "enginetest.h"
#include "fixturesites.h"
#include "mediasaver.h"
#include "scriptfinder.h"
#include "sitecatalogue.h"
#include "webenginebrowser.h"

#include <QDir>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Each case drives the real engine-backed WebEngineBrowser, with the fixture server installed as
// the application proxy in initTestCase, so every site host the pages name is answered by fixture
// routes.
class TestExtraction final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void savesEachSitesVideo_data();
    void savesEachSitesVideo();
    void alerts_data();
    void alerts();
    void googleTakesTheLastEmbed();
    void largePageAndRedirectChain_data();
    void largePageAndRedirectChain();
    void busyCoversEveryNavigation();
    void goHomeShowsBlankPage();

private:
    // Shorthand for fetchVideo that always saves into the current case's temporary directory.
    FetchResult fetch(const QString &page, int site, int format);

    FixtureServer m_server;
    FakeMessageBoxes m_messages;
    // One browser shared by every case of the class; made once in initTestCase and reset in
    // cleanupTestCase.
    std::unique_ptr<WebEngineBrowser> m_browser;
    // Replaced in init, so each case starts with a new, empty directory and the previous one is
    // removed when its QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExtraction::initTestCase()
{
    QVERIFY(m_server.listen());
    FixtureSites::install(m_server);
    // The proxy is set before the browser is created, the same order every test class here uses.
    m_server.useAsApplicationProxy();
    m_browser = std::make_unique<WebEngineBrowser>(m_messages);
}

void TestExtraction::cleanupTestCase()
{
    m_browser.reset();
}

void TestExtraction::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages.shown.clear();
    // Clearing the recorded requests keeps requestsTo from returning traffic of earlier cases,
    // e.g. the referrer check in savesEachSitesVideo reads media.last().
    m_server.clearRequests();
}

FetchResult TestExtraction::fetch(const QString &page, int site, int format)
{
    return fetchVideo(*m_browser, m_dir->path(), QUrl(page), site, format);
}

void TestExtraction::savesEachSitesVideo_data()
{
    QTest::addColumn<QString>("name");
    // One data row per fixture video, named after it, so a failure names the site it came from.
    for (const FixtureVideo &v : FixtureSites::videos())
        QTest::newRow(qPrintable(v.name)) << v.name;
}

void TestExtraction::savesEachSitesVideo()
{
    QFETCH(QString, name);
    const FixtureVideo v = FixtureSites::video(name);
    const FetchResult r = fetch(v.pageUrl, v.site, v.format);
    // On failure r.text holds the reason and is printed as the message.
    QVERIFY2(r.outcome == Outcome::Saved, qPrintable(r.text));
    // The directory is fresh for each case, so the path is exactly directory plus the fixture's
    // file name, with no numbered suffix.
    QCOMPARE(r.text, m_dir->path() + u'/' + v.fileName);
    QFile saved(r.text);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == v.bytes());
    // Exactly one regular file: no second copy and no partial file is left beside the video.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{v.fileName});
    QVERIFY(m_messages.shown.isEmpty());
    // The saver fetched the media as the page would: with the watch page as referrer.
    const QList<RecordedRequest> media = m_server.requestsTo(v.mediaHost, v.mediaTarget);
    QVERIFY(!media.isEmpty());
    // Header names are looked up in lower case as the server records them; the value must equal
    // the watch page's address.
    QCOMPARE(media.last().headers.value("referer"), v.pageUrl.toUtf8());
}

void TestExtraction::alerts_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("site");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("alert");
    for (const FixtureSites::AlertPage &a : FixtureSites::alertPages())
        QTest::newRow(qPrintable(a.name)) << a.pageUrl << a.site << a.format << a.alert;
}

void TestExtraction::alerts()
{
    QFETCH(QString, page);
    QFETCH(int, site);
    QFETCH(int, format);
    QFETCH(QString, alert);
    const FetchResult r = fetch(page, site, format);
    // For an Alert outcome the result text is the alert itself, shown in exactly one box, and no
    // file is written.
    QCOMPARE(r.outcome, Outcome::Alert);
    QCOMPARE(r.text, alert);
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown.first().text, alert);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

void TestExtraction::googleTakesTheLastEmbed()
{
    // The page carries two embeds; the saved bytes must equal those of the video googleTwoEmbeds
    // describes.
    const FixtureVideo v = FixtureSites::googleTwoEmbeds();
    const FetchResult r = fetch(v.pageUrl, v.site, v.format);
    QVERIFY2(r.outcome == Outcome::Saved, qPrintable(r.text));
    QFile saved(r.text);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == v.bytes());
}

void TestExtraction::largePageAndRedirectChain_data()
{
    QTest::addColumn<int>("pageMiB");
    QTest::addColumn<int>("hops");
    QTest::newRow("20 MB watch page") << 20 << 0;
    QTest::newRow("10 redirects to the media") << 0 << 10;
}

void TestExtraction::largePageAndRedirectChain()
{
    QFETCH(int, pageMiB);
    QFETCH(int, hops);
    // The id encodes both row values, e.g. 20 MiB and 0 hops gives big20hops0, so each row gets
    // its own routes.
    const QString id = u"big"_s + QString::number(pageMiB) + u"hops"_s + QString::number(hops);
    QByteArray page =
        "<html><head><title>Odd page</title><script>var a = \"video_id=" + id.toLatin1() +
        "&l=1&t=x&f=1\";</script></head><body>";
    // Each paragraph is 3 + 1017 + 5 = 1025 bytes, and 1024 of them make one MiB row step: 20 MiB
    // gives 20480 paragraphs, 20,992,000 bytes plus head and tail.
    for (int i = 0; i < pageMiB * 1024; ++i)
        page += "<p>" + QByteArray(1017, 'x') + "</p>\n";
    page += "</body></html>";
    // The page's script variable carries video_id=id and t=x, the same values the media target
    // below is built from.
    m_server.route(u"www.youtube.com"_s, u"/watch?v="_s + id, FixtureResponse::html(page));
    const QString media = u"/get_video?video_id="_s + id + u"&t=x"_s;
    QString target = media;
    // Each hop moves the route one step: with 10 hops the media address redirects to /hop/id/0,
    // that to /hop/id/1, and so on to /hop/id/9, which serves the bytes; with 0 hops the media
    // address serves them directly.
    for (int hop = 0; hop < hops; ++hop) {
        const QString next = u"/hop/"_s + id + u'/' + QString::number(hop);
        m_server.route(u"www.youtube.com"_s, target, FixtureResponse::redirect(next.toLatin1()));
        target = next;
    }
    m_server.route(u"www.youtube.com"_s, target, FixtureResponse::media(123456, 31, "video/x-flv"));

    const FetchResult r = fetch(u"http://www.youtube.com/watch?v="_s + id, 1, FormatFlv);
    QVERIFY2(r.outcome == Outcome::Saved, qPrintable(r.text));
    // The saved name is the page title plus the format's extension.
    QCOMPARE(QFileInfo(r.text).fileName(), u"Odd page.flv"_s);
    QFile saved(r.text);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == FixtureServer::generatedBytes(31, 0, 123456));
}

void TestExtraction::busyCoversEveryNavigation()
{
    const FixtureVideo v = FixtureSites::video(u"putfile"_s);
    MediaSaver saver(m_dir->path());
    ScriptFinder finder(*m_browser);
    QSignalSpy media(&finder, &Finder::found);
    connect(&finder, &Finder::found, &saver, &MediaSaver::start);

    m_browser->Navigate(v.pageUrl);
    // Busy turns true immediately on Navigate, before any load signal from the engine.
    QVERIFY(m_browser->Busy()); // at once, before the engine has even started
    QVERIFY(waitUntil([&] { return !m_browser->Busy(); }, 20000));
    QCOMPARE(m_browser->pageTitle(), v.title);

    // The script's navigation turns into a download at once; a poller still sees it busy.
    finder.find({QUrl(v.pageUrl), v.site, v.format});
    QVERIFY(media.wait(20000));
    QVERIFY(m_browser->Busy());
    QVERIFY(waitUntil([&] { return !m_browser->Busy(); }, 20000));
    // The found signal carries a MediaRequest; its extension must be flv for the putfile fixture.
    QCOMPARE(media.first().first().value<MediaRequest>().extension, u"flv"_s);
    // The saver connected to found writes the file; waiting for it keeps the download inside this
    // case.
    QVERIFY(waitUntil([&] { return QFile::exists(m_dir->path() + u'/' + v.fileName); }, 20000));
}

void TestExtraction::goHomeShowsBlankPage()
{
    m_browser->GoHome();
    // Loading of the blank page has ended once Busy clears.
    QVERIFY(waitUntil([&] { return !m_browser->Busy(); }, 20000));
    // Once, under load, the end of loading came before the blank page's address showed;
    // nothing in the program reads the address there.
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->page()->url(), QUrl(u"about:blank"_s), 10000);
    // Refresh followed by Stop must leave the browser not Busy at once, without waiting for the
    // engine.
    m_browser->Refresh();
    m_browser->Stop();
    QVERIFY(!m_browser->Busy());
}

RC_ENGINE_TEST_MAIN(TestExtraction)
#include "tst_extraction.moc"
