// Hostile pages through the window: the real widgets, the real engine, the fixture sites,
// and a person's steps. A page may flood the user with alerts, eat memory or never finish
// its script; the window stays the user's.
#include "../common/windowdriver.h"
#include "engineenvironment.h"
#include "fixturesites.h"
#include "webenginebrowser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <chrono>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestHostileE2E final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void alertFlood_data();
    void alertFlood();
    void pageThatFillsItsHeap();
    void endlessScriptIsStopped();
    void answeredRequestsAreNotCutShort();

private:
    void start(std::chrono::milliseconds requestTimeout);
    // The window at rest with no request waiting: light idle, address box usable.
    bool atRest() const;
    bool asksToAbort() const;
    void savesTheYouTubeVideoNext();

    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WindowDriver> m_driver;
};

void TestHostileE2E::initTestCase()
{
    QVERIFY(m_server.listen());
    FixtureSites::install(m_server);
    m_server.useAsApplicationProxy();
}

void TestHostileE2E::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestHostileE2E::cleanup()
{
    m_driver.reset();
}

void TestHostileE2E::start(std::chrono::milliseconds requestTimeout)
{
    m_driver = std::make_unique<WindowDriver>(m_dir->path(), requestTimeout);
    QVERIFY(m_driver->load());
}

bool TestHostileE2E::atRest() const
{
    const ContentWindow &c = m_driver->window();
    return c.ImgRed->isHidden() && c.txtUrl->isEnabled() && !c.TmrWebGet->isActive() &&
           !m_driver->state.RequestPending;
}

bool TestHostileE2E::asksToAbort() const
{
    for (const ShownBox &box : m_driver->messages.shown)
        if (box.text.startsWith(u"The previous download request has been sent"_s))
            return true;
    return false;
}

void TestHostileE2E::savesTheYouTubeVideoNext()
{
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    m_driver->download(v.pageUrl);
    Download *saved = m_driver->waitForSave();
    QVERIFY2(saved, qPrintable(m_driver->messages.texts().join(u'\n')));
    QFile file(saved->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == v.bytes());
}

void TestHostileE2E::alertFlood_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<bool>>("stopAnswers");
    QTest::addColumn<int>("boxes");
    const QString flood = QString::fromLatin1(FixtureSites::AlertFloodPage);
    QTest::newRow("while loading: three boxes") << flood << QList<bool>{} << 3;
    QTest::newRow("while loading: stopped at the second box") << flood << QList<bool>{true} << 2;
    // The request's time (3 s here) does not cut the slow video short either.
    QTest::newRow("while saving: three boxes")
        << QString::fromLatin1(FixtureSites::FloodWhileSavingPage) << QList<bool>{} << 3;
}

void TestHostileE2E::alertFlood()
{
    QFETCH(QString, page);
    QFETCH(QList<bool>, stopAnswers);
    QFETCH(int, boxes);
    start(3s);
    FakeMessageBoxes &messages = m_driver->messages;
    messages.stopAnswers = stopAnswers;
    m_driver->download(page);
    // The flood pages carry a video: once the page is silenced, it is saved as usual.
    Download *saved = m_driver->waitForSave();
    QVERIFY2(saved, qPrintable(messages.texts().join(u'\n')));
    QCOMPARE(saved->state(), MediaDownload::State::Finished);
    QVERIFY(atRest());
    QTRY_COMPARE(messages.shown.size(), boxes);
    QTest::qWait(500);
    QCOMPARE(messages.shown.size(), boxes);
    for (int i = 0; i < boxes; ++i) {
        QVERIFY(messages.shown[i].pageMessage);
        QCOMPARE(messages.shown[i].text, u"Alert %1 of 1000"_s.arg(i + 1));
        QCOMPARE(messages.shown[i].offersStop, i > 0);
    }

    // The next request's page is heard: its script's alert is shown, and the request
    // stays waiting for a file, as always.
    m_driver->download(u"http://www.youtube.com/watch?v=nomedia"_s);
    QVERIFY(waitUntil([&] { return messages.shown.size() == boxes + 1; }));
    QCOMPARE(messages.shown.last().text, u"No Flash video file has been found.[Maybe filtering]"_s);
    QVERIFY(!messages.shown.last().offersStop);
    QVERIFY(waitUntil([&] { return m_driver->state.RequestPending; }));
}

void TestHostileE2E::pageThatFillsItsHeap()
{
    start(std::chrono::seconds(DefaultRequestTimeoutSeconds));
    m_driver->download(QString::fromLatin1(FixtureSites::HeapBombPage));
    QVERIFY(waitUntil([&] { return !m_driver->messages.shown.isEmpty(); }, 90000));
    const ShownBox &box = m_driver->messages.shown.first();
    QCOMPARE(box.text, u"The page used too much memory"_s);
    QVERIFY(!box.pageMessage);
    QCOMPARE(box.icon, MsgIcon::Exclamation);
    QVERIFY(waitUntil([&] { return atRest(); }));
    QCOMPARE(m_driver->messages.shown.size(), 1);

    savesTheYouTubeVideoNext();
    QVERIFY(!asksToAbort());
}

void TestHostileE2E::endlessScriptIsStopped()
{
    start(3s);
    ContentWindow &c = m_driver->window();
    QElapsedTimer clock;
    clock.start();
    m_driver->download(QString::fromLatin1(FixtureSites::EndlessScriptPage));
    QVERIFY(waitUntil([&] {
        WebEngineBrowser *engine = m_driver->browser.engine();
        return engine && engine->page()->renderProcessPid() > 0 && !c.ImgRed->isHidden();
    }));
    const qint64 pid = m_driver->browser.engine()->page()->renderProcessPid();
    QVERIFY(c.txtUrl->isEnabled()); // the address box stays usable while it searches
    QVERIFY(waitUntil([&] { return atRest(); }, 20000));
    QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));
    // The runaway script's process is ended, not left spinning.
    QVERIFY(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }));
    QVERIFY(m_driver->messages.shown.isEmpty());

    savesTheYouTubeVideoNext();
    QVERIFY(!asksToAbort());
}

void TestHostileE2E::answeredRequestsAreNotCutShort()
{
    start(2s);
    ContentWindow &c = m_driver->window();
    m_driver->download(u"http://www.youtube.com/watch?v=nomedia"_s);
    QVERIFY(waitUntil([&] { return !m_driver->messages.shown.isEmpty(); }));
    // Well past the request's time, the request still waits for a file as it always did:
    // its script answered.
    QTest::qWait(4000);
    QVERIFY(m_driver->state.RequestPending);
    QVERIFY(c.TmrWebGet->isActive());
    QCOMPARE(m_driver->messages.shown.size(), 1);
    m_driver->messages.answers = {MsgAnswer::Yes};
    savesTheYouTubeVideoNext();
    QVERIFY(asksToAbort());
}

int main(int argc, char *argv[])
{
    EngineEnvironment::prepare(false);
    QApplication app(argc, argv);
    TestHostileE2E test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostile_e2e.moc"
