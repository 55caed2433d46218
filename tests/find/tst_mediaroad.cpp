// From the watch page to the file, through the real engine, against pages and servers
// that try to make the program save something else, save twice, fetch twice, or obey them.
#include "enginetest.h"
#include "fixturesites.h"
#include "mediasaver.h"
#include "sitecatalogue.h"
#include "webenginebrowser.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Host of every watch page in this file; watch-page rows expect their media request on it.
const QString Site = u"www.youtube.com"_s;
// The media address the site 1 script builds from the video_id=road and t=x values in watchPage.
const QString MediaTarget = u"/get_video?video_id=road&t=x"_s;
// Size and seed of the generated bytes; saved files are compared against generatedBytes with these
// values.
constexpr qint64 MediaSize = 250000;
constexpr quint32 MediaSeed = 41;

// A YouTube-shaped watch page whose script finds MediaTarget, with more in its body.
QByteArray watchPage(const QByteArray &title, const QByteArray &body)
{
    // Only title and body vary; body is inserted as it stands, so cases can place frames, links
    // and media elements in it.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><script>var swfArgs = \"video_id=road&l=1&t=x&f=1\";</script></head><body>" +
           body + "</body></html>";
}

FixtureResponse attachment(const QByteArray &name)
{
    // 5000 generated bytes with seed 5, marked as an attachment with the given file name, so the
    // engine would treat the response as a download.
    FixtureResponse r = FixtureResponse::media(5000, 5, "application/octet-stream");
    r.headers.append(
        qMakePair(QByteArray("Content-Disposition"), "attachment; filename=\"" + name + '"'));
    return r;
}

} // namespace

class TestMediaRoad final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void onlyTheScriptsVideoIsSaved_data();
    void onlyTheScriptsVideoIsSaved();
    void windowWiringSavesOnce();
    void singleUseAddress();
    void cookiesStayWithTheirHost();
    void alertIsShownNotObeyed();
    void secondIdenticalRequestReachesTheServer();

private:
    FetchResult fetch(const QString &page, int site = 1, int format = FormatFlv);
    // Names of regular files in the case's directory, used to prove exactly one file was saved.
    QStringList files() const { return QDir(m_dir->path()).entryList(QDir::Files); }

    FixtureServer m_server;
    FakeMessageBoxes m_messages;
    // Recreated in init for every case, unlike the other test classes here.
    std::unique_ptr<WebEngineBrowser> m_browser;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMediaRoad::initTestCase()
{
    QVERIFY(m_server.listen());
    FixtureSites::install(m_server);
    m_server.useAsApplicationProxy();
    // Serves the video every watchPage-based page points to.
    m_server.route(Site, MediaTarget, FixtureResponse::media(MediaSize, MediaSeed, "video/x-flv"));

    // Putfile's page with an embed of its video whose type is not given: the engine loads
    // such an embed as a frame, and the file it answers becomes a download.
    m_server.route(u"media.putfile.com"_s, u"/Putfile-Clip"_s,
                   FixtureResponse::html("<html><head><title>Putfile Clip</title></head><body>"
                                         "<embed src=\"http://media.putfile.com/flv/putfile.flv\" "
                                         "width=\"320\" height=\"240\"></body></html>"));
    // The same size and seed as MediaTarget, so the byte comparison in onlyTheScriptsVideoIsSaved
    // holds for the putfile row too.
    m_server.route(u"media.putfile.com"_s, u"/flv/putfile.flv"_s,
                   FixtureResponse::media(MediaSize, MediaSeed, "video/x-flv"));

    // Forty frames, /a0 to /a39, each answered with an attachment named install.sh; none may turn
    // up among the saved files.
    QByteArray frames;
    for (int i = 0; i < 40; ++i) {
        const QString target = u"/a"_s + QString::number(i);
        m_server.route(u"att.example.com"_s, target, attachment("install.sh"));
        frames += "<iframe src=\"http://att.example.com" + target.toLatin1() + "\"></iframe>";
    }
    m_server.route(Site, u"/watch?v=frames"_s,
                   FixtureResponse::html(watchPage("Forty frames", frames)));
    // An attachment named evil.desktop framed by a page whose title is only dots.
    m_server.route(u"att.example.com"_s, u"/evil"_s, attachment("evil.desktop"));
    m_server.route(Site, u"/watch?v=dots"_s,
                   FixtureResponse::html(
                       watchPage("...", "<iframe src=\"http://att.example.com/evil\"></iframe>")));
    // The page itself sends the browser to an attachment once it has loaded.
    m_server.route(u"att.example.com"_s, u"/link"_s, attachment("install.sh"));
    // The page clicks its own download link once loaded.
    m_server.route(Site, u"/watch?v=link"_s,
                   FixtureResponse::html(watchPage(
                       "Linked", "<a id=\"l\" download href=\"http://att.example.com/link\">x</a>"
                                 "<script>window.onload = function () { setTimeout(function () { "
                                 "document.getElementById('l').click(); }, 0); };</script>")));
    // A media element preloading the video itself.
    m_server.route(Site, u"/watch?v=element"_s,
                   FixtureResponse::html(watchPage(
                       "Element", "<video preload=\"auto\" autoplay src=\"http://" +
                                      Site.toLatin1() + MediaTarget.toLatin1() + "\"></video>")));
}

