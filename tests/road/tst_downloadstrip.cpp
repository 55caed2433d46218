// What the user sees of a download: progress, a stall, the end, and cancelling.
#include "downloadstrip.h"
#include "fixtureserver.h"
#include "mediasaver.h"

#include <QDir>
#include <QNetworkProxy>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A stream save the test moves along by hand: its size is unknown, its length in time is not.
class HandStream final : public Download {
public:
    // Starts straight away with nothing received and a total of -1, so the strip has a running
    // stream to show before the first reach call.
    explicit HandStream(bool live)
        : Download(u"/tmp/Stream.mp4"_s, u"/tmp/Stream.mp4.part"_s, 30, nullptr)
        , m_live(live)
    {
        begin(0, -1);
    }
    // Moves the stream on by hand: time position first, then bytes with a -1 total. For example,
    // reach(4, 10, 2 MiB) should give the planned row's text "4 s of 10 s, 2.0 MiB" and a bar at
    // 400 per mille.
    void reach(double seconds, double total, qint64 bytes)
    {
        setSeconds(seconds, total);
        setReceived(bytes, -1);
    }
    // Never resumable, and resume below does nothing.
    bool canResume() const override { return false; }
    // The constructor's flag picks between the planned and the live wording and bar in
    // streamShowsItsTime.
    bool recordingLive() const override { return m_live; }
    // Ends at once with a state and a message, since nothing runs behind this stream.
    void cancel() override { end(State::Cancelled, u"Cancelled"_s); }
    void stop() override { end(State::Stopped, u"Stopped"_s); }
    void resume() override {}

private:
    bool m_live;
};
} // namespace

class TestDownloadStrip final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void savedShowsWhereItWent();
    void failureShowsTheReason();
    void stalledCanBeCancelled();
    void countsOtherRunningDownloads();
    void runningShowsRateAndTimeLeft();
    void streamShowsItsTime_data();
    void streamShowsItsTime();
    void lostConnectionOffersResume();
    void stoppedSaysItIsKept_data();
    void stoppedSaysItIsKept();
    void searchOffersShowPage();

private:
    // Builds a request for the given fixture path, hands it to the saver and returns the download
    // the saver made.
    MediaDownload *start(const QString &target);

    FixtureServer m_server;
    // Held by pointer so init can replace each one per test; assigning a new one destroys the
    // previous test's.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MediaSaver> m_saver;
    std::unique_ptr<DownloadStrip> m_strip;
};

// Runs once for the whole class; the fixture server and its routes outlive every test, while the
// saver, strip and folder are rebuilt per test in init.
void TestDownloadStrip::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.useAsApplicationProxy();
    // The /ok route serves 200000 bytes that finish normally.
    m_server.route(u"m.example.com"_s, u"/ok"_s, FixtureResponse::media(200000, 3, "video/x-flv"));
    m_server.route(u"m.example.com"_s, u"/missing"_s, FixtureResponse::error(404));
    // Sends 5000 bytes, then keeps the connection open with no more data, so with the 1 s stall
    // time a download reports stalled and received() settles at 5000.
    FixtureResponse stall = FixtureResponse::media(1000000, 4, "video/x-flv");
    stall.dropAfter = 5000;
    stall.stall = true;
    m_server.route(u"m.example.com"_s, u"/stall"_s, stall);
    // Cuts the connection after 300000 of 600000 bytes, so the first attempt fails and a resume
    // must fetch the rest.
    FixtureResponse dropped = FixtureResponse::media(600000, 6, "video/x-flv");
    dropped.dropAfter = 300000;
    m_server.route(u"m.example.com"_s, u"/dropped"_s, dropped);
    // 4 MiB with 50 ms between chunks keeps the download running long enough to read a rate and a
    // time left.
    FixtureResponse slow = FixtureResponse::media(4 * 1024 * 1024, 7, "video/x-flv");
    slow.chunkDelayMs = 50;
    m_server.route(u"m.example.com"_s, u"/slow"_s, slow);
}

void TestDownloadStrip::init()
{
    // The folder comes first because the saver is given its path; a fresh folder per test keeps
    // the file-list checks from seeing earlier saves.
    m_dir = std::make_unique<QTemporaryDir>();
    m_saver = std::make_unique<MediaSaver>(m_dir->path());
    // One second keeps the stall wait well under the 5000 ms timeout and matches the "no data for
    // 1 s" text checked later.
    m_saver->setStallSeconds(1);
    m_strip = std::make_unique<DownloadStrip>();
    // Each download the saver starts goes onto the strip; HandStream is not started by the saver,
    // so streamShowsItsTime calls track itself.
    connect(m_saver.get(), &MediaSaver::downloadStarted, m_strip.get(), &DownloadStrip::track);
}

MediaDownload *TestDownloadStrip::start(const QString &target)
{
    MediaRequest r;
    r.url = QUrl(u"http://m.example.com"_s + target);
    r.pageUrl = QUrl(u"http://www.example.com/watch"_s + target);
    // The title drops the leading slash, so "/ok" with extension flv is expected to be saved as
    // "Clip ok.flv".
    r.pageTitle = u"Clip "_s + target.mid(1);
    r.extension = u"flv"_s;
    return m_saver->start(r);
}

