// The Any site through the real engine: today's kind of video pages, found by watching
// the page and saved whole, streams included; pages whose media is broken.
#include "enginetest.h"
#include "fixturesites.h"
#include "mediafinder.h"
#include "modernsites.h"
#include "packetdigest.h"
#include "sitecatalogue.h"
#include "streammedia.h"
#include "webenginebrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

using namespace Qt::StringLiterals;

namespace {

// The file's whole content, or an empty array when it cannot be opened.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One browser serves every test; each test gets a fresh folder and MediaSaver from init.
class TestAnySite final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void addressHints_data();
    void addressHints();
    void savesThePagesVideo_data();
    void savesThePagesVideo();
    void consentWallWaitsForAPerson();
    void brokenMediaEndsWithAReason_data();
    void brokenMediaEndsWithAReason();
    void fiveSitesAreNotWatched();
    void aLyingPageIsNotBelieved();

private:
    // Filled by fetch's slots: ended tells whether finished came before the wait ran out, and
    // notes keep the run's messages for failure output.
    struct Run {
        Outcome outcome = Outcome::Failed;
        QString text = QStringLiteral("no outcome");
        QString rejection;
        bool ended = false;
        QStringList notes;
        Download *download = nullptr;
    };
    // One request on the Any site, as reelcatch-get makes it.
    // waitForPerson: as the window does, with Show page at hand.
    Run fetch(const QString &page, int timeoutSeconds,
              const std::function<void()> &whileLooking = {}, bool waitForPerson = false);
    // A path inside the generated media folder.
    QString source(const QString &relative) const { return m_media + u'/' + relative; }
    QString compareWithSource(const QString &saved, const QString &videoSource,
                              const QString &audioSource) const
    {
        // An empty string means the saved file matches the source streams.
        return compareWithSources(saved, m_media, videoSource, audioSource);
    }

    // The generated stream media, made in initTestCase from REELCATCH_STREAM_MEDIA.
    QString m_media = QStringLiteral(REELCATCH_STREAM_MEDIA);
    FixtureServer m_server;
    FakeMessageBoxes m_messages;
    std::unique_ptr<WebEngineBrowser> m_browser;
    std::unique_ptr<MediaSaver> m_saver;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAnySite::initTestCase()
{
    // Returns error text, empty when the media was made.
    const QString error = StreamMedia::make(m_media);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_server.listen());
    ModernSites::install(m_server, m_media);
    FixtureSites::install(m_server);
    // Every request the engine makes goes to the fixture server, whatever host it names.
    m_server.useAsApplicationProxy();
    m_browser = std::make_unique<WebEngineBrowser>(m_messages);
}

void TestAnySite::cleanupTestCase()
{
    // The saver goes before the browser.
    m_saver.reset();
    m_browser.reset();
}

void TestAnySite::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_saver = std::make_unique<MediaSaver>(m_dir->path());
    // requestsTo checks in a test see only that test's requests.
    m_server.clearRequests();
}

TestAnySite::Run TestAnySite::fetch(const QString &page, int timeoutSeconds,
                                    const std::function<void()> &whileLooking, bool waitForPerson)
{
    Run run;
    RunOptions options = terminalRunOptions(timeoutSeconds);
    options.waitForPerson = waitForPerson;
    // The file as the server sent it: what is kept with it is tested on its own.
    options.keep = {KeepOptions::Subtitles::None, {}, false, false};
    // Lives on the stack, and each connection has it as context, so the lambdas that capture run
    // by reference end with it.
    RequestRun request(*m_browser, *m_saver, options);
    QObject::connect(&request, &RequestRun::finished, &request, [&](const RequestRun::Result &r) {
        run.outcome = r.outcome;
        run.text = r.text;
        run.rejection = r.rejection;
        run.ended = true;
    });
    QObject::connect(&request, &RequestRun::downloadStarted, &request,
                     [&](Download *d) { run.download = d; });
    QObject::connect(&request, &RequestRun::note, &request,
                     [&](const QString &text) { run.notes.append(text); });
    // Always the Any site, always MP4.
    request.start({QUrl(page), SiteCatalogue::anyPageSite(), FormatMp4});
    // Called right after start, so it can act while the page is still being searched.
    if (whileLooking)
        whileLooking();
    // 30 s beyond the run's own limit, e.g. 8 s gives 38000 ms, so the run's timeout ends it
    // first.
    waitUntil([&] { return run.ended; }, (timeoutSeconds + 30) * 1000);
    return run;
}

