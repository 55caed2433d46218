// The window end to end: real widgets, the real engine, the fixture sites. A person's
// steps: choose the site's tab, choose the format, paste the address, press Download.
#include "../common/windowdriver.h"
#include "downloadstrip.h"
#include "engineenvironment.h"
#include "fixturesites.h"
#include "webenginebrowser.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWindow>

#include <csignal>

using namespace Qt::StringLiterals;

// Drives the real window with its engine against fixture sites to check that a person's steps save
// the right file and leave the window usable. initTestCase starts one fixture server for the whole
// run and routes the application's traffic through it as a proxy, so the real site names reach
// fixture routes. init builds a fresh temporary folder and a loaded WindowDriver before each test
// function and each data row, and cleanup drops the driver. Tests act through the driver's
// download, click and key helpers, then check the saved Download, the folder's files, the address
// list, the busy light and the message boxes the fake recorded.
class TestWindowE2E final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void savesThroughTheWindow_data();
    void savesThroughTheWindow();
    void exampleButtonSavesTheYouTubeExample();
    void capitalisedAddressLoadsAsTyped();
    void keyboardAloneSavesTheDailymotionVideo();
    void alertOfThePageIsShown();
    void nextRequestWorksAfterThePageProcessDied();
    void oddAddressesDoNotBreakTheWindow_data();
    void oddAddressesDoNotBreakTheWindow();

private:
    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WindowDriver> m_driver;
};

void TestWindowE2E::initTestCase()
{
    // The server listens once for the whole run; each test reuses its routes, and tests may add
    // their own routes or clear its recorded requests.
    QVERIFY(m_server.listen());
    FixtureSites::install(m_server);
    m_server.useAsApplicationProxy();
}

void TestWindowE2E::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Replacing the unique_ptr destroys the previous folder, so no file or list entry from one
    // test reaches the next; the driver is given the new folder's path as its place to save.
    m_driver = std::make_unique<WindowDriver>(m_dir->path());
    QVERIFY(m_driver->load());
}

void TestWindowE2E::cleanup()
{
    m_driver.reset();
}

void TestWindowE2E::savesThroughTheWindow_data()
{
    QTest::addColumn<QString>("name");
    for (const FixtureVideo &v : FixtureSites::videos())
        QTest::newRow(qPrintable(v.name)) << v.name;
}

void TestWindowE2E::savesThroughTheWindow()
{
    QFETCH(QString, name);
    const FixtureVideo v = FixtureSites::video(name);
    ContentWindow &c = m_driver->window();
    m_driver->chooseSite(v.site);
    // The tab widget reports the current tab as the site's number in text, so site 2 must show
    // "2".
    QCOMPARE(m_driver->state.SelectedSite, v.site);
    QCOMPARE(c.Skin->CurrentTab(), QString::number(v.site));
    // Only site 2 needs a format chosen by hand; for the other sites the fixture's format must
    // already be the chosen one, which the next check confirms either way.
    if (v.site == 2)
        m_driver->chooseFormat(v.format);
    QCOMPARE(c.FileType[size_t(v.format)]->Left(), 8880);

    m_driver->download(v.pageUrl);
    QCOMPARE(c.txtUrl->text(), v.pageUrl);
    Download *saved = m_driver->waitForSave();
    QVERIFY2(saved, qPrintable(m_driver->messages.texts().join(u'\n')));
    QCOMPARE(saved->state(), MediaDownload::State::Finished);
    QCOMPARE(saved->path(), m_dir->path() + u'/' + v.fileName);
    QFile file(saved->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == v.bytes());
    // The list starts empty in each fresh window, so a single request leaves exactly one entry.
    QCOMPARE(c.List->ListCount(), 1);
    QCOMPARE(c.List->List(0), v.pageUrl);
    QVERIFY(c.ImgRed->isHidden());
    QVERIFY(c.txtUrl->isEnabled());
    QCOMPARE(m_driver->state.RequestPending, false);
    // A clean save shows no box at all; any box here would be a page alert or a question.
    QVERIFY(m_driver->messages.shown.isEmpty());
    QVERIFY(c.Downloads->statusText().startsWith(u"Saved to "_s));
}

void TestWindowE2E::exampleButtonSavesTheYouTubeExample()
{
    ContentWindow &c = m_driver->window();
    m_driver->click(c.isButton1[0]);
    Download *saved = m_driver->waitForSave();
    QVERIFY2(saved, qPrintable(m_driver->messages.texts().join(u'\n')));
    QCOMPARE(saved->fileName(), FixtureSites::video(u"youtube"_s).fileName);
    // Exactly one file in the folder, so the example button saves nothing beside the video.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 1);
}

