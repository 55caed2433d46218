// The window as a person meets it when things go wrong or take long, in a real X window
// under a window manager (icewm, where installed): a page that cannot load says why at
// once, a search can be stopped, and the keyboard's focus is where typing is expected.
#include "../common/windowdriver.h"
#include "currentrequest.h"
#include "downloadlist.h"
#include "downloadstrip.h"
#include "downloadswindow.h"
#include "engineenvironment.h"
#include "fixtureserver.h"
#include "fixturesites.h"
#include "lazybrowser.h"
#include "pagewindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkProxy>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A page with nothing to save: the search goes on until it is stopped or its time is up.
const QByteArray PlainPage = "<!doctype html><html><head><title>Notes</title></head><body>"
                             "<p>Nothing to watch here.</p></body></html>";

} // namespace

// Each test gets a fresh folder and a fresh WindowDriver from init, while the fixture servers, the
// unanswered port and the window manager are set up once in initTestCase and serve the whole run.
class TestWindowCareE2E final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void failedLoadSaysWhyAtOnce_data();
    void failedLoadSaysWhyAtOnce();
    void searchCanBeStopped();
    void focusStartsInTheAddressBox();
    void focusComesBackAfterShowPage();
    void listIsKeptAcrossARestart();

private:
    void useProxy(const QString &host, quint16 port);
    void chooseAnySite();

    // Answers both page and media routes; init points the application proxy at it, so every
    // request the window makes reaches it unless a test changes the proxy.
    FixtureServer m_server;
    QTcpServer m_deadProxy; // listens nowhere once closed: its port refuses connections
    // Read from m_deadProxy before it closed; the "dead" rows point the proxy here and put this
    // number into the expected words.
    quint16 m_deadPort = 0;
    // Listens only when openssl was found and both PEM files could be opened; the https row of
    // failedLoadSaysWhyAtOnce checks isListening and skips otherwise.
    QSslServer m_tls;
    QTemporaryDir m_keys;
    // Stays in the background for the whole run and is stopped in cleanupTestCase.
    QProcess m_wm;
    // True only on xcb, with icewm found and launched; focusComesBackAfterShowPage skips without
    // it.
    bool m_haveWm = false;
    // Replaced in init before each test, so one test's files never show up in another's entryList
    // checks.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir, so when the test object is destroyed the driver goes before the folder
    // it saves into.
    std::unique_ptr<WindowDriver> m_driver;
};

void TestWindowCareE2E::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.route(u"www.example.org"_s, u"/notes"_s, FixtureResponse::html(PlainPage));
    // Adds the fixture sites' routes; listIsKeptAcrossARestart takes its video and page from
    // these.
    FixtureSites::install(m_server);

    // A port just given back: nothing listens there.
    QVERIFY(m_deadProxy.listen(QHostAddress::LocalHost));
    // The port is read while it is still bound; once close gives it back, a connection to it is
    // refused.
    m_deadPort = m_deadProxy.serverPort();
    m_deadProxy.close();

    // An HTTPS server whose certificate no one vouches for.
    if (!QStandardPaths::findExecutable(u"openssl"_s).isEmpty()) {
        QProcess openssl;
        // A self-signed certificate with no passphrase on its key, so QSslKey can read the key as
        // it is.
        openssl.start(u"openssl"_s,
                      {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s,
                       u"2"_s, u"-subj"_s, u"/CN=reelcatch.test"_s, u"-keyout"_s,
                       m_keys.filePath(u"key.pem"_s), u"-out"_s, m_keys.filePath(u"cert.pem"_s)});
        // Up to 30 s for the key to be made; if openssl does not finish, the whole test case fails
        // here.
        QVERIFY(openssl.waitForFinished(30000));
        QFile cert(m_keys.filePath(u"cert.pem"_s)), key(m_keys.filePath(u"key.pem"_s));
        // If either file is missing, m_tls never listens and only the https row is skipped.
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
            tls.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
            m_tls.setSslConfiguration(tls);
            QVERIFY(m_tls.listen(QHostAddress::LocalHost));
        }
    }

    // A window manager decides where the focus goes when windows come and go.
    if (QGuiApplication::platformName() == u"xcb" &&
        !QStandardPaths::findExecutable(u"icewm"_s).isEmpty()) {
        // The manager's error output goes to the test's own, so its complaints show up in the log.
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.start(u"icewm"_s, {});
        // waitForStarted only says the process was launched, not that it has taken the display
        // yet.
        m_haveWm = m_wm.waitForStarted();
        // A fixed pause so the manager can take over the display before the first window opens.
        QTest::qWait(1500);
    }
}

void TestWindowCareE2E::cleanupTestCase()
{
    // Only a manager that was started is stopped; terminate asks it to end, and it gets up to 5 s.
    if (m_haveWm) {
        m_wm.terminate();
        m_wm.waitForFinished(5000);
    }
}

