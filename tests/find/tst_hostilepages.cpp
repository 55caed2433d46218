// Pages that turn on the hidden browser, run by the real engine: floods of alerts,
// questions, a script that never ends and one that eats memory.
#include "alertgate.h"
#include "enginetest.h"
#include "fixturesites.h"
#include "sitecatalogue.h"
#include "webenginebrowser.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>

using namespace Qt::StringLiterals;

using Verdict = AlertGate::Verdict;
// Registers Verdict with the metatype system so QList<Verdict> can be used as a QTest data column.
Q_DECLARE_METATYPE(AlertGate::Verdict)

class TestHostilePages final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void alertGate_data();
    void alertGate();
    void alertFlood_data();
    void alertFlood();
    void newRequestLeavesATalkingPageBehind();
    void confirmAndPromptAreCancelledUnseen();
    void deathsAreToldApart_data();
    void deathsAreToldApart();
    void endPageStopsAnEndlessScript();

private:
    bool waitForPageProcess(const QString &page);

    FixtureServer m_server;
    FakeMessageBoxes m_messages;
    // Shared by every case except newRequestLeavesATalkingPageBehind, which builds its own browser
    // around its own message boxes.
    std::unique_ptr<WebEngineBrowser> m_browser;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHostilePages::initTestCase()
{
    QVERIFY(m_server.listen());
    FixtureSites::install(m_server);
    m_server.useAsApplicationProxy();
    m_browser = std::make_unique<WebEngineBrowser>(m_messages);
}

void TestHostilePages::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages.shown.clear();
    // stopAnswers is cleared as well, since alertFlood sets it per row.
    m_messages.stopAnswers.clear();
    m_server.clearRequests();
}

void TestHostilePages::alertGate_data()
{
    // Alerts as "arrival ms" or "arrival ms!" for one whose box the user ticks.
    QTest::addColumn<QStringList>("alerts");
    QTest::addColumn<QList<Verdict>>("verdicts");
    // Short names so each row's expected verdicts read as one line.
    const Verdict show = Verdict::Show, offer = Verdict::ShowOfferingStop, drop = Verdict::Drop;
    // Five alerts within 4 ms: the first three are shown, the second and third with a stop offer,
    // and the fourth and fifth fall inside the same 10 s and are dropped.
    QTest::newRow("flood: three shown, then dropped")
        << QStringList{u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s}
        << QList<Verdict>{show, offer, offer, drop, drop};
    // 9999 ms is still within 10 s of the alert at 0, so it is the fourth in the window and
    // dropped.
    QTest::newRow("three within 10 s, the fourth just inside")
        << QStringList{u"0"_s, u"5000"_s, u"9000"_s, u"9999"_s}
        << QList<Verdict>{show, offer, offer, drop};
    // With 6000 ms gaps no 10 s window ever holds more than two earlier alerts, so nothing is
    // dropped.
    QTest::newRow("slow alerts keep coming, each offering to stop")
        << QStringList{u"0"_s, u"6000"_s, u"12000"_s, u"18000"_s, u"24000"_s}
        << QList<Verdict>{show, offer, offer, offer, offer};
    // At 40003 the window holds 40000, 40001 and 40002, three earlier alerts, so that one is
    // dropped; at 40002 only two are earlier, so it is still offered.
    QTest::newRow("a burst after slow ones")
        << QStringList{u"0"_s, u"20000"_s, u"40000"_s, u"40001"_s, u"40002"_s, u"40003"_s}
        << QList<Verdict>{show, offer, offer, offer, offer, drop};
    // After stop is called at the second alert, every later alert is dropped however far apart.
    QTest::newRow("the user stops the page at the second")
        << QStringList{u"0"_s, u"20000!"_s, u"40000"_s, u"60000"_s}
        << QList<Verdict>{show, offer, drop, drop};
}

void TestHostilePages::alertGate()
{
    QFETCH(QStringList, alerts);
    QFETCH(QList<Verdict>, verdicts);
    AlertGate gate;
    // Two rounds with reset between them: the second round must give the same verdicts, proving
    // reset returns the gate to its starting state.
    for (int round = 0; round < 2; ++round) {
        QList<Verdict> seen;
        for (QString alert : alerts) {
            const bool ticked = alert.endsWith(u'!');
            alert.remove(u'!');
            // arrive takes the arrival time in milliseconds and returns the verdict for that
            // alert.
            seen.append(gate.arrive(alert.toLongLong()));
            if (ticked)
                gate.stop();
        }
        QCOMPARE(seen, verdicts);
        // dropped counts the drops since the last reset, so it must match the Drop entries of this
        // round alone.
        QCOMPARE(gate.dropped(), int(verdicts.count(Verdict::Drop)));
        // A new request starts with a clean slate.
        gate.reset();
    }
}