void TestWindowE2E::capitalisedAddressLoadsAsTyped()
{
    // Video ids are case-sensitive: the page is asked for with the id as typed.
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    const QString typed = u"http://www.YouTube.com/watch?v=I4RyXuMtzK4"_s;
    ContentWindow &c = m_driver->window();
    // Earlier requests are forgotten so that every /watch request checked below belongs to this
    // download.
    m_server.clearRequests();
    m_driver->download(typed);
    QCOMPARE(c.txtUrl->text(), typed);
    Download *saved = m_driver->waitForSave();
    QVERIFY2(saved, qPrintable(m_driver->messages.texts().join(u'\n')));
    QCOMPARE(saved->fileName(), v.fileName);
    const QList<RecordedRequest> pages = m_server.requestsTo(u"www.youtube.com"_s, u"/watch"_s);
    QVERIFY(!pages.isEmpty());
    // Each recorded target must keep the id's capitals; only the target is compared, not the
    // host's case.
    for (const RecordedRequest &r : pages)
        QCOMPARE(r.target, u"/watch?v=I4RyXuMtzK4"_s);
    QCOMPARE(c.List->ListCount(), 1);
    QCOMPARE(c.List->List(0), typed);
    // The same address in other capitals is the same entry. Its video is saved already:
    // saved again only when asked to.
    m_driver->messages.answers = {MsgAnswer::No};
    m_driver->download(u"http://www.youtube.com/watch?v=I4RyXuMtzK4"_s);
    QVERIFY(m_driver->waitForSave());
    // The second request asks one question, offering to open or save again, and the answer No
    // still lets waitForSave return.
    QCOMPARE(m_driver->messages.shown.size(), 1);
    QCOMPARE(m_driver->messages.shown[0].buttons, MsgButtons::OpenSaveAgain);
    QCOMPARE(c.List->ListCount(), 1);
}

void TestWindowE2E::keyboardAloneSavesTheDailymotionVideo()
{
    // Every step by keys, given as the window system gives them to the active window.
    const FixtureVideo v = FixtureSites::video(u"dailymotion"_s);
    ContentWindow &c = m_driver->window();
    QWindow *window = c.windowHandle();
    window->requestActivate();
    QTRY_COMPARE(QGuiApplication::focusWindow(), window);
    const auto press = [window](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(window, key, mods);
    };
    // The site: Alt+5, or Ctrl+Tab from the tab before it.
    press(Qt::Key_4, Qt::AltModifier);
    press(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(m_driver->state.SelectedSite, v.site);
    // Tab from the window: the tabs, then the address box.
    c.setFocus();
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), c.Skin);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), c.txtUrl);
    // Each character goes to the window as one key click, so the fixture's page address must be
    // Latin-1 for toLatin1 to give a usable key.
    for (const QChar ch : v.pageUrl)
        QTest::keyClick(window, ch.toLatin1());
    QCOMPARE(c.txtUrl->text(), v.pageUrl);
    // On to Download, pressed with the space bar.
    m_driver->click(nullptr);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), c.cmdDownload);
    press(Qt::Key_Space);
    Download *saved = m_driver->waitForSave();
    QVERIFY2(saved, qPrintable(m_driver->messages.texts().join(u'\n')));
    QCOMPARE(saved->state(), MediaDownload::State::Finished);
    QCOMPARE(saved->fileName(), v.fileName);
    QFile file(saved->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == v.bytes());
}

void TestWindowE2E::alertOfThePageIsShown()
{
    ContentWindow &c = m_driver->window();
    m_driver->download(u"http://www.youtube.com/watch?v=nomedia"_s);
    QVERIFY(waitUntil([&] { return !m_driver->messages.shown.isEmpty(); }));
    QCOMPARE(m_driver->messages.shown.first().text,
             u"No Flash video file has been found.[Maybe filtering]"_s);
    // The request stays waiting for a file: the next one asks whether to give it up.
    QVERIFY(m_driver->state.RequestPending);
    QVERIFY(c.txtUrl->isEnabled());
    m_driver->messages.answers = {MsgAnswer::No};
    m_driver->download(u"http://www.youtube.com/watch?v=I4RyXuMtzK4"_s);
    // The question comes within download itself, so the count is already two with no wait: the
    // page's alert, then the question about the pending request.
    QCOMPARE(m_driver->messages.shown.size(), 2);
    QVERIFY(m_driver->messages.shown[1].text.startsWith(
        u"The previous download request has been sent"_s));
}