void TestAnySite::addressHints_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("hint");
    using H = MediaFinder::Hint;
    // The extension counts whatever its case, and the query after it is ignored.
    QTest::newRow("mp4") << u"http://h/v/clip.MP4?sig=1"_s << QByteArray() << int(H::File);
    QTest::newRow("webm, m4v, mov") << u"https://h/a.webm"_s << QByteArray() << int(H::File);
    QTest::newRow("m3u8") << u"https://h/master.m3u8?t=2"_s << QByteArray() << int(H::Hls);
    QTest::newRow("mpd") << u"https://h/x/manifest.mpd"_s << QByteArray() << int(H::Dash);
    QTest::newRow("HLS by type") << u"https://h/api/play?id=3"_s
                                 << QByteArray("application/vnd.apple.mpegurl; charset=utf-8")
                                 << int(H::Hls);
    QTest::newRow("DASH by type") << u"https://h/api/play?id=3"_s
                                  << QByteArray("application/dash+xml") << int(H::Dash);
    QTest::newRow("video type") << u"https://h/stream?id=3"_s << QByteArray("video/mp4")
                                << int(H::File);
    // Segments give no hint: they are parts of a stream, not the whole.
    QTest::newRow("a segment") << u"https://h/seg-1.ts"_s << QByteArray("video/MP2T")
                               << int(H::None);
    QTest::newRow("a DASH segment") << u"https://h/chunk-1.m4s"_s << QByteArray() << int(H::None);
    QTest::newRow("a page") << u"https://h/watch?v=1"_s << QByteArray("text/html") << int(H::None);
    // The extension is taken from the path, not from the query.
    QTest::newRow("mp4 in the query only")
        << u"https://h/page?file=a.mp4"_s << QByteArray() << int(H::None);
}

void TestAnySite::addressHints()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, type);
    QFETCH(int, hint);
    QCOMPARE(int(MediaFinder::hintFor(QUrl(address), type)), hint);
}

void TestAnySite::savesThePagesVideo_data()
{
    QTest::addColumn<QString>("name");
    // The consent wall needs a person and has a test of its own.
    for (const ModernSites::Page &p : ModernSites::pages())
        if (p.name != u"consent wall"_s)
            QTest::newRow(qPrintable(p.name)) << p.name;
}

void TestAnySite::savesThePagesVideo()
{
    QFETCH(QString, name);
    const ModernSites::Page page = ModernSites::page(name);
    const Run run = fetch(page.url, 30);
    QVERIFY2(run.outcome == Outcome::Saved, qPrintable(run.text + u'\n' + run.notes.join(u'\n')));
    // The expected path is the folder, the page's title and its extension.
    const QString expected = m_dir->path() + u'/' + page.title + u'.' + page.extension;
    QCOMPARE(run.text, expected);
    // One file, under its final name, and nothing beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(expected).fileName()});
    // Only some pages are saved byte for byte; the stream comparison below holds for all.
    if (page.sameBytes)
        QVERIFY(readFile(expected) == readFile(source(page.videoSource)));
    const QString difference = compareWithSource(expected, page.videoSource, page.audioSource);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(run.download && run.download->received() > 0);
    if (name == u"fifty videos"_s) {
        // The work is bounded: the main video is the largest, looked at first; only so
        // many of the previews are looked at.
        QSet<QString> previews;
        // Distinct preview addresses asked for, counted by their full target.
        for (const RecordedRequest &r :
             m_server.requestsTo(QLatin1StringView(ModernSites::MediaHost), u"/advert.mp4?"_s))
            previews.insert(r.target);
        // Fewer than MaxProbes, so the search stops before looking at every preview.
        QVERIFY2(previews.size() < MediaFinder::MaxProbes,
                 qPrintable(QString::number(previews.size())));
    }
}