void TestMediaRoad::cleanupTestCase()
{
    // The browser is reset here, after the last case.
    m_browser.reset();
}

void TestMediaRoad::init()
{
    // A fresh browser for each case: nothing one page did reaches the next.
    m_browser = std::make_unique<WebEngineBrowser>(m_messages);
    // A new empty directory per case, removed with the previous QTemporaryDir.
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages.shown.clear();
    // Request counts below are per case because of this clearing.
    m_server.clearRequests();
}

FetchResult TestMediaRoad::fetch(const QString &page, int site, int format)
{
    return fetchVideo(*m_browser, m_dir->path(), QUrl(page), site, format);
}

void TestMediaRoad::onlyTheScriptsVideoIsSaved_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("site");
    QTest::addColumn<QString>("mediaTarget");
    QTest::addColumn<QString>("name");
    // The site column is 4 for the putfile row and 1 for every watch page; name is the file
    // expected in the directory.
    QTest::newRow("putfile page with an untyped embed of its video")
        << u"http://media.putfile.com/Putfile-Clip"_s << 4 << u"/flv/putfile.flv"_s
        << u"Putfile Clip.flv"_s;
    QTest::newRow("40 frames answering as attachments")
        << u"http://www.youtube.com/watch?v=frames"_s << 1 << MediaTarget << u"Forty frames.flv"_s;
    // A title of only dots yields the name video.flv, not evil.desktop.
    QTest::newRow("title of dots, a frame's attachment named evil.desktop")
        << u"http://www.youtube.com/watch?v=dots"_s << 1 << MediaTarget << u"video.flv"_s;
    QTest::newRow("the page follows a download link of its own")
        << u"http://www.youtube.com/watch?v=link"_s << 1 << MediaTarget << u"Linked.flv"_s;
    QTest::newRow("a media element preloading the video")
        << u"http://www.youtube.com/watch?v=element"_s << 1 << MediaTarget << u"Element.flv"_s;
}

void TestMediaRoad::onlyTheScriptsVideoIsSaved()
{
    QFETCH(QString, page);
    QFETCH(int, site);
    QFETCH(QString, mediaTarget);
    QFETCH(QString, name);
    // format falls back to FormatFlv, the default of fetch.
    const FetchResult r = fetch(page, site);
    QVERIFY2(r.outcome == Outcome::Saved, qPrintable(r.text));
    QCOMPARE(r.text, m_dir->path() + u'/' + name);
    QFile saved(r.text);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == FixtureServer::generatedBytes(MediaSeed, 0, MediaSize));
    // A moment for anything else the page would have saved.
    waitUntil([] { return false; }, 500);
    // After the pause, still exactly the one expected file.
    QCOMPARE(files(), QStringList{name});
    const QString host = QUrl(page).host();
    // The media was fetched exactly once: on Site for rows using MediaTarget, otherwise on the
    // page's own host, media.putfile.com.
    QCOMPARE(m_server.requestsTo(mediaTarget == MediaTarget ? Site : host, mediaTarget).size(), 1);
}