void TestWindowE2E::nextRequestWorksAfterThePageProcessDied()
{
    ContentWindow &c = m_driver->window();
    // The route returns the start of a page that never completes, so the load stays open and its
    // render process stays alive until it is killed.
    FixtureResponse hanging = FixtureResponse::html(QByteArray(4096, ' ') + "<html><body>");
    hanging.stall = true;
    m_server.route(u"www.youtube.com"_s, u"/watch?v=hangs"_s, hanging);
    m_driver->download(u"http://www.youtube.com/watch?v=hangs"_s);
    QVERIFY(waitUntil([&] {
        WebEngineBrowser *engine = m_driver->browser.engine();
        return engine && engine->page()->renderProcessPid() > 0 && !c.ImgRed->isHidden();
    }));
    QVERIFY(c.txtUrl->isEnabled()); // usable while the page loads
    // The render process is killed while the request is still waiting on the page.
    QVERIFY(::kill(pid_t(m_driver->browser.engine()->page()->renderProcessPid()), SIGKILL) == 0);
    // A dead page ends its request at once, saying so: the next one needs no question.
    const QString ended =
        u"The page could not be loaded: The web engine's page process ended unexpectedly"_s;
    // All three must hold together: light off, no pending request, and the strip naming the ended
    // process; the title is printed if the wait times out.
    QVERIFY2(waitUntil([&] {
                 return c.ImgRed->isHidden() && !m_driver->state.RequestPending &&
                        c.Downloads->titleText() == ended;
             }),
             qPrintable(c.Downloads->titleText()));
    QVERIFY(c.txtUrl->isEnabled());

    m_driver->messages.answers = {MsgAnswer::Yes};
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    m_driver->download(v.pageUrl);
    Download *saved = m_driver->waitForSave();
    QVERIFY2(saved, qPrintable(m_driver->messages.texts().join(u'\n')));
    QFile file(saved->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == v.bytes());
}

void TestWindowE2E::oddAddressesDoNotBreakTheWindow_data()
{
    QTest::addColumn<QString>("address");
    // Each row is an address the fixture has no page for: a 102400-character id, blanks, non-Latin
    // letters, a right-to-left override and an embedded NUL.
    QTest::newRow("100 KB") << u"http://www.youtube.com/watch?v="_s + QString(100 * 1024, u'a');
    QTest::newRow("blanks") << u"http://www.youtube.com/watch?v=a b  c"_s;
    QTest::newRow("non-Latin")
        << u"http://www.youtube.com/watch?v=\u0432\u0438\u0434\u0435\u043e\u6771\u4eac"_s;
    QTest::newRow("right-to-left mark") << u"http://www.youtube.com/watch?v=\u202Egpj.exe"_s;
    QTest::newRow("NUL") << u"http://www.youtube.com/watch?v=a"_s + QChar(0) + u"b"_s;
}

void TestWindowE2E::oddAddressesDoNotBreakTheWindow()
{
    QFETCH(QString, address);
    ContentWindow &c = m_driver->window();
    // The text is set directly rather than typed, so characters such as NUL reach the address box
    // unchanged.
    c.txtUrl->setText(address);
    m_driver->click(c.cmdDownload);
    // The fixture site has no such page: the strip says so at once, and the window comes
    // to rest.
    QVERIFY(waitUntil([&] {
        // The 404 title, the light off and the request timer stopped must all hold at once before
        // the window counts as at rest.
        return c.Downloads->titleText() == u"The server answered 404 Not Found"_s &&
               c.ImgRed->isHidden() && !c.TmrWebGet->isActive();
    }));
    QVERIFY(m_driver->messages.shown.isEmpty());
    QCOMPARE(c.List->ListCount(), 1);
    // The list entry must equal both the box's text and the address as given, so nothing is
    // trimmed or rewritten on the way.
    QCOMPARE(c.List->List(0), c.txtUrl->text());
    QCOMPARE(c.List->List(0), address);
}

int main(int argc, char *argv[])
{
    // The engine environment is prepared before the application object exists, as the program's
    // start does.
    EngineEnvironment::prepare(false);
    QApplication app(argc, argv);
    TestWindowE2E test;
    // qExec runs the private slots in declaration order, calling init and cleanup around each test
    // function and data row.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_e2e.moc"
