// The request run over a browser that the test drives: what ends a request, and how, for
// the terminal's pacing and the window's. No engine, no network.
#include "../common/browserfake.h"
#include "../common/waituntil.h"
#include "mediasaver.h"
#include "requestrun.h"
#include "sitecatalogue.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Outcome = RequestRun::Outcome;
using Phase = RequestRun::Phase;
using LoadResult = Browser::LoadResult;

namespace {

// Drives RequestRun against a browser the test controls, either FakeBrowser or a hand-written
// subclass. It emits the browser's signals directly (pageLoaded, alertShown, scriptNavigated,
// pageEnded, personLeft and the finder's searchChanged and found), then checks the run's phase,
// result and emitted signals. Most slots build a fresh browser and run over the MediaSaver from
// init, then call start with a page, a site key and a format. From there the run moves only
// through those signals or through find and release. Timed cases need the Qt event loop to turn,
// through QSignalSpy::wait, qWait or waitUntil.
const QUrl YouTubePage(u"http://www.youtube.com/watch?v=abc"_s);
// Used with site 6, the catalogue row that has no script, so only the page's own search can find a
// video here.
const QUrl AnyPage(u"http://video.example.org/watch/1"_s);

// Pacing decides when finding begins. Unpaced (terminal) sets findWhenLoaded, so a successful load
// starts the search at once. Paced (window) leaves it off, so the test must call find itself. The
// 5 s default is long enough that no untimed case runs out.
RunOptions options(bool paced, std::chrono::milliseconds timeout = 5s)
{
    RunOptions o;
    o.timeout = timeout;
    o.findWhenLoaded = !paced;
    return o;
}

} // namespace

class TestRequestRun final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void pageLoadEnds_data();
    void pageLoadEnds();
    void onlyTheScriptsAlertEndsIt_data();
    void onlyTheScriptsAlertEndsIt();
    void scriptsNavigationIsSaved();
    void timeRunsOut_data();
    void timeRunsOut();
    void aPersonHoldsTheTime();
    void releasedRunLetsGo();
    void pageFilledItsMemory();
    void saysWhatItIsDoing();
    void foundText_data();
    void foundText();

private:
    // Recreated by init before every slot, so each case saves into a new temporary directory and
    // nothing saved in one slot is seen by the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MediaSaver> m_saver;
};

void TestRequestRun::init()
{
    // The directory is made first because the saver is built on its path.
    m_dir = std::make_unique<QTemporaryDir>();
    m_saver = std::make_unique<MediaSaver>(m_dir->path());
}

// The terminal ends a request whose page cannot load; the window finds on whatever the
// browser shows once its light has seen the load end.
void TestRequestRun::pageLoadEnds_data()
{
    QTest::addColumn<bool>("paced");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QStringList>("calls");
    // A loaded unpaced run goes on to call the site's script by name after navigating; every other
    // row only navigates.
    const QStringList loaded{u"Navigate(http://www.youtube.com/watch?v=abc)"_s,
                             u"Script(txtYouTubeFlv)"_s};
    const QStringList notFound{u"Navigate(http://www.youtube.com/watch?v=abc)"_s};
    QTest::newRow("terminal, loaded: the script goes")
        << false << int(LoadResult::Succeeded) << int(Phase::Finding) << loaded;
    QTest::newRow("terminal, failed: the run ends")
        << false << int(LoadResult::Failed) << int(Phase::Done) << notFound;
    // Paced rows stay in Loading after a successful or stopped load because findWhenLoaded is off;
    // only a failed load ends them outright.
    QTest::newRow("window, loaded: waits for the watcher")
        << true << int(LoadResult::Succeeded) << int(Phase::Loading) << notFound;
    QTest::newRow("window, failed: the run ends at once")
        << true << int(LoadResult::Failed) << int(Phase::Done) << notFound;
    QTest::newRow("window, stopped: waits for the watcher")
        << true << int(LoadResult::Stopped) << int(Phase::Loading) << notFound;
}