void TestMediaRoad::windowWiringSavesOnce()
{
    // The window paces the run: it lets the finder go once its light has shown the load.
    MediaSaver saver(m_dir->path());
    // QPointer, so a Download deleted later reads as null instead of dangling.
    QList<QPointer<Download>> started;
    connect(&saver, &MediaSaver::downloadStarted, this, [&](Download *d) { started.append(d); });
    RunOptions options;
    // With findWhenLoaded false the run does not look for media by itself; the test calls find
    // once the load ends.
    options.findWhenLoaded = false;
    RequestRun run(*m_browser, saver, options);
    run.start({QUrl(u"http://media.putfile.com/Putfile-Clip"_s), 4, FormatFlv});
    QVERIFY(waitUntil([&] { return !m_browser->Busy(); }, 20000));
    // The run stays in the Loading phase until find is called.
    QCOMPARE(run.phase(), RequestRun::Phase::Loading);
    run.find(FormatFlv);
    QVERIFY(waitUntil([&] {
        // Waits until the first download has left the Running state.
        return !started.isEmpty() && started.first()->state() != Download::State::Running;
    }));
    waitUntil([] { return false; }, 500);
    // After a further 500 ms still one download, and one file below.
    QCOMPARE(started.size(), 1);
    QCOMPARE(files(), QStringList{u"Putfile Clip.flv"_s});
}

void TestMediaRoad::singleUseAddress()
{
    // Signed addresses often work once: the second fetch is refused.
    int uses = 0;
    // The handler sees every request; only the once video is handled here.
    m_server.setHandler([&](const RecordedRequest &req) {
        if (req.host != Site || !req.target.startsWith(u"/get_video?video_id=once"_s)) {
            FixtureResponse routed;
            routed.status = 0; // falls through to the routes
            return routed;
        }
        // The first request gets the media, every later one a 403.
        return ++uses == 1 ? FixtureResponse::media(MediaSize, MediaSeed, "video/x-flv")
                           : FixtureResponse::error(403);
    });
    // Removes the handler on any exit from the case, including a failed check, so later cases see
    // only routes.
    const auto noHandler = qScopeGuard([&] { m_server.setHandler({}); });
    m_server.route(Site, u"/watch?v=once"_s,
                   FixtureResponse::html("<title>Once</title><script>var a = "
                                         "\"video_id=once&l=1&t=sig&f=1\";</script>"));
    const FetchResult r = fetch(u"http://www.youtube.com/watch?v=once"_s);
    QVERIFY2(r.outcome == Outcome::Saved, qPrintable(r.text));
    QFile saved(r.text);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == FixtureServer::generatedBytes(MediaSeed, 0, MediaSize));
    // The file was fetched with a single request to the once address.
    QCOMPARE(uses, 1);
}