void TestHostilePages::alertFlood_data()
{
    QTest::addColumn<QList<bool>>("stopAnswers");
    QTest::addColumn<int>("boxes");
    // With no answers three boxes appear; the single true answers the first box that offers to
    // stop, the second, so only two appear.
    QTest::newRow("three boxes, then the page is silenced") << QList<bool>{} << 3;
    QTest::newRow("the user stops the page at the second box") << QList<bool>{true} << 2;
}

void TestHostilePages::alertFlood()
{
    QFETCH(QList<bool>, stopAnswers);
    QFETCH(int, boxes);
    m_messages.stopAnswers = stopAnswers;
    QSignalSpy shown(m_browser.get(), &WebEngineBrowser::alertShown);
    QSignalSpy dropped(m_browser.get(), &WebEngineBrowser::alertDropped);
    m_browser->Navigate(QString::fromLatin1(FixtureSites::AlertFloodPage));
    // Waits until each of the FloodAlerts alerts was either shown or dropped.
    QVERIFY(waitUntil([&] { return shown.size() + dropped.size() == FixtureSites::FloodAlerts; }));
    QVERIFY(waitUntil([&] { return !m_browser->Busy(); }));
    QCOMPARE(m_messages.shown.size(), boxes);
    QCOMPARE(shown.size(), boxes);
    for (int i = 0; i < boxes; ++i) {
        const ShownBox &box = m_messages.shown[i];
        QVERIFY(box.pageMessage);
        // Boxes are numbered from 1, e.g. the second shown box reads Alert 2 of 1000.
        QCOMPARE(box.text, u"Alert %1 of 1000"_s.arg(i + 1));
        QCOMPARE(box.title, u"Message from webpage"_s);
        // Only the first box of a page lacks the offer to stop it.
        QCOMPARE(box.offersStop, i > 0);
    }

    // The next request's page is heard again: its script's own alert is shown.
    const FetchResult r = fetchVideo(
        *m_browser, m_dir->path(), QUrl(u"http://www.youtube.com/watch?v=nomedia"_s), 1, FormatFlv);
    // After the flood the next request's page is heard again: its one alert is shown as the first
    // box of that request, so without a stop offer.
    QCOMPARE(r.outcome, Outcome::Alert);
    QCOMPARE(r.text, u"No Flash video file has been found.[Maybe filtering]"_s);
    QCOMPARE(m_messages.shown.size(), boxes + 1);
    QVERIFY(!m_messages.shown.last().offersStop);
}

// A user who, while the first message of a page is up, starts a new request.
class LeavingUser final : public MessageBoxes {
public:
    MsgAnswer show(const QString &text, const QString &, MsgIcon, MsgButtons) override
    {
        shown.append(text);
        return MsgAnswer::Ok;
    }
    bool showPageMessage(const QString &text, const QString &, bool) override
    {
        shown.append(text);
        // Only the first page message navigates, so any second text must come from the page loaded
        // after it.
        if (shown.size() == 1)
            browser->Navigate(u"http://www.youtube.com/watch?v=nomedia"_s);
        return false;
    }
    void closePageMessages() override { ++closed; }
    WebEngineBrowser *browser = nullptr;
    QStringList shown;
    int closed = 0;
};

void TestHostilePages::newRequestLeavesATalkingPageBehind()
{
    LeavingUser user;
    // A browser of its own, since the message boxes need a pointer to it; user is declared first,
    // so it outlives the browser.
    WebEngineBrowser browser(user);
    user.browser = &browser;
    browser.Navigate(QString::fromLatin1(FixtureSites::AlertFloodPage));
    QVERIFY(waitUntil([&] { return !user.shown.isEmpty() && !browser.Busy(); }));
    // Navigating away from the flood closed its page messages exactly once.
    QCOMPARE(user.closed, 1);
    // Loads the address of the site 1 FLV script.
    browser.Navigate(SiteCatalogue::script(1, FormatFlv)->address);
    QVERIFY(waitUntil([&] { return user.shown.size() == 2; }));
    // 300 ms gives any further flood alert a chance to arrive before the list is compared.
    QTest::qWait(300);
    // The flood's second alert never reaches the new request's page messages.
    QCOMPARE(user.shown, QStringList({u"Alert 1 of 1000"_s,
                                      u"No Flash video file has been found.[Maybe filtering]"_s}));
}

