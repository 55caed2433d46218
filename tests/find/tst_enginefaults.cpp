// The engine's page process killed, as the out-of-memory killer would: in the middle of
// a page load and in the middle of a download.
#include "enginetest.h"
#include "fixturesites.h"
#include "mediasaver.h"
#include "sitecatalogue.h"
#include "webenginebrowser.h"

#include <QDir>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>

using namespace Qt::StringLiterals;

class TestEngineFaults final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void killedDuringPageLoad();
    void killedDuringDownload();

private:
    bool killPageProcess();

    FixtureServer m_server;
    FakeMessageBoxes m_messages;
    std::unique_ptr<WebEngineBrowser> m_browser;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestEngineFaults::initTestCase()
{
    QVERIFY(m_server.listen());
    FixtureSites::install(m_server);
    // A page that has begun to arrive and then hangs: its page process exists, loading.
    FixtureResponse hanging = FixtureResponse::html(QByteArray(4096, ' ') + "<html><body>");
    hanging.body += QByteArray(100000, 'x');
    hanging.dropAfter = 4096 + 12;
    hanging.stall = true;
    m_server.route(u"www.youtube.com"_s, u"/watch?v=hangs"_s, hanging);
    // A slow video: 2 MiB in 64 KiB pieces 30 ms apart, about a second.
    const FixtureVideo slow = FixtureSites::video(u"putfile"_s);
    FixtureResponse media = FixtureResponse::media(2 * 1024 * 1024, 77, "video/x-flv");
    media.chunkDelayMs = 30;
    m_server.route(slow.mediaHost, slow.mediaTarget, media);
    m_server.useAsApplicationProxy();
    m_browser = std::make_unique<WebEngineBrowser>(m_messages);
}

void TestEngineFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages.shown.clear();
}

bool TestEngineFaults::killPageProcess()
{
    const qint64 pid = m_browser->page()->renderProcessPid();
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

void TestEngineFaults::killedDuringPageLoad()
{
    MediaSaver saver(m_dir->path());
    RequestRun run(*m_browser, saver, terminalRunOptions(30));
    std::optional<Outcome> outcome;
    QString text;
    connect(&run, &RequestRun::finished, this, [&](const RequestRun::Result &r) {
        outcome = r.outcome;
        text = r.text;
    });
    run.start({QUrl(u"http://www.youtube.com/watch?v=hangs"_s), 1, FormatFlv});
    QVERIFY(waitUntil([&] {
        return m_browser->page()->renderProcessPid() > 0 &&
               !m_server.requestsTo(u"www.youtube.com"_s, u"/watch?v=hangs"_s).isEmpty();
    }));
    QVERIFY(m_browser->Busy());
    QVERIFY(killPageProcess());
    QVERIFY(waitUntil([&] { return outcome.has_value(); }));
    QCOMPARE(*outcome, Outcome::Failed);
    QVERIFY2(text.contains(u"page process ended"_s), qPrintable(text));
    QVERIFY(!m_browser->Busy());

    // The same browser loads the next page and saves its video.
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    const FetchResult r = fetchVideo(*m_browser, m_dir->path(), QUrl(v.pageUrl), v.site, v.format);
    QCOMPARE(r.outcome, Outcome::Saved);
    QVERIFY(QFile::exists(r.text));
}

void TestEngineFaults::killedDuringDownload()
{
    const FixtureVideo v = FixtureSites::video(u"putfile"_s);
    MediaSaver saver(m_dir->path());
    RequestRun run(*m_browser, saver, terminalRunOptions(30));
    Download *download = nullptr;
    std::optional<Outcome> outcome;
    QString text;
    connect(&run, &RequestRun::downloadStarted, this, [&](Download *d) { download = d; });
    connect(&run, &RequestRun::finished, this, [&](const RequestRun::Result &r) {
        outcome = r.outcome;
        text = r.text;
    });
    run.start({QUrl(v.pageUrl), v.site, v.format});
    QVERIFY(waitUntil([&] { return download && download->received() > 0; }));
    QVERIFY(killPageProcess());
    // The saver fetches the file itself, so the transfer does not die with the page.
    QVERIFY(waitUntil([&] { return outcome.has_value(); }));
    QCOMPARE(*outcome, Outcome::Saved);
    QFile file(text);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == FixtureServer::generatedBytes(77, 0, 2 * 1024 * 1024));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{v.fileName});
}

RC_ENGINE_TEST_MAIN(TestEngineFaults)
#include "tst_enginefaults.moc"
