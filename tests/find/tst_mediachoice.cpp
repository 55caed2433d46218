// The Any-site finder's choice as a pure function of what it knows, at times the test sets:
// trust, length, adverts, and when to look harder or give up. No engine, no network.
#include "mediachoice.h"

#include <QTest>

using namespace MediaChoice;
using namespace Qt::StringLiterals;

namespace {

Candidate good(const char *name, Source source, double seconds, QSize size = {320, 180},
               qint64 seenMs = 0)
{
    Candidate c;
    c.url = QUrl(u"http://cdn.example.org/"_s + QLatin1StringView(name));
    c.source = source;
    c.seenMs = seenMs;
    c.probe = Candidate::Probe::Done;
    c.info.duration = seconds;
    c.info.size = size;
    c.info.hasVideo = true;
    return c;
}

// A page read long ago, quiet since, scrolled and played through.
Facts quietPage(qint64 now = 20000)
{
    Facts f;
    f.now = now;
    f.pageRead = true;
    f.lastNewMs = 0;
    return f;
}

QString chosen(const std::vector<Candidate> &candidates, const Facts &facts)
{
    const Decision d = decide(candidates, facts);
    return d.step == Step::Choose ? candidates[size_t(d.best)].url.fileName() : QString();
}

} // namespace

class TestMediaChoice final : public QObject {
    Q_OBJECT
private slots:
    void ranking_data();
    void ranking();
    void waitsForWhatMayChangeIt_data();
    void waitsForWhatMayChangeIt();
    void advertHold_data();
    void advertHold();
    void nothingFound();
    void ownFilesLastToBeProbed();
};

void TestMediaChoice::ranking_data()
{
    QTest::addColumn<QList<int>>("sources");
    QTest::addColumn<QList<double>>("seconds");
    QTest::addColumn<QString>("expected");
    using S = Source;
    // a, b, c in that order.
    QTest::newRow("the longest") << QList<int>{int(S::Said), int(S::Said)} << QList<double>{6, 20}
                                 << u"b"_s;
    QTest::newRow("what plays outranks a longer one it only mentions")
        << QList<int>{int(S::Played), int(S::Fetched), int(S::State)}
        << QList<double>{6, 36000, 600} << u"a"_s;
    QTest::newRow("a manifest's length counts as far as its segments answer")
        << QList<int>{int(S::Fetched), int(S::Said)} << QList<double>{2, 6} << u"b"_s;
    QTest::newRow("same length: the more trusted source")
        << QList<int>{int(S::State), int(S::Fetched)} << QList<double>{20, 20.5} << u"b"_s;
    QTest::newRow("a second longer is no tie")
        << QList<int>{int(S::Fetched), int(S::State)} << QList<double>{20, 21.5} << u"b"_s;
}

void TestMediaChoice::ranking()
{
    QFETCH(QList<int>, sources);
    QFETCH(QList<double>, seconds);
    std::vector<Candidate> candidates;
    const char *names[] = {"a", "b", "c"};
    for (qsizetype i = 0; i < sources.size(); ++i)
        candidates.push_back(good(names[i], Source(sources[i]), seconds[i], {320, 180}, i));
    QTEST(chosen(candidates, quietPage()), "expected");
}

void TestMediaChoice::waitsForWhatMayChangeIt_data()
{
    QTest::addColumn<bool>("pageRead");
    QTest::addColumn<int>("sinceNewMs");
    QTest::addColumn<int>("otherProbe"); // of a second candidate
    QTest::addColumn<bool>("isPage");    // the address asked for is the video itself
    QTest::addColumn<bool>("chooses");
    using P = Candidate::Probe;
    QTest::newRow("all known and quiet") << true << 5000 << int(P::Failed) << false << true;
    QTest::newRow("the page is not read yet") << false << 5000 << int(P::Failed) << false << false;
    QTest::newRow("a probe runs") << true << 5000 << int(P::Running) << false << false;
    QTest::newRow("a probe is still to start") << true << 5000 << int(P::Waiting) << false << false;
    QTest::newRow("a new request a moment ago")
        << true << int(QuietMs) - 50 << int(P::Failed) << false << false;
    QTest::newRow("just quiet enough") << true << int(QuietMs) << int(P::Failed) << false << true;
    QTest::newRow("the address is the video: no page to read, no player to wait for")
        << false << 0 << int(P::Failed) << true << true;
    QTest::newRow("the address is the video, a probe runs")
        << true << 0 << int(P::Running) << true << false;
}