void TestRequestRun::pageLoadEnds()
{
    QFETCH(bool, paced);
    QFETCH(int, result);
    FakeBrowser browser;
    RequestRun run(browser, *m_saver, options(paced));
    run.start({YouTubePage, 1, FormatFlv});
    QCOMPARE(run.phase(), Phase::Loading);
    // Set before the signal: the code and http flag expected later in result().loadFailure are
    // these values.
    browser.failure = {404, true};
    // The message passed with the signal becomes the tail of result().text, after the fixed "could
    // not be loaded" prefix.
    emit browser.pageLoaded(LoadResult(result), u"the server answered 404 Not Found"_s);
    QTEST(int(run.phase()), "phase");
    QTEST(browser.calls, "calls");
    // Only the failed rows reach Done, and each of them is marked gaveUp.
    if (run.phase() == Phase::Done) {
        QCOMPARE(run.result().outcome, Outcome::Failed);
        // The engine's numbers go with the result, for the window to word them.
        QCOMPARE(run.result().loadFailure.code, 404);
        QVERIFY(run.result().loadFailure.http);
        QCOMPARE(run.result().text,
                 u"The page could not be loaded: the server answered 404 Not Found"_s);
        QVERIFY(run.result().gaveUp);
    }
}

void TestRequestRun::onlyTheScriptsAlertEndsIt_data()
{
    QTest::addColumn<int>("site");
    QTest::addColumn<bool>("afterFind");
    QTest::addColumn<bool>("ends");
    // Site 1 has a script and site 6 has none. An alert ends the run only for a script site after
    // find has been called; before that, or during the any-site search, it is ignored.
    QTest::newRow("script site, while the page loads") << 1 << false << false;
    QTest::newRow("script site, after the script") << 1 << true << true;
    QTest::newRow("any site, while it searches") << 6 << true << false;
}

void TestRequestRun::onlyTheScriptsAlertEndsIt()
{
    QFETCH(int, site);
    QFETCH(bool, afterFind);
    FakeBrowser browser;
    RequestRun run(browser, *m_saver, options(true));
    run.start({site == 1 ? YouTubePage : AnyPage, site, FormatFlv});
    if (afterFind)
        run.find();
    emit browser.alertShown(u"No Flash video file has been found.[Maybe filtering]"_s);
    QFETCH(bool, ends);
    QCOMPARE(run.phase() == Phase::Done, ends);
    if (ends) {
        QCOMPARE(run.result().outcome, Outcome::Alert);
        QCOMPARE(run.result().text, u"No Flash video file has been found.[Maybe filtering]"_s);
        // gaveUp stays false for an alert, unlike a load failure, a timeout or a page ending.
        QVERIFY(!run.result().gaveUp);
    }
}

void TestRequestRun::scriptsNavigationIsSaved()
{
    // The script's navigation is the media: handed to the saver with the script's format,
    // whatever the address says. Nothing answers at the address, so the save fails.
    FakeBrowser browser;
    RequestRun run(browser, *m_saver, options(false));
    QSignalSpy found(&run, &RequestRun::mediaFound);
    QSignalSpy finished(&run, &RequestRun::finished);
    run.start({YouTubePage, 1, FormatFlv});
    // Unpaced, a successful load runs the script at once, so the navigation that follows is taken
    // as its answer.
    emit browser.pageLoaded(LoadResult::Succeeded, {});
    MediaRequest media;
    // The path ends in .mp4, yet the found media carries the flv extension of the script chosen
    // for this site and format.
    media.url = QUrl(u"http://127.0.0.1:1/get_video.mp4"_s);
    media.pageTitle = u"Clip"_s;
    emit browser.scriptNavigated(media);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0][0].value<MediaRequest>().extension, u"flv"_s);
    QCOMPARE(run.phase(), Phase::Saving);
    // A second navigation of the page is no second video.
    emit browser.scriptNavigated(media);
    QCOMPARE(found.size(), 1);
    // Up to 10 s lets the failed connection come back through the event loop as the saver's error.
    QVERIFY(finished.wait(10000));
    QCOMPARE(run.result().outcome, Outcome::Failed);
    QVERIFY2(run.result().text.startsWith(u"The video could not be loaded: "_s),
             qPrintable(run.result().text));
}

