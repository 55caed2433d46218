// The window end to end: real widgets, the real engine, the fixture sites. A person's
// steps: choose the site's tab, choose the format, paste the address, press Download.
#include "../common/fakes.h"
#include "acpribbon.h"
#include "appstate.h"
#include "checklistbox.h"
#include "contentwindow.h"
#include "dmsxpbutton.h"
#include "downloadstrip.h"
#include "engineenvironment.h"
#include "fixturesites.h"
#include "imagebutton.h"
#include "lazybrowser.h"
#include "mainframe.h"
#include "mediasaver.h"
#include "ribbonelements.h"
#include "webenginebrowser.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Waits in a real event loop: the engine needs one, not QTest's sleeps.
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(2);
    if (!done())
        loop.exec();
    return done();
}

QPoint centreOf(const QRect &twips) {
    return QPoint(qRound(twips.center().x() / 15.0), qRound(twips.center().y() / 15.0));
}

} // namespace

class TestWindowE2E final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void savesThroughTheWindow_data();
    void savesThroughTheWindow();
    void exampleButtonSavesTheYouTubeExample();
    void alertOfThePageIsShown();
    void nextRequestWorksAfterThePageProcessDied();
    void oddAddressesDoNotBreakTheWindow_data();
    void oddAddressesDoNotBreakTheWindow();

private:
    void chooseSite(int site);
    void download(const QString &address);
    MediaDownload *waitForSave();

    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    AppState m_state;
    RecordingMessages m_messages;
    FakeConnectivity m_connectivity;
    QtEventPump m_pump;
    MemorySettings m_settings;
    FakeClipboard m_clipboard;
    RecordingExternalBrowser m_external;
    FakeSystemInfo m_system;
    std::unique_ptr<MediaSaver> m_saver;
    std::unique_ptr<LazyBrowser> m_browser;
    std::unique_ptr<MainFrame> m_frame;
    QList<QPointer<MediaDownload>> m_downloads;
};

void TestWindowE2E::initTestCase() {
    QVERIFY(m_server.listen());
    FixtureSites::install(m_server);
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server.port()));
}

void TestWindowE2E::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_state = AppState{};
    m_messages.boxes.clear();
    m_downloads.clear();
    m_saver = std::make_unique<MediaSaver>(m_dir->path());
    connect(m_saver.get(), &MediaSaver::downloadStarted, this,
            [this](MediaDownload *d) { m_downloads.append(d); });
    m_browser = std::make_unique<LazyBrowser>(m_messages, *m_saver);
    m_frame = std::make_unique<MainFrame>(ShellServices{m_state, m_messages, m_connectivity, m_pump,
                                                        m_settings, m_clipboard, m_external,
                                                        m_system, *m_browser, *m_saver});
    QVERIFY(m_frame->Load());
    QVERIFY(QTest::qWaitForWindowExposed(m_frame->frmInside()));
}

void TestWindowE2E::cleanup() {
    m_frame.reset();
    m_browser.reset();
    m_saver.reset();
}

void TestWindowE2E::chooseSite(int site) {
    ACPRibbon *skin = m_frame->frmInside()->Skin;
    const QRect tab = skin->elements().placeOf(RibbonElementId::TabMouse, site - 1);
    QTest::mouseMove(skin, centreOf(tab));
    QTest::mouseClick(skin, Qt::LeftButton, {}, centreOf(tab));
    QCOMPARE(m_state.SelectedSite, site);
    QCOMPARE(skin->CurrentTab(), QString::number(site));
}

void TestWindowE2E::download(const QString &address) {
    ContentWindow &c = *m_frame->frmInside();
    c.txtUrl->clear();
    QTest::keyClicks(c.txtUrl, address);
    QTest::mouseClick(c.cmdDownload, Qt::LeftButton);
}

MediaDownload *TestWindowE2E::waitForSave() {
    ContentWindow &c = *m_frame->frmInside();
    // Saved, and the watcher has come to rest: timer stopped, entry ticked, box enabled.
    const bool rested = waitUntil([&] {
        return !m_downloads.isEmpty() && m_downloads.last() &&
               m_downloads.last()->state() != MediaDownload::State::Running &&
               !c.TmrWebGet->isActive() && c.List->ListCount() > 0 && c.List->Selected(0);
    });
    if (!rested)
        return nullptr;
    return m_downloads.last();
}

void TestWindowE2E::savesThroughTheWindow_data() {
    QTest::addColumn<QString>("name");
    for (const FixtureVideo &v : FixtureSites::videos())
        QTest::newRow(qPrintable(v.name)) << v.name;
}