void TestWindowCareE2E::init()
{
    // Set again before each test, because the proxy is shared by the whole application and a
    // failed-load row may have left it dead or off.
    useProxy(u"127.0.0.1"_s, m_server.port());
    m_dir = std::make_unique<QTemporaryDir>();
    // The driver saves into the fresh folder, and load must succeed before any test may use the
    // window.
    m_driver = std::make_unique<WindowDriver>(m_dir->path());
    QVERIFY(m_driver->load());
}

void TestWindowCareE2E::cleanup()
{
    // Drops the driver and its window before init builds the next one.
    m_driver.reset();
}

void TestWindowCareE2E::useProxy(const QString &host, quint16 port)
{
    QNetworkProxy::setApplicationProxy(host.isEmpty()
                                           ? QNetworkProxy(QNetworkProxy::NoProxy)
                                           : QNetworkProxy(QNetworkProxy::HttpProxy, host, port));
}

void TestWindowCareE2E::chooseAnySite()
{
    m_driver->chooseSite(SiteCatalogue::anyPageSite());
    // Reads the driver's state to make sure the choice took before anything is asked.
    QCOMPARE(m_driver->state.SelectedSite, SiteCatalogue::anyPageSite());
}

void TestWindowCareE2E::failedLoadSaysWhyAtOnce_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("proxy"); // "fixture", "dead" or "none"
    QTest::addColumn<QString>("words");
    // Goes through the fixture server, which is expected to answer 404 for this path.
    QTest::newRow("404") << u"http://www.example.org/missing"_s << u"fixture"_s
                         << u"The server answered 404 Not Found"_s;
    // With no proxy, the name is looked up for real; .invalid is a reserved name that never
    // resolves.
    QTest::newRow("unknown host") << u"http://www.example.invalid/watch"_s << u"none"_s
                                  << u"The host www.example.invalid could not be found"_s;
    QTest::newRow("dead proxy") << u"http://www.example.org/notes"_s << u"dead"_s
                                << u"The proxy 127.0.0.1:%1 did not answer"_s;
    // %1 in the address becomes the TLS server's port; its certificate is self-signed and names
    // another host.
    QTest::newRow("certificate") << u"https://127.0.0.1:%1/watch"_s << u"none"_s
                                 << u"The site's certificate is not valid for this address"_s;
}

void TestWindowCareE2E::failedLoadSaysWhyAtOnce()
{
    QFETCH(QString, address);
    QFETCH(QString, proxy);
    QFETCH(QString, words);
    // Only the https row needs the TLS server; its port is known only at run time.
    if (address.startsWith(u"https"_s)) {
        if (!m_tls.isListening())
            QSKIP("openssl is not installed to make the server's certificate");
        address = address.arg(m_tls.serverPort());
    }
    // "fixture" keeps the proxy init set; the other two change it for this row only.
    if (proxy == u"dead") {
        useProxy(u"127.0.0.1"_s, m_deadPort);
        words = words.arg(m_deadPort);
    } else if (proxy == u"none") {
        useProxy({}, 0);
    }
    ContentWindow &c = m_driver->window();
    DownloadStrip *strip = c.Downloads;
    chooseAnySite();
    QElapsedTimer clock;
    // Started before the request, so the elapsed time covers the whole way to the failure.
    clock.start();
    m_driver->download(address);
    // At once, not when the request's two minutes are up.
    QVERIFY2(waitUntil([&] { return strip->titleText() == words; }, 20000),
             qPrintable(strip->titleText()));
    // The words must come within the wait, not only at its very end.
    QVERIFY(clock.elapsed() < 20000);
    QVERIFY(strip->isVisible());
    // The status line shows the address in its display form.
    QCOMPARE(strip->statusText(), QUrl(address).toDisplayString());
    // Nothing a person could click through: no Show page, but a Retry.
    QVERIFY(strip->showPageButton()->isHidden());
    QCOMPARE(strip->requestButton()->text(), u"Retry"_s);
    QVERIFY(strip->requestButton()->isVisible());
    // The red light goes off and TmrWebGet stops: nothing is left watching or waiting.
    QVERIFY(waitUntil([&] { return c.ImgRed->isHidden() && !c.TmrWebGet->isActive(); }));
    // The failure is told in the strip only, never in a message box.
    QVERIFY(m_driver->messages.shown.isEmpty());

    // Retry asks again, and meets the same end.
    RequestRun *first = c.currentRequest()->run();
    QTest::mouseClick(strip->requestButton(), Qt::LeftButton);
    QVERIFY(c.currentRequest()->run() != first);
    QVERIFY2(waitUntil(
                 [&] {
                     // Both the new run's end and the same words are needed; the old title could
                     // otherwise still match.
                     return c.currentRequest()->run()->phase() == RequestRun::Phase::Done &&
                            strip->titleText() == words;
                 },
                 20000),
             qPrintable(strip->titleText()));
    // The address box keeps the address, in its full string form rather than the display form.
    QCOMPARE(c.txtUrl->text(), QUrl(address).toString());
}