void TestMediaRoad::cookiesStayWithTheirHost()
{
    FixtureResponse page = FixtureResponse::html(
        "<title>Cookies</title><script>var a = \"video_id=cookies&l=1&t=x&f=1\";</script>");
    // An HttpOnly cookie set by the watch page's host.
    page.headers.append(
        qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=page-secret; Path=/; HttpOnly")));
    m_server.route(Site, u"/watch?v=cookies"_s, page);
    // The media address redirects to another host, cdn.example.net.
    m_server.route(Site, u"/get_video?video_id=cookies&t=x"_s,
                   FixtureResponse::redirect("http://cdn.example.net/v.flv"));
    m_server.route(u"cdn.example.net"_s, u"/v.flv"_s,
                   FixtureResponse::media(MediaSize, MediaSeed, "video/x-flv"));
    const FetchResult r = fetch(u"http://www.youtube.com/watch?v=cookies"_s);
    QVERIFY2(r.outcome == Outcome::Saved, qPrintable(r.text));
    const QList<RecordedRequest> first = m_server.requestsTo(Site, u"/get_video"_s);
    const QList<RecordedRequest> cdn = m_server.requestsTo(u"cdn.example.net"_s, u"/v.flv"_s);
    QCOMPARE(first.size(), 1);
    QCOMPARE(cdn.size(), 1);
    // The media request to the page's host carries the page's cookie.
    QCOMPARE(first.first().headers.value("cookie"), QByteArray("sid=page-secret"));
    // The request to the other host carries no cookie; if one was sent, its value is printed.
    QVERIFY2(!cdn.first().headers.contains("cookie"), cdn.first().headers.value("cookie"));
}

void TestMediaRoad::alertIsShownNotObeyed()
{
    // Retitles the terminal, clears it, and writes the clipboard.
    m_server.route(Site, u"/watch?v=escapes"_s,
                   FixtureResponse::html("<title>Escapes</title><script>alert('\\x1b]0;pwned\\x07"
                                         "\\x1b[2J\\x1b]52;c;ZXZpbA==\\x07Hello\\u009b31m "
                                         "there\\bX');</script>"));
    const FetchResult r = fetch(u"http://www.youtube.com/watch?v=escapes"_s);
    // Expected text: the printable words remain, while the escape sequences with their contents
    // and the control characters each show as U+FFFD.
    const QString shown = u"\uFFFD\uFFFD\uFFFDHello\uFFFD there\uFFFDX"_s;
    QCOMPARE(m_messages.shown.first().text, shown);
    // The page's own alert says nothing of its video; its script's answer ends the request.
    QCOMPARE(r.outcome, Outcome::Alert);
    QCOMPARE(r.text, u"No Flash video file has been found.[Maybe filtering]"_s);
    // Two boxes: the page's own alert and the script's answer.
    QCOMPARE(m_messages.shown.size(), 2);
}

void TestMediaRoad::secondIdenticalRequestReachesTheServer()
{
    // A page and a file a cache would keep (validators, an old date), asked for twice by
    // one browser, as a person asks again for a video they have just saved.
    const QByteArray old = "Mon, 01 Jan 2024 00:00:00 GMT";
    FixtureResponse page = FixtureResponse::html(
        "<title>Again</title><script>var a = \"video_id=again&l=1&t=x&f=1\";</script>");
    page.headers.append(qMakePair(QByteArray("Last-Modified"), old));
    // An ETag on the page, so a second request could be answered conditionally.
    page.etag = "\"page\"";
    m_server.route(Site, u"/watch?v=again"_s, page);
    FixtureResponse media = FixtureResponse::media(MediaSize, MediaSeed, "video/x-flv");
    media.headers.append(qMakePair(QByteArray("Last-Modified"), old));
    media.etag = "\"media\"";
    m_server.route(Site, u"/get_video?video_id=again&t=x"_s, media);
    // The second save of the same title gets the (1) suffix instead of replacing the first file.
    for (const QString &name : {u"Again.flv"_s, u"Again (1).flv"_s}) {
        const FetchResult r = fetch(u"http://www.youtube.com/watch?v=again"_s);
        QVERIFY2(r.outcome == Outcome::Saved, qPrintable(r.text));
        QCOMPARE(r.text, m_dir->path() + u'/' + name);
    }
    // Both requests reached the server, page and media each twice.
    QCOMPARE(m_server.requestsTo(Site, u"/watch?v=again"_s).size(), 2);
    QCOMPARE(m_server.requestsTo(Site, u"/get_video?video_id=again"_s).size(), 2);
}

RC_ENGINE_TEST_MAIN(TestMediaRoad)
#include "tst_mediaroad.moc"