void TestDownloadStrip::savedShowsWhereItWent()
{
    QVERIFY(m_strip->isHidden());
    MediaDownload *d = start(u"/ok"_s);
    QVERIFY(!m_strip->isHidden());
    QCOMPARE(m_strip->actionButton()->text(), u"Cancel"_s);
    // QTRY keeps polling, so the event loop runs while the fixture server answers.
    QTRY_COMPARE(d->state(), MediaDownload::State::Finished);
    QCOMPARE(m_strip->statusText(), u"Saved to "_s + m_dir->path() + u"/Clip ok.flv"_s);
    QCOMPARE(m_strip->actionButton()->text(), u"Open folder"_s);
    QVERIFY(!m_strip->actionButton()->isHidden());
}

void TestDownloadStrip::failureShowsTheReason()
{
    MediaDownload *d = start(u"/missing"_s);
    QTRY_COMPARE(d->state(), MediaDownload::State::Failed);
    QCOMPARE(m_strip->statusText(), u"Failed: Server error: 404 Not Found"_s);
    QVERIFY(m_strip->actionButton()->isHidden());
    // A failed request leaves no file at all in the save folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

void TestDownloadStrip::stalledCanBeCancelled()
{
    MediaDownload *d = start(u"/stall"_s);
    // The part file is checked as existing while stalled; after the cancel, no file remains in the
    // save folder.
    QTRY_VERIFY_WITH_TIMEOUT(d->stalled(), 5000);
    QVERIFY2(m_strip->statusText().contains(u"stalled: no data for 1 s"_s),
             qPrintable(m_strip->statusText()));
    QVERIFY(QFile::exists(d->partPath()));
    QTest::mouseClick(m_strip->actionButton(), Qt::LeftButton);
    // Compared without QTRY: the click has to cancel before it returns.
    QCOMPARE(d->state(), MediaDownload::State::Cancelled);
    QCOMPARE(m_strip->statusText(), u"Cancelled"_s);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

void TestDownloadStrip::countsOtherRunningDownloads()
{
    MediaDownload *first = start(u"/stall"_s);
    MediaDownload *second = start(u"/stall"_s);
    // The newest download takes the strip and the others are counted; cancelling the first clears
    // the count straight away.
    QCOMPARE(m_strip->shown(), second);
    QCOMPARE(m_strip->countText(), u"+1 more downloading"_s);
    first->cancel();
    QCOMPARE(m_strip->countText(), QString());
    second->cancel();
}

void TestDownloadStrip::runningShowsRateAndTimeLeft()
{
    MediaDownload *d = start(u"/slow"_s);
    // Waits for a nonzero rate and size so the text has left its starting form before its shape is
    // checked.
    QTRY_VERIFY_WITH_TIMEOUT(d->rate() > 0 && d->received() > 0, 10000);
    const QString status = m_strip->statusText();
    static const QRegularExpression shape(
        u"^[0-9.,]+ \\S+ of [0-9.,]+ \\S+, [0-9.,]+ \\S+/s, about [0-9]+ s left$"_s);
    QVERIFY2(shape.match(status).hasMatch(), qPrintable(status));
    d->cancel();
}

void TestDownloadStrip::streamShowsItsTime_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("status");
    // 400 is 4 s of 10 s; a live stream has no total, and a QProgressBar with maximum 0 shows a
    // busy bar.
    QTest::addColumn<int>("bar"); // per mille; -1 for a busy bar
    QTest::newRow("planned") << false << u"4 s of 10 s, 2.0 MiB, "_s << 400;
    QTest::newRow("live") << true << u"Recording live, 4 s recorded, 2.0 MiB, "_s << -1;
}

void TestDownloadStrip::streamShowsItsTime()
{
    QFETCH(bool, live);
    QFETCH(QString, status);
    QFETCH(int, bar);
    HandStream stream(live);
    // The stream lives on the stack, so it is cancelled at the end before it goes out of scope
    // while the strip still tracks it.
    m_strip->track(&stream);
    stream.reach(4, live ? -1 : 10, 2 * 1024 * 1024);
    QVERIFY2(m_strip->statusText().startsWith(status), qPrintable(m_strip->statusText()));
    auto *progress = m_strip->findChild<QProgressBar *>();
    QVERIFY(progress);
    if (bar < 0)
        QCOMPARE(progress->maximum(), 0);
    else
        QCOMPARE(progress->value() * 1000 / progress->maximum(), bar);
    stream.cancel();
}

void TestDownloadStrip::lostConnectionOffersResume()
{
    MediaDownload *d = start(u"/dropped"_s);
    QTRY_COMPARE(d->state(), MediaDownload::State::Failed);
    QVERIFY2(m_strip->statusText().startsWith(u"Failed: Network connection lost"_s),
             qPrintable(m_strip->statusText()));
    QCOMPARE(m_strip->actionButton()->text(), u"Resume"_s);
    QVERIFY(!m_strip->actionButton()->isHidden());
    // After the click the button shows Cancel at once, before any new data arrives.
    QTest::mouseClick(m_strip->actionButton(), Qt::LeftButton);
    QCOMPARE(m_strip->actionButton()->text(), u"Cancel"_s);
    QTRY_COMPARE(d->state(), MediaDownload::State::Finished);
    QCOMPARE(m_strip->statusText(), u"Saved to "_s + m_dir->path() + u"/Clip dropped.flv"_s);
    QFile saved(d->path());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The saved bytes must equal the full generated content, so the resume joined the part at
    // 300000 without gaps or repeats.
    QVERIFY(saved.readAll() == FixtureServer::generatedBytes(6, 0, 600000));
}

void TestDownloadStrip::stoppedSaysItIsKept_data()
{
    QTest::addColumn<bool>("quitting"); // else the strip's Stop
    QTest::newRow("quitting") << true;
    QTest::newRow("Stop") << false;
}

void TestDownloadStrip::stoppedSaysItIsKept()
{
    QFETCH(bool, quitting);
    MediaDownload *d = start(u"/stall"_s);
    // 5000 is all the stall route sends before it goes quiet.
    QTRY_COMPARE(d->received(), 5000);
    QCOMPARE(m_strip->requestButton()->text(), u"Stop"_s);
    QVERIFY(!m_strip->requestButton()->isHidden());
    if (quitting)
        m_saver->stopAll();
    else
        QTest::mouseClick(m_strip->requestButton(), Qt::LeftButton);
    // Both ways of stopping take effect before they return; unlike a cancel, the part file stays
    // for a later request.
    QCOMPARE(d->state(), MediaDownload::State::Stopped);
    QVERIFY(m_strip->requestButton()->isHidden());
    const QString status = m_strip->statusText();
    QVERIFY2(status.startsWith(u"Stopped after "_s) &&
                 status.endsWith(u"; the next request for this video continues it"_s),
             qPrintable(status));
    QVERIFY(m_strip->actionButton()->isHidden());
    QVERIFY(QFile::exists(d->partPath()));
}

void TestDownloadStrip::searchOffersShowPage()
{
    using S = Finder::Search;
    QSignalSpy clicked(m_strip.get(), &DownloadStrip::showPageClicked);
    QPushButton *show = m_strip->showPageButton();
    // The last download's end, then a search on the Any site.
    MediaDownload *d = start(u"/ok"_s);
    QTRY_COMPARE(d->state(), MediaDownload::State::Finished);
    // A finished download shows no Show page button; only a search brings it up, and it hides the
    // action button.
    QVERIFY(show->isHidden());
    m_strip->setSearch(S::Looking);
    QCOMPARE(m_strip->titleText(), u"Looking for the video on the page"_s);
    QVERIFY(!show->isHidden());
    QVERIFY(m_strip->actionButton()->isHidden());
    QCOMPARE(show->accessibleName(), u"Show page"_s);
    QCOMPARE(show->focusPolicy(), Qt::StrongFocus);
    m_strip->setSearch(S::NeedsPerson);
    QCOMPARE(m_strip->titleText(), u"No video found yet: the page may need you"_s);
    QVERIFY(m_strip->statusText().startsWith(u"Press Show page"_s));
    show->setFocus();
    // StrongFocus lets the button take keyboard focus, and Space on it emits showPageClicked
    // exactly once.
    QTest::keyClick(show, Qt::Key_Space);
    QCOMPARE(clicked.size(), 1);
    // The video found: its download takes the strip back, and the search's end changes
    // nothing more.
    MediaDownload *found = start(u"/stall"_s);
    // A download started during a search keeps the strip when the search is then set to None.
    m_strip->setSearch(S::None);
    QCOMPARE(m_strip->shown(), found);
    QCOMPARE(m_strip->titleText(), found->fileName());
    QVERIFY(show->isHidden());
    QCOMPARE(m_strip->actionButton()->text(), u"Cancel"_s);
    found->cancel();
    // A search given up says so, and why when the page offered something; no button to
    // press.
    m_strip->setSearch(S::Looking);
    // NotFound without a reason says nothing more; with a reason, the status names what was
    // offered and why it failed.
    m_strip->setSearch(S::NotFound);
    QCOMPARE(m_strip->titleText(), u"No video found on the page"_s);
    QCOMPARE(m_strip->statusText(), u"Nothing on it could be saved in the request's time"_s);
    QVERIFY(show->isHidden());
    QVERIFY(m_strip->actionButton()->isHidden());
    m_strip->setSearch(S::NotFound, u"http://cdn/a.m3u8: variant loop"_s);
    QCOMPARE(m_strip->statusText(),
             u"What it offered could not be saved: http://cdn/a.m3u8: variant loop"_s);
}

QTEST_MAIN(TestDownloadStrip)
#include "tst_downloadstrip.moc"