void TestWindowCareE2E::searchCanBeStopped()
{
    ContentWindow &c = m_driver->window();
    DownloadStrip *strip = c.Downloads;
    chooseAnySite();
    m_driver->download(u"http://www.example.org/notes"_s);
    // Show page appears once the page is being searched, which marks the search as under way.
    QVERIFY(waitUntil([&] { return strip->showPageButton()->isVisible(); }, 20000));
    QCOMPARE(strip->titleText(), u"Looking for the video on the page"_s);
    QCOMPARE(strip->requestButton()->text(), u"Stop"_s);
    QVERIFY(strip->requestButton()->isVisible());
    // The address box stays usable while the page is searched.
    QVERIFY(c.txtUrl->isEnabled());

    // Quitting now asks, as during a save; No keeps the program and the search.
    m_driver->messages.answers = {MsgAnswer::No};
    m_driver->frame.Close();
    // Exactly one message, with this text; a second box would have no answer queued.
    QCOMPARE(m_driver->messages.texts(),
             QStringList{u"The video is still being looked for. Stop looking and quit?"_s});
    QVERIFY(!m_driver->frame.closing());
    QVERIFY(c.currentRequest()->searching());

    // Stop ends the run at once: the checks that follow do not wait.
    QTest::mouseClick(strip->requestButton(), Qt::LeftButton);
    RequestRun *run = c.currentRequest()->run();
    QCOMPARE(run->phase(), RequestRun::Phase::Done);
    QCOMPARE(run->result().outcome, RequestRun::Outcome::Stopped);
    QCOMPARE(strip->titleText(), u"Stopped before a video was found"_s);
    QCOMPARE(strip->requestButton()->text(), u"Retry"_s);
    QVERIFY(strip->showPageButton()->isHidden());
    // The watcher comes to rest: no light, no request waiting.
    QVERIFY(waitUntil([&] { return c.ImgRed->isHidden() && !c.TmrWebGet->isActive(); }));
    // RequestPending is cleared, so nothing is sent again later.
    QVERIFY(!m_driver->state.RequestPending);
    // Hidden files included: the search leaves nothing in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestWindowCareE2E::focusStartsInTheAddressBox()
{
    ContentWindow &c = m_driver->window();
    // The address box can only hold the focus once the window is active.
    QVERIFY(waitUntil([&] { return c.isActiveWindow(); }, 5000));
    QCOMPARE(QApplication::focusWidget(), c.txtUrl);
    // Alt+6 picks the Any site; typing still goes into the address box.
    c.Skin->setFocus(Qt::OtherFocusReason);
    c.cmdGetFlvPlayer->setFocus(Qt::OtherFocusReason);
    // The shortcut is sent to the window, not to the focused widget.
    QTest::keyClick(&c, Qt::Key_6, Qt::AltModifier);
    QCOMPARE(m_driver->state.SelectedSite, SiteCatalogue::anyPageSite());
    QCOMPARE(QApplication::focusWidget(), c.txtUrl);
}

void TestWindowCareE2E::focusComesBackAfterShowPage()
{
    if (!m_haveWm)
        QSKIP("needs a window manager to hand the focus back (icewm)");
    ContentWindow &c = m_driver->window();
    DownloadStrip *strip = c.Downloads;
    chooseAnySite();
    m_driver->download(u"http://www.example.org/notes"_s);
    // Kept, because the focus must come back to this very button.
    QPushButton *show = strip->showPageButton();
    QVERIFY(waitUntil([&] { return show->isVisible(); }, 20000));
    QTest::mouseClick(show, Qt::LeftButton);
    // A QPointer becomes null if the page window is deleted, which the wait below also accepts.
    QPointer<PageWindow> page = m_driver->browser.pageWindow();
    QVERIFY(page);
    QVERIFY(QTest::qWaitForWindowActive(page));
    // Escape goes to the page window, the one that should close.
    QTest::keyClick(page, Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return !page || !page->isVisible(); }));
    QVERIFY(waitUntil([&] { return c.isActiveWindow(); }, 5000));
    // Where it was: on Show page while the search goes on, never on another control.
    QVERIFY2(waitUntil([&] { return QApplication::focusWidget() == show; }, 3000),
             qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                    : u"nothing"_s));
}