void TestAnySite::consentWallWaitsForAPerson()
{
    const ModernSites::Page page = ModernSites::page(u"consent wall"_s);
    MediaFinder *finder = m_browser->finder();
    // 60 s, and waitForPerson, so the run waits at the wall instead of ending.
    const Run run = fetch(
        page.url, 60,
        [&] {
            // Nothing to find until someone accepts: the search says so, and waits.
            QVERIFY(waitUntil([&] { return finder->stage() == MediaFinder::Stage::NeedsPerson; },
                              30000));
            QCOMPARE(m_browser->finder()->search(), Finder::Search::NeedsPerson);
            QVERIFY(m_browser->Busy());
            // What a person does in the shown page.
            m_browser->page()->runJavaScript(u"document.getElementById('"_s +
                                                 QLatin1StringView(ModernSites::ConsentButtonId) +
                                                 u"').click()"_s,
                                             QWebEngineScript::MainWorld);
        },
        true);
    QVERIFY2(run.outcome == Outcome::Saved, qPrintable(run.text + u'\n' + run.notes.join(u'\n')));
    QCOMPARE(run.text, m_dir->path() + u"/Behind a wall.mp4"_s);
    const QString difference = compareWithSource(run.text, page.videoSource, page.audioSource);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Once saved, the finder no longer waits for anyone.
    QCOMPARE(m_browser->finder()->search(), Finder::Search::None);
}

void TestAnySite::brokenMediaEndsWithAReason_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    for (const ModernSites::BadPage &p : ModernSites::badPages())
        QTest::newRow(qPrintable(p.name)) << p.url << p.reason;
}

void TestAnySite::brokenMediaEndsWithAReason()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    // A short limit: broken media must end soon.
    const Run run = fetch(url, 8);
    // Either outcome is accepted; the reason is looked for in rejection or in text, depending on
    // which.
    QVERIFY2(run.outcome == Outcome::Failed || run.outcome == Outcome::NoVideo,
             qPrintable(run.text));
    if (run.outcome == Outcome::NoVideo) {
        // Nothing more to wait for once the page has loaded and played: no person will come.
        QCOMPARE(run.text, u"no video found on the page: it may need a person (a consent or "
                           u"age wall)"_s);
        QVERIFY2(run.rejection.contains(reason), qPrintable(run.rejection));
    } else {
        QVERIFY2(run.text.contains(reason), qPrintable(run.text));
    }
    // Nothing may be left in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(m_server.requestsTo(u"etc"_s, u"/"_s).isEmpty());
}

void TestAnySite::fiveSitesAreNotWatched()
{
    // A site's script finds the video: no watch script in the page, and the page plays
    // nothing of its own.
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    // The terminal road through fetchVideo, with the site's own number and format rather than the
    // Any site.
    const FetchResult result =
        fetchVideo(*m_browser, m_dir->path(), QUrl(v.pageUrl), v.site, v.format);
    QCOMPARE(result.outcome, Outcome::Saved);
    // The finder never started for a site with a script of its own.
    QCOMPARE(m_browser->finder()->stage(), MediaFinder::Stage::Off);
    QVERIFY(m_browser->page()->scripts().find(u"reelcatch media finder"_s).isEmpty());
}

void TestAnySite::aLyingPageIsNotBelieved()
{
    // Its reports go through its own toJSON, its video element claims another source and
    // ten hours, and made-up playing events fly: the watch believes none of it.
    const Run run = fetch(ModernSites::pageUrl(u"/watch/forged"_s), 30);
    QVERIFY2(run.outcome == Outcome::Saved, qPrintable(run.text + u'\n' + run.notes.join(u'\n')));
    QCOMPARE(run.text, m_dir->path() + u"/The real clip.mp4"_s);
    // The saved bytes are the real clip, not what the page claims.
    QVERIFY(readFile(run.text) == readFile(source(u"progressive.mp4"_s)));
    // No request reached SecretHost.
    QVERIFY(m_server.requestsTo(QLatin1StringView(ModernSites::SecretHost), u"/"_s).isEmpty());
}

RC_ENGINE_TEST_MAIN(TestAnySite)
#include "tst_anysite.moc"