void TestHostilePages::confirmAndPromptAreCancelledUnseen()
{
    m_browser->Navigate(QString::fromLatin1(FixtureSites::QuestionsPage));
    QVERIFY(waitUntil([&] { return !m_browser->Busy(); }));
    // The page writes the answers it got into its title: confirm false and prompt null, with no
    // box shown.
    QCOMPARE(m_browser->page()->title(), u"confirm false, prompt null"_s);
    QVERIFY(m_messages.shown.isEmpty());
}

void TestHostilePages::deathsAreToldApart_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("outOfMemory");
    // outOfMemory is the number of pageOutOfMemory signals each row expects.
    QTest::newRow("script heap full") << QString::fromLatin1(FixtureSites::HeapBombPage)
                                      << u"The page used too much memory"_s << 1;
    // A failed check ends the process exactly as a full heap does, but small.
    QTest::newRow("failed check in the page process")
        << u"chrome://checkcrash"_s << u"The web engine's page process ended unexpectedly"_s << 0;
}

void TestHostilePages::deathsAreToldApart()
{
    QFETCH(QString, page);
    QFETCH(QString, reason);
    QFETCH(int, outOfMemory);
    QSignalSpy memory(m_browser.get(), &WebEngineBrowser::pageOutOfMemory);
    // pageLoaded carries a LoadResult and a reason text, read below at index 0 and 1.
    QSignalSpy loaded(m_browser.get(), &Browser::pageLoaded);
    // A page of the site first: the crash page needs a process to end.
    m_browser->Navigate(FixtureSites::video(u"youtube"_s).pageUrl);
    QVERIFY(waitUntil([&] { return !m_browser->Busy(); }));
    // Cleared so only the loads of the second page are examined.
    loaded.clear();
    m_browser->Navigate(page);
    QVERIFY(waitUntil(
        [&] {
            return !loaded.isEmpty() &&
                   loaded.last().at(0).value<Browser::LoadResult>() == Browser::LoadResult::Failed;
        },
        90000));
    QCOMPARE(loaded.last().at(1).toString(), reason);
    QCOMPARE(memory.size(), outOfMemory);
    // After the Failed load Busy must clear within 1 s.
    QVERIFY(waitUntil([&] { return !m_browser->Busy(); }, 1000));

    // The same browser saves the next video.
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    const FetchResult r = fetchVideo(*m_browser, m_dir->path(), QUrl(v.pageUrl), v.site, v.format);
    QVERIFY2(r.outcome == Outcome::Saved, qPrintable(r.text));
    QVERIFY(QFile::exists(r.text));
}

bool TestHostilePages::waitForPageProcess(const QString &page)
{
    return waitUntil([&] {
        return m_browser->page()->renderProcessPid() > 0 &&
               !m_server
                    .requestsTo(u"www.youtube.com"_s, QUrl(page).path() + u'?' + QUrl(page).query())
                    .isEmpty();
    });
}

void TestHostilePages::endPageStopsAnEndlessScript()
{
    const QString page = QString::fromLatin1(FixtureSites::EndlessScriptPage);
    m_browser->Navigate(page);
    QVERIFY(waitForPageProcess(page));
    // The pid is read before endPage, since page() refers to a different page afterwards.
    const qint64 pid = m_browser->page()->renderProcessPid();
    QVERIFY(m_browser->Busy());
    QWebEnginePage *spinning = m_browser->page();
    m_browser->endPage();
    // endPage replaces the page object rather than stopping the spinning one in place.
    QVERIFY(m_browser->page() != spinning);
    QVERIFY(!m_browser->Busy());
    // Signal 0 only tests whether the process exists; kill fails once it has ended.
    QVERIFY(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }));

    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    const FetchResult r = fetchVideo(*m_browser, m_dir->path(), QUrl(v.pageUrl), v.site, v.format);
    // The same browser then saves a video as usual.
    QVERIFY2(r.outcome == Outcome::Saved, qPrintable(r.text));
}

RC_ENGINE_TEST_MAIN(TestHostilePages)
#include "tst_hostilepages.moc"