void TestRequestRun::timeRunsOut_data()
{
    QTest::addColumn<int>("site");
    QTest::addColumn<int>("search");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text");
    // Site 1 with no search ends as TimedOut with a fixed text. Site 6, whose finder reports
    // NeedsPerson, ends as NoVideo, and its text states the 1 s timeout passed to options.
    QTest::newRow("the script never answered")
        << 1 << int(Finder::Search::None) << int(Outcome::TimedOut)
        << u"No video arrived in time"_s;
    QTest::newRow("the page's search found nothing")
        << 6 << int(Finder::Search::NeedsPerson) << int(Outcome::NoVideo)
        << u"no video found on the page after 1 s: it may need a person (a consent or age "
           u"wall)"_s;
}

void TestRequestRun::timeRunsOut()
{
    QFETCH(int, site);
    QFETCH(int, search);
    FakeBrowser browser;
    // The refusal should appear in the result only when the page was searched (the NoVideo row);
    // the script row must leave rejection empty.
    browser.refusal = u"http://video.example.org/ad.m3u8: not a video"_s;
    RequestRun run(browser, *m_saver, options(false, 1s));
    QSignalSpy finished(&run, &RequestRun::finished);
    run.start({site == 1 ? YouTubePage : AnyPage, site, FormatFlv});
    emit browser.pageLoaded(LoadResult::Succeeded, {});
    // Set after the load and before the 1 s timeout ends the run; the row's value decides between
    // TimedOut and NoVideo.
    browser.search = Finder::Search(search);
    QVERIFY(finished.wait(5000));
    QTEST(int(run.result().outcome), "outcome");
    QTEST(run.result().text, "text");
    QVERIFY(run.result().gaveUp);
    const bool searched = run.result().outcome == Outcome::NoVideo;
    QCOMPARE(run.result().rejection, searched ? browser.refusal : QString());
    // After a search runs out, the run's own search state reads NotFound, not the NeedsPerson the
    // browser reported; with no search it stays None.
    QCOMPARE(run.search(), searched ? Finder::Search::NotFound : Finder::Search::None);
}

void TestRequestRun::aPersonHoldsTheTime()
{
    // A person reading the page's message, or clicking through it, stops the clock; when
    // they leave the page, the request gets its full time again.
    class HeldBrowser final : public Browser {
    public:
        void Navigate(const QString &) override {}
        void Stop() override {}
        void GoHome() override {}
        void Refresh() override {}
        bool Busy() override { return true; }
        bool heldByPerson() override { return held; }
        bool held = true;
    } browser;
    RequestRun run(browser, *m_saver, options(false, 200ms));
    QElapsedTimer clock;
    clock.start();
    run.start({YouTubePage, 1, FormatFlv});
    // With a 200 ms timeout, 700 ms would end an unheld run; still being in Loading shows the hold
    // stopped the clock.
    QTest::qWait(700);
    QCOMPARE(run.phase(), Phase::Loading);
    browser.held = false;
    emit browser.personLeft();
    QVERIFY(waitUntil([&] { return run.phase() == Phase::Done; }, 5000));
    QCOMPARE(run.result().outcome, Outcome::TimedOut);
    // After personLeft the full 200 ms starts again, so Done comes no sooner than 700 + 200 = 900
    // ms after start.
    QVERIFY(clock.elapsed() >= 900);
}

void TestRequestRun::releasedRunLetsGo()
{
    // A newer request takes the browser: what the browser says next is not for this run.
    FakeBrowser browser;
    RequestRun run(browser, *m_saver, options(true));
    run.start({YouTubePage, 1, FormatFlv});
    run.find();
    // release ends the run at once as Stopped, even mid-find in the window's pacing.
    run.release();
    QCOMPARE(run.phase(), Phase::Done);
    QCOMPARE(run.result().outcome, Outcome::Stopped);
    // The spy is attached after release, so it counts only what the released run might still emit.
    QSignalSpy found(&run, &RequestRun::mediaFound);
    MediaRequest media;
    media.url = QUrl(u"http://127.0.0.1:1/v.flv"_s);
    emit browser.scriptNavigated(media);
    emit browser.alertShown(u"late"_s);
    QCOMPARE(found.size(), 0);
    // The late alert does not overwrite the Stopped result.
    QCOMPARE(run.result().outcome, Outcome::Stopped);
}