void TestWindowCareE2E::listIsKeptAcrossARestart()
{
    // A video that comes slowly, so that its save can be stopped part way.
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    FixtureResponse slow = FixtureResponse::media(v.size, v.seed, "video/x-flv");
    // Each chunk comes a second after the last, so the save is still going when Stop is clicked.
    slow.chunkDelayMs = 1000;
    m_server.route(v.mediaHost, v.mediaTarget, slow);
    // The list file lives in a folder of its own, so the last check on m_dir sees only the video.
    QTemporaryDir listDir;
    const QString listFile = listDir.filePath(u"downloads.json"_s);
    // Replaces init's driver with one that keeps its list in listFile; both drivers save into the
    // same folder.
    m_driver = std::make_unique<WindowDriver>(
        m_dir->path(), std::chrono::seconds(DefaultRequestTimeoutSeconds), listFile);
    QVERIFY(m_driver->load());
    m_driver->chooseSite(1);
    m_driver->download(v.pageUrl);
    DownloadList *list = m_driver->window().downloadList();
    // One row, saving, with some bytes in: the earliest point at which Stop leaves a partial file.
    QVERIFY(waitUntil(
        [&] {
            return list->rowCount() == 1 && list->row(0).phase == DownloadList::Phase::Saving &&
                   list->row(0).received > 0;
        },
        20000));
    QCOMPARE(list->row(0).title, v.title);
    DownloadsWindow *shown = m_driver->window().showDownloads();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QCOMPARE(shown->table()->accessibleName(), u"Downloads"_s);
    QVERIFY(shown->button(u"Stop"_s)->isEnabled());
    QTest::mouseClick(shown->button(u"Stop"_s), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return list->row(0).phase == DownloadList::Phase::Stopped; }));
    QVERIFY(list->canResume(0));
    const qint64 kept = list->row(0).received;
    // Strictly between nothing and the whole, so there is something to resume from.
    QVERIFY(kept > 0 && kept < v.size);

    // The program ends and starts again: the row is back, to be resumed.
    m_driver.reset();
    // The same video without the delay, so the resume finishes quickly.
    m_server.route(v.mediaHost, v.mediaTarget,
                   FixtureResponse::media(v.size, v.seed, "video/x-flv"));
    m_driver = std::make_unique<WindowDriver>(
        m_dir->path(), std::chrono::seconds(DefaultRequestTimeoutSeconds), listFile);
    QVERIFY(m_driver->load());
    list = m_driver->window().downloadList();
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->row(0).phase, DownloadList::Phase::Stopped);
    QCOMPARE(list->row(0).page, QUrl(v.pageUrl));
    QCOMPARE(list->data(list->index(0, DownloadList::TitleColumn)).toString(), v.title);
    QVERIFY(m_driver->window().Downloads->isVisible()); // with its button to the list
    shown = m_driver->window().showDownloads();
    QPushButton *resume = shown->button(u"Resume"_s);
    QVERIFY(resume->isEnabled());
    // Forgets earlier requests, so requestsTo below sees only the resume's.
    m_server.clearRequests();
    m_driver->click(resume);
    Download *saved = m_driver->waitForSave();
    QVERIFY(saved);
    QCOMPARE(saved->state(), Download::State::Finished);
    QFile file(saved->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file, kept part and new part, must equal the source bytes.
    QCOMPARE(file.readAll(), v.bytes());
    // Continued from what was kept, not fetched again.
    const QList<RecordedRequest> asked = m_server.requestsTo(v.mediaHost, v.mediaTarget);
    QVERIFY(!asked.isEmpty());
    // The last request asks for the rest only, e.g. kept = 300000 gives "bytes=300000-".
    QCOMPARE(asked.last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    QVERIFY(waitUntil([&] { return list->row(0).phase == DownloadList::Phase::Saved; }));
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->percentText(0), u"100 %"_s);

    // Asked for again: it is offered to open or to save again, never copied unasked.
    const qsizetype downloads = m_driver->downloads.size();
    // The one expected message box gets Cancel.
    m_driver->messages.answers = {MsgAnswer::Cancel};
    m_driver->download(v.pageUrl);
    QCOMPARE(m_driver->messages.shown.size(), 1);
    QCOMPARE(m_driver->messages.shown[0].text, u"This video is saved already:\n"_s + saved->path());
    QCOMPARE(m_driver->messages.shown[0].buttons, MsgButtons::OpenSaveAgain);
    // A short pause gives any unasked download time to start before the count is checked.
    QTest::qWait(500);
    QCOMPARE(m_driver->downloads.size(), downloads);
    // Still one file in the folder: the video was neither copied nor saved again.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(saved->path()).fileName()});
}

int main(int argc, char *argv[])
{
    EngineEnvironment::prepare(false);
    // A QApplication, since these tests click widgets and check the focus.
    QApplication app(argc, argv);
    TestWindowCareE2E test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowcare_e2e.moc"