void TestWindowE2E::savesThroughTheWindow() {
    QFETCH(QString, name);
    const FixtureVideo v = FixtureSites::video(name);
    ContentWindow &c = *m_frame->frmInside();
    chooseSite(v.site);
    if (v.site == 2)
        QTest::mouseClick(c.FileType[size_t(v.format)], Qt::LeftButton);
    QCOMPARE(c.FileType[size_t(v.format)]->Left(), 8880);

    download(v.pageUrl);
    QCOMPARE(c.txtUrl->text(), v.pageUrl.toLower());
    MediaDownload *saved = waitForSave();
    QVERIFY2(saved, qPrintable(m_messages.texts().join(u'\n')));
    QCOMPARE(saved->state(), MediaDownload::State::Finished);
    QCOMPARE(saved->path(), m_dir->path() + u'/' + v.fileName);
    QFile file(saved->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == v.bytes());
    QCOMPARE(c.List->ListCount(), 1);
    QCOMPARE(c.List->List(0), v.pageUrl.toLower());
    QVERIFY(c.ImgRed->isHidden());
    QVERIFY(c.txtUrl->isEnabled());
    QCOMPARE(m_state.RequestPending, false);
    QVERIFY(m_messages.boxes.isEmpty());
    QVERIFY(c.Downloads->statusText().startsWith(u"Saved to "_s));
}

void TestWindowE2E::exampleButtonSavesTheYouTubeExample() {
    ContentWindow &c = *m_frame->frmInside();
    QTest::mouseClick(c.isButton1[0], Qt::LeftButton);
    MediaDownload *saved = waitForSave();
    QVERIFY2(saved, qPrintable(m_messages.texts().join(u'\n')));
    QCOMPARE(saved->fileName(), FixtureSites::video(u"youtube"_s).fileName);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 1);
}

void TestWindowE2E::alertOfThePageIsShown() {
    ContentWindow &c = *m_frame->frmInside();
    download(u"http://www.youtube.com/watch?v=nomedia"_s);
    QVERIFY(waitUntil([&] { return !m_messages.boxes.isEmpty(); }));
    QCOMPARE(m_messages.boxes.first().text,
             u"No Flash video file has been found.[Maybe filtering]"_s);
    // The request stays waiting for a file: the next one asks whether to give it up.
    QVERIFY(m_state.RequestPending);
    QVERIFY(c.txtUrl->isEnabled());
    m_messages.answers = {MsgAnswer::No};
    download(u"http://www.youtube.com/watch?v=I4RyXuMtzK4"_s);
    QCOMPARE(m_messages.boxes.size(), 2);
    QVERIFY(m_messages.boxes[1].text.startsWith(u"The previous download request has been sent"_s));
}

void TestWindowE2E::nextRequestWorksAfterThePageProcessDied() {
    ContentWindow &c = *m_frame->frmInside();
    FixtureResponse hanging = FixtureResponse::html(QByteArray(4096, ' ') + "<html><body>");
    hanging.stall = true;
    m_server.route(u"www.youtube.com"_s, u"/watch?v=hangs"_s, hanging);
    download(u"http://www.youtube.com/watch?v=hangs"_s);
    QVERIFY(waitUntil([&] {
        WebEngineBrowser *engine = m_browser->engine();
        return engine && engine->page()->renderProcessPid() > 0 && !c.ImgRed->isHidden();
    }));
    QVERIFY(!c.txtUrl->isEnabled());
    QVERIFY(::kill(pid_t(m_browser->engine()->page()->renderProcessPid()), SIGKILL) == 0);
    // The watcher takes the dead page for a loaded one and comes to rest waiting for a file.
    QVERIFY(waitUntil([&] { return c.ImgRed->isHidden() && c.txtUrl->isEnabled(); }));
    QVERIFY(m_state.RequestPending);

    m_messages.answers = {MsgAnswer::Yes};
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    download(v.pageUrl);
    MediaDownload *saved = waitForSave();
    QVERIFY2(saved, qPrintable(m_messages.texts().join(u'\n')));
    QFile file(saved->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == v.bytes());
}

void TestWindowE2E::oddAddressesDoNotBreakTheWindow_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("100 KB") << u"http://www.youtube.com/watch?v="_s + QString(100 * 1024, u'a');
    QTest::newRow("blanks") << u"http://www.youtube.com/watch?v=a b  c"_s;
    QTest::newRow("non-Latin") << u"http://www.youtube.com/watch?v=\u0432\u0438\u0434\u0435\u043e\u6771\u4eac"_s;
    QTest::newRow("right-to-left mark") << u"http://www.youtube.com/watch?v=\u202Egpj.exe"_s;
    QTest::newRow("NUL") << u"http://www.youtube.com/watch?v=a"_s + QChar(0) + u"b"_s;
}

void TestWindowE2E::oddAddressesDoNotBreakTheWindow()
{
    QFETCH(QString, address);
    ContentWindow &c = *m_frame->frmInside();
    c.txtUrl->setText(address);
    QTest::mouseClick(c.cmdDownload, Qt::LeftButton);
    // The fixture site has no such page: its script says so, and the window comes to rest.
    QVERIFY(waitUntil([&] { return !m_messages.boxes.isEmpty() && c.txtUrl->isEnabled(); }));
    QCOMPARE(m_messages.boxes.first().text, u"No Flash video file has been found.[Maybe filtering]"_s);
    QCOMPARE(c.List->ListCount(), 1);
    QCOMPARE(c.List->List(0), c.txtUrl->text());
    QCOMPARE(c.List->List(0), address.toLower());
}

int main(int argc, char *argv[]) {
    EngineEnvironment::prepare(false);
    QApplication app(argc, argv);
    TestWindowE2E test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_e2e.moc"