void TestRequestRun::pageFilledItsMemory()
{
    // Given up in every pacing, whatever phase it was in.
    for (bool paced : {false, true}) {
        FakeBrowser browser;
        RequestRun run(browser, *m_saver, options(paced));
        run.start({YouTubePage, 1, FormatFlv});
        // The page ends while the run is still Loading, before any load result, in both pacings.
        emit browser.pageEnded(u"The page used too much memory"_s);
        QCOMPARE(run.phase(), Phase::Done);
        QCOMPARE(run.result().outcome, Outcome::Failed);
        QCOMPARE(run.result().text,
                 u"The page could not be loaded: The page used too much memory"_s);
        QVERIFY(run.result().gaveUp);
    }
}

// The slots defined after this point still run, because the class declares them all.
QTEST_GUILESS_MAIN(TestRequestRun)
#include "tst_requestrun.moc"

// The strip's words follow the search: looking, an advert's hold, what was found; and a
// page with nothing says so.
void TestRequestRun::saysWhatItIsDoing()
{
    FakeBrowser browser;
    RequestRun run(browser, *m_saver, options(false));
    // activityChanged carries the strip's text as its first argument; every emission is collected
    // in order.
    QSignalSpy said(&run, &RequestRun::activityChanged);
    run.start({AnyPage, 6, FormatFlv});
    emit browser.pageLoaded(LoadResult::Succeeded, {});
    // Holding reads "waiting for the page to play"; the following Looking returns to "looking for
    // the video".
    emit browser.finder.searchChanged(Finder::Search::Holding);
    emit browser.finder.searchChanged(Finder::Search::Looking);
    MediaRequest media;
    media.url = QUrl(u"http://127.0.0.1:1/v.mp4"_s);
    // 600 s shows as 10 min.
    media.duration = 600;
    media.size = QSize(1280, 720);
    emit browser.finder.found(media);
    QStringList texts;
    for (const QList<QVariant> &args : said)
        texts << args.at(0).toString();
    // The first "looking" text comes from the load itself, before any searchChanged was emitted.
    QCOMPARE(texts, (QStringList{u"looking for the video"_s, u"waiting for the page to play"_s,
                                 u"looking for the video"_s, u"found: 10 min, 1280x720"_s}));

    FakeBrowser empty;
    RequestRun nothing(empty, *m_saver, options(false));
    nothing.start({AnyPage, 6, FormatFlv});
    emit empty.pageLoaded(LoadResult::Succeeded, {});
    // NeedsPerson ends an unpaced any-site run at once as NoVideo, without waiting for the
    // timeout.
    emit empty.finder.searchChanged(Finder::Search::NeedsPerson);
    QCOMPARE(nothing.result().outcome, Outcome::NoVideo);
    QCOMPARE(nothing.activity(), u"no video on this page"_s);
}

void TestRequestRun::foundText_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    // A negative duration and an empty size give the generic text.
    QTest::newRow("nothing known") << -1.0 << QSize() << u"found the video"_s;
    // 42.4 s rounds to 42 s.
    QTest::newRow("seconds") << 42.4 << QSize() << u"found: 42 s"_s;
    // 571 s is about 9.5 min and rounds up to 10 min.
    QTest::newRow("minutes, rounded")
        << 9 * 60 + 31.0 << QSize(640, 360) << u"found: 10 min, 640x360"_s;
    // 3900 s is 65 min, split as 1 h 5 min.
    QTest::newRow("hours") << 3900.0 << QSize(1920, 1080) << u"found: 1 h 5 min, 1920x1080"_s;
    // A zero duration counts as unknown, so only the size shows.
    QTest::newRow("picture only") << 0.0 << QSize(854, 480) << u"found: 854x480"_s;
}

void TestRequestRun::foundText()
{
    QFETCH(double, duration);
    QFETCH(QSize, size);
    MediaRequest media;
    media.duration = duration;
    media.size = size;
    // foundText is static, so no browser or run is needed.
    QTEST(RequestRun::foundText(media), "text");
}