void TestMediaChoice::waitsForWhatMayChangeIt()
{
    QFETCH(bool, pageRead);
    QFETCH(int, sinceNewMs);
    QFETCH(int, otherProbe);
    QFETCH(bool, isPage);
    Candidate other = good("other", Source::Fetched, 30);
    other.probe = Candidate::Probe(otherProbe);
    Candidate main = good("main", Source::Said, 20);
    main.isPage = isPage;
    const std::vector<Candidate> candidates{main, other};
    Facts f = quietPage();
    f.pageRead = pageRead;
    f.lastNewMs = f.now - sinceNewMs;
    QFETCH(bool, chooses);
    QCOMPARE(chosen(candidates, f), chooses ? u"main"_s : QString());
}

// The page plays a clip first. Its time counts in playing, never on the clock: a clip that
// stalls on a slow link is still held.
void TestMediaChoice::advertHold_data()
{
    QTest::addColumn<double>("clipSeconds");
    QTest::addColumn<int>("playedMs");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<bool>("longerKnown");
    QTest::addColumn<int>("step");
    QTest::newRow("a short clip plays, a longer video is known")
        << 5.0 << 1000 << false << true << int(Step::Hold);
    QTest::newRow("stalled long on the clock, little played")
        << 5.0 << 2000 << false << true << int(Step::Hold);
    QTest::newRow("played its length and the margin")
        << 5.0 << 5000 + int(HoldMarginMs) << false << true << int(Step::Choose);
    QTest::newRow("it ended") << 5.0 << 5000 << true << true << int(Step::Choose);
    QTest::newRow("the only video plays: no wait")
        << 20.0 << 500 << false << false << int(Step::Choose);
    QTest::newRow("endless clip: no advert") << -1.0 << 500 << false << true << int(Step::Choose);
}

void TestMediaChoice::advertHold()
{
    QFETCH(double, clipSeconds);
    QFETCH(int, playedMs);
    QFETCH(bool, ended);
    QFETCH(bool, longerKnown);
    std::vector<Candidate> candidates{
        good("advert", Source::Played, clipSeconds < 0 ? 5 : clipSeconds)};
    if (longerKnown)
        candidates.push_back(good("main", Source::State, 20));
    Facts f = quietPage(600000); // long after, on the clock
    f.clip = Clip{clipSeconds, playedMs, ended};
    const Decision d = decide(candidates, f);
    QTEST(int(d.step), "step");
}

void TestMediaChoice::nothingFound()
{
    // Scroll for players made on sight, then let the page play, then give up to a person:
    // each once the page has been quiet a moment.
    Candidate refused = good("refused", Source::Fetched, 6);
    refused.probe = Candidate::Probe::Failed;
    const std::vector<Candidate> candidates{refused};
    Facts f = quietPage(1000);
    QCOMPARE(decide(candidates, f).step, Step::Scroll);
    f.scrollStartMs = 1000;
    f.scrollEndMs = 1200;
    f.now = 1200;
    QCOMPARE(decide(candidates, f).step, Step::Wait);
    f.now = 1200 + QuietMs;
    QCOMPARE(decide(candidates, f).step, Step::Play);
    f.playedMs = f.now;
    f.now += PersonAfterMs - 1;
    QCOMPARE(decide(candidates, f).step, Step::Wait);
    f.now += 1;
    QCOMPARE(decide(candidates, f).step, Step::NeedsPerson);
    // The page still busy with its requests is not given up.
    f.lastNewMs = f.now - PersonQuietMs + 100;
    QCOMPARE(decide(candidates, f).step, Step::Wait);
}

void TestMediaChoice::ownFilesLastToBeProbed()
{
    Candidate segment = good("seg1.mp4", Source::OwnFile, 2);
    segment.probe = Candidate::Probe::Waiting;
    Candidate said = good("main.mp4", Source::Said, 20);
    said.probe = Candidate::Probe::Waiting;
    Candidate state = good("state.m3u8", Source::State, 20);
    state.probe = Candidate::Probe::Waiting;
    std::vector<Candidate> candidates{segment, state, said};
    QCOMPARE(nextProbe(candidates, 0), 2); // the more trusted first
    candidates[2].probe = Candidate::Probe::Done;
    QCOMPARE(nextProbe(candidates, 0), 1);
    // A video is known: the page's own segments are not looked at, and hold nothing up.
    candidates[1].probe = Candidate::Probe::Failed;
    QCOMPARE(nextProbe(candidates, 0), -1);
    QVERIFY(!probesPending(candidates, 0));
    // Nothing but them: they are.
    candidates[2].probe = Candidate::Probe::Failed;
    QCOMPARE(nextProbe(candidates, 0), 0);
    QCOMPARE(nextProbe(candidates, MaxProbes), -1);
}

QTEST_APPLESS_MAIN(TestMediaChoice)
#include "tst_mediachoice.moc"
