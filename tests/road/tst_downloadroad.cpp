/*
 * Drives the download road through the Road fixture and its fakes. A request starts from
 * cmdDownload_Click, Enter in the address box, a list button or an example button, then passes the
 * blank, connection, pending-script and site checks, any of which may show a box; once accepted it
 * reaches the fake browser as calls and, unless already listed, the list as an entry. The
 * PageWatcher then moves by Tick from Page requested through Page loading, Script sent and Media
 * loading to Stopped as the browser turns busy and idle, and its phases let events run through the
 * pump, where tests put nested ticks or clicks.
 */
#include "roadfakes.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The YouTube address most rows request; in this all lower-case form it is also exactly what the
// engine is given.
const QString yt = u"http://www.youtube.com/watch?v=abc"_s;

} // namespace

class TestDownloadRoad final : public QObject {
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void enterDoesWhatTheButtonDoes_data();
    void enterDoesWhatTheButtonDoes();
    void emptyMarkGoesAtTheNextChange();

    void tick_data();
    void tick();
    void phaseSteps_data();
    void phaseSteps();
    void ticksInsideAPhaseDoNothing_data();
    void ticksInsideAPhaseDoNothing();
    void secondPhaseTicksEqualEntries();
    void pageDoneBeforeAnyBusyTick();
    void wholeRequest();
    void anySiteRequestSearchesThePage();
    void newRequestWhileWatching_data();
    void newRequestWhileWatching();
    void boxEmptiedDuringTheReset();
    void clickInsidePhase_data();
    void clickInsidePhase();
    void scripts_data();
    void scripts();

    void applySiteTab_data();
    void applySiteTab();
    void formatClick_data();
    void formatClick();
    void formatButtonsMoveOneByOne();

    void listButtons_data();
    void listButtons();
    void exampleButtons_data();
    void exampleButtons();
};

void TestDownloadRoad::request_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("site");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("offlineAccepted");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("listBefore");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("text"); // the address box afterwards
    QTest::addColumn<bool>("yellow");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("listAfter");

    const QStringList none;
    const QString caps = u"HTTP://WWW.YouTube.COM/Watch?v=AbC"_s;
    const QString capsPage = u"http://www.youtube.com/Watch?v=AbC"_s;
    // A Break address: rejected on the Google tab (key 2), accepted on its own tab (key 3).
    const QString brk = u"http://www.break.com/index/clip.html"_s;

    // Blanks only: the box is marked yellow and nothing else happens, with no box, no connection
    // probe and no browser call.
    QTest::newRow("blanks only") << u"   "_s << 1 << true << false << false << QString() << none
                                 << none << QString() << true << none << none;
    // An empty box counts as blank even while offline, because blanks are never probed.
    QTest::newRow("empty") << QString() << 1 << false << false << false << QString() << none << none
                           << QString() << true << none << none;
    // The plain case: requestCalls(yt) reaches the browser and the typed address goes into the
    // empty list.
    QTest::newRow("youtube") << yt << 1 << true << false << false << QString() << none << none << yt
                             << false << requestCalls(yt) << QStringList{yt};
    // Video ids are case-sensitive: box, list and page keep the address as typed (the
    // engine's address has the scheme and host in lower case, as any URL does).
    QTest::newRow("capitals are kept")
        << caps << 1 << true << false << false << QString() << none << none << caps << false
        << requestCalls(capsPage) << QStringList{caps};
    QTest::newRow("https") << u"https://www.youtube.com/watch?v=abc"_s << 1 << true << false
                           << false << QString() << none << none
                           << u"https://www.youtube.com/watch?v=abc"_s << false
                           << requestCalls(u"https://www.youtube.com/watch?v=abc"_s)
                           << QStringList{u"https://www.youtube.com/watch?v=abc"_s};
    QTest::newRow("no scheme: the engine gets http, box and list keep the text")
        << u"www.youtube.com/watch?v=abc"_s << 1 << true << false << false << QString() << none
        << none << u"www.youtube.com/watch?v=abc"_s << false << requestCalls(yt)
        << QStringList{u"www.youtube.com/watch?v=abc"_s};
    QTest::newRow("no scheme, with a port")
        << u"example.com:8080/clip"_s << 0 << true << false << false << QString() << none << none
        << u"example.com:8080/clip"_s << false << requestCalls(u"http://example.com:8080/clip"_s)
        << QStringList{u"example.com:8080/clip"_s};
    QTest::newRow("blanks around are kept in box and list")
        << u"  "_s + yt + u" "_s << 1 << true << false << false << QString() << none << none
        << u"  "_s + yt + u" "_s << false << requestCalls(yt) << QStringList{u"  "_s + yt + u" "_s};
    // On the Google tab a Break address fails the site check: the "url" box shows, the list stays
    // as it was and the browser gets nothing.
    QTest::newRow("break address on the google tab")
        << brk << 2 << true << false << false << QString() << none << QStringList{u"url"_s} << brk
        << false << none << none;
    QTest::newRow("rejected address stays as typed")
        << u"HTTP://WWW.BREAK.COM/Index/Clip"_s << 2 << true << false << false << QString()
        << QStringList{u"a"_s} << QStringList{u"url"_s} << u"HTTP://WWW.BREAK.COM/Index/Clip"_s
        << false << none << QStringList{u"a"_s};
    // Key 3 is the Break tab; its site check ignores the case of the scheme and host.
    QTest::newRow("capitals on their own tab pass the site check")
        << u"HTTP://WWW.BREAK.COM/Index/Clip"_s << 3 << true << false << false << QString() << none
        << none << u"HTTP://WWW.BREAK.COM/Index/Clip"_s << false
        << requestCalls(u"http://www.break.com/Index/Clip"_s)
        << QStringList{u"HTTP://WWW.BREAK.COM/Index/Clip"_s};
    QTest::newRow("break on its own tab")
        << brk << 3 << true << false << false << QString() << none << none << brk << false
        << requestCalls(brk) << QStringList{brk};
    // An address already listed is loaded again but not moved, so the list keeps its order.
    QTest::newRow("already listed: loads again, list unchanged")
        << yt << 1 << true << false << false << QString() << QStringList{u"http://x/1"_s, yt}
        << none << yt << false << requestCalls(yt) << QStringList{u"http://x/1"_s, yt};
    QTest::newRow("a new address goes on top")
        << yt << 1 << true << false << false << QString() << QStringList{u"a"_s, u"b"_s} << none
        << yt << false << requestCalls(yt) << QStringList{yt, u"a"_s, u"b"_s};
    // The duplicate check ignores case, so the capitalised address is not added beside its
    // lower-case twin, though the browser still gets the capitalised path.
    QTest::newRow("an entry that differs only in case is not listed twice")
        << caps << 1 << true << false << false << QString()
        << QStringList{u"a"_s, u"http://www.youtube.com/watch?v=abc"_s} << none << caps << false
        << requestCalls(capsPage) << QStringList{u"a"_s, u"http://www.youtube.com/watch?v=abc"_s};
    // With the watcher in Script sent a request first asks whether to abort; Yes goes on with the
    // load, No or Cancel ends it with no calls.
    QTest::newRow("script sent, Yes: asks, then loads")
        << yt << 1 << true << false << true << u"Yes"_s << none << QStringList{u"abort"_s} << yt
        << false << requestCalls(yt) << QStringList{yt};
    QTest::newRow("script sent, No: asks, nothing more")
        << caps << 1 << true << false << true << u"No"_s << none << QStringList{u"abort"_s} << caps
        << false << none << none;
    QTest::newRow("script sent, Cancel") << yt << 1 << true << false << true << u"Cancel"_s << none
                                         << QStringList{u"abort"_s} << yt << false << none << none;
    // The abort question comes before the site check, so a Yes on the wrong tab is followed by the
    // "url" box.
    QTest::newRow("script sent, Yes, wrong tab: asks, then rejects")
        << brk << 1 << true << false << true << u"Yes"_s << none
        << QStringList{u"abort"_s, u"url"_s} << brk << false << none << none;
    // Offline, the connection box comes first; No ends the request with the typed text left in the
    // box.
    QTest::newRow("offline, No") << caps << 1 << false << false << false << u"No"_s << none
                                 << QStringList{u"connection"_s} << caps << false << none << none;
    QTest::newRow("offline, Yes: goes on")
        << yt << 1 << false << false << false << u"Yes"_s << none << QStringList{u"connection"_s}
        << yt << false << requestCalls(yt) << QStringList{yt};
    // Once being offline was accepted, no connection box is shown again.
    QTest::newRow("offline already accepted: asks nothing")
        << yt << 1 << false << true << false << QString() << none << none << yt << false
        << requestCalls(yt) << QStringList{yt};
    // Answers are used in order: Yes to the connection box, then No to the abort box, so nothing
    // loads.
    QTest::newRow("offline and pending: connection first")
        << yt << 1 << false << false << true << u"Yes No"_s << none
        << QStringList{u"connection"_s, u"abort"_s} << yt << false << none << none;
    QTest::newRow("no site key: any web page goes")
        << u"http://example.com/clip"_s << 0 << true << false << false << QString() << none << none
        << u"http://example.com/clip"_s << false << requestCalls(u"http://example.com/clip"_s)
        << QStringList{u"http://example.com/clip"_s};

    // The Any site takes any web page, watched from its first moment.
    const QString page = u"https://video.example.org/watch/7"_s;
    // requestCalls(page) is a blank Navigate(), a Stop and the Navigate to the page; the Any site
    // puts Watch third, after the Stop and before the page load.
    QStringList watched = requestCalls(page);
    watched.insert(2, u"Watch"_s);
    QTest::newRow("any site: any web page, watched")
        << page << 6 << true << false << false << QString() << none << none << page << false
        << watched << QStringList{page};
    QTest::newRow("any site, no scheme")
        << u"video.example.org/watch/7"_s << 6 << true << false << false << QString() << none
        << none << u"video.example.org/watch/7"_s << false
        << QStringList{u"Navigate()"_s, u"Stop"_s, u"Watch"_s,
                       u"Navigate(http://video.example.org/watch/7)"_s}
        << QStringList{u"video.example.org/watch/7"_s};

    // Only web pages reach the browser, whatever the tab.
    const QStringList unsafe = {
        u"javascript:alert(document.cookie)//youtube.com/"_s,
        u"JavaScript:location='http://youtube.com/'"_s, u"file:///etc/passwd#youtube.com/"_s,
        u"data:text/html,<b>youtube.com/</b>"_s, u"ftp://youtube.com/clip"_s};
    // Each of these addresses is rejected with the "url" box under keys 1, 0 and 6 alike, even
    // where youtube.com appears in its text; the box keeps the text and the list stays empty.
    for (int key : {1, 0, 6}) {
        for (const QString &address : unsafe)
            QTest::addRow("key %d: %s", key, qPrintable(address))
                << address << key << true << false << false << QString() << none
                << QStringList{u"url"_s} << address << false << none << none;
    }
}

void TestDownloadRoad::request()
{
    QFETCH(QString, address);
    QFETCH(QStringList, boxes);
    QFETCH(bool, yellow);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, listBefore);
    QFETCH(bool, pending);
    // The whole fixture is set before the click: site key, connectivity, offline acceptance, the
    // queued answers, the list and the watcher's state.
    Road road;
    QFETCH(int, site);
    road.state.SelectedSite = site;
    QFETCH(bool, connected);
    road.connectivity.connected = connected;
    QFETCH(bool, offlineAccepted);
    road.state.OfflineAccepted = offlineAccepted;
    QFETCH(QString, answers);
    road.messages.answers = answersFrom(answers);
    road.fillList(listBefore);
    // Entering Script sent is what makes the request ask whether to abort.
    road.enterState(pending ? u"Script sent"_s : u"Stopped"_s);
    road.txtUrl->setText(address);

    road.request->cmdDownload_Click();

    QCOMPARE(describeBoxes(road.messages.shown), expectedBoxes(boxes));
    QTEST(road.txtUrl->text(), "text");
    // The background of the address box tells whether the blank mark was set.
    QCOMPARE(road.txtUrl->palette().color(QPalette::Base),
             yellow ? emptyMarkColour() : normalBoxColour());
    QCOMPARE(road.connectivity.calls, yellow ? 0 : 1); // blanks are not even probed
    QCOMPARE(road.browser.calls, calls);
    QTEST(road.entries(), "listAfter");
    // A request that reached the browser starts the watcher from Page requested; any
    // other leaves the watcher as it was.
    const bool started = !calls.isEmpty();
    QCOMPARE(road.watchState(), started   ? u"Page requested"_s
                                : pending ? u"Script sent"_s
                                          : u"Stopped"_s);
}

void TestDownloadRoad::enterDoesWhatTheButtonDoes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("pending");
    QTest::newRow("blanks") << u"  "_s << false;
    QTest::newRow("youtube, capitals") << u"http://www.YouTube.com/watch?v=Q"_s << false;
    QTest::newRow("wrong tab") << u"http://www.break.com/index/x"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)//youtube.com/"_s << false;
    QTest::newRow("script sent") << yt << true;
}

void TestDownloadRoad::enterDoesWhatTheButtonDoes()
{
    QFETCH(QString, address);
    QFETCH(bool, pending);
    // Both roads get the same list, state, answers and text; one is clicked, the other gets Return
    // in the focused box, and every outcome is compared between them.
    Road byButton, byEnter;
    for (Road *road : {&byButton, &byEnter}) {
        road->fillList({u"http://www.youtube.com/watch?v=old"_s});
        road->enterState(pending ? u"Script sent"_s : u"Stopped"_s);
        road->messages.answers = {MsgAnswer::Yes};
        road->txtUrl->setText(address);
    }
    byButton.request->cmdDownload_Click();
    byEnter.txtUrl->setFocus();
    QTest::keyClick(byEnter.txtUrl, Qt::Key_Return);

    QCOMPARE(describeBoxes(byEnter.messages.shown), describeBoxes(byButton.messages.shown));
    QCOMPARE(byEnter.browser.calls, byButton.browser.calls);
    QCOMPARE(byEnter.entries(), byButton.entries());
    QCOMPARE(byEnter.txtUrl->text(), byButton.txtUrl->text());
    QCOMPARE(byEnter.txtUrl->palette().color(QPalette::Base),
             byButton.txtUrl->palette().color(QPalette::Base));
    QCOMPARE(byEnter.watchState(), byButton.watchState());
}

void TestDownloadRoad::emptyMarkGoesAtTheNextChange()
{
    Road road;
    road.txtUrl->setText(u"   "_s);
    road.request->cmdDownload_Click();
    // A blank request marks the box but shows no message.
    QCOMPARE(road.txtUrl->palette().color(QPalette::Base), emptyMarkColour());
    QVERIFY(road.messages.shown.isEmpty());

    road.txtUrl->setFocus();
    // Typing a single character into the box removes the mark.
    QTest::keyClicks(road.txtUrl, u"h"_s);
    QCOMPARE(road.txtUrl->text(), u"h"_s);
    QCOMPARE(road.txtUrl->palette().color(QPalette::Base), normalBoxColour());

    // An already empty box is marked too, and a change by the program clears it as well.
    road.txtUrl->clear();
    road.request->cmdDownload_Click();
    QCOMPARE(road.txtUrl->palette().color(QPalette::Base), emptyMarkColour());
    road.txtUrl->setText(yt);
    QCOMPARE(road.txtUrl->palette().color(QPalette::Base), normalBoxColour());
}

void TestDownloadRoad::tick_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("calls");

    const QStringList none;
    // Requested but idle: the watcher waits for the browser to turn busy before it takes the page
    // as loading.
    QTest::newRow("page requested, idle")
        << u"Page requested"_s << false << u"Page requested"_s << none;
    QTest::newRow("page requested, busy")
        << u"Page requested"_s << true << u"Page loading"_s << none;
    QTest::newRow("page loading, busy") << u"Page loading"_s << true << u"Page loading"_s << none;
    // Loading turns idle: the first phase stops the browser and sends the script for the fixture's
    // default tab and format.
    QTest::newRow("page loading, idle: first phase")
        << u"Page loading"_s << false << u"Script sent"_s
        << QStringList{u"Stop"_s, u"Script(txtYouTubeFlv)"_s};
    // After the script, a busy browser means the media is loading.
    QTest::newRow("script sent, busy") << u"Script sent"_s << true << u"Media loading"_s << none;
    QTest::newRow("script sent, idle") << u"Script sent"_s << false << u"Script sent"_s << none;
    QTest::newRow("media loading, busy")
        << u"Media loading"_s << true << u"Media loading"_s << none;
    // Media loading turns idle: the second phase stops, goes home, refreshes and stops again, and
    // the watcher ends in Stopped.
    QTest::newRow("media loading, idle: second phase")
        << u"Media loading"_s << false << u"Stopped"_s
        << QStringList{u"Stop"_s, u"GoHome"_s, u"Refresh"_s, u"Stop"_s};
}

void TestDownloadRoad::tick()
{
    QFETCH(QString, from);
    QFETCH(bool, busy);
    Road road;
    road.enterState(from);
    road.browser.busy = busy;
    road.watcher->Tick();
    QTEST(road.watchState(), "to");
    QTEST(road.browser.calls, "calls");
}

// Every step of a phase in order: the browser's calls, and at each point where events
// may run, what another handler would see then.
void TestDownloadRoad::phaseSteps_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("steps");
    // Each pump entry records road.flags() at that point; in the first phase the same flags hold
    // after the Stop, after the script and at its last point.
    const QString mid = u"pump: timer pending box"_s;
    QTest::newRow("first phase") << u"Page loading"_s
                                 << QStringList{u"Stop"_s, mid, u"Script(txtYouTubeFlv)"_s, mid,
                                                u"pump: timer pending box"_s};
    const QString mid2 = u"pump: timer box"_s;
    // In the second phase "pending" is gone from the first pump on, while "timer" stays through
    // two pumps after the last Stop and is dropped only at the final one.
    QTest::newRow("second phase: the timer stops only after the reset")
        << u"Media loading"_s << QStringList{u"Stop"_s, u"GoHome"_s, mid2, u"Refresh"_s,  mid2,
                                             u"Stop"_s, mid2,        mid2, u"pump: box"_s};
}

void TestDownloadRoad::phaseSteps()
{
    QFETCH(QString, from);
    Road road;
    road.enterState(from);
    QStringList steps;
    road.browser.trace = &steps;
    // The pump writes into the same list as the browser trace, so calls and pump points appear
    // interleaved in the order they happened.
    road.pump.everyTime = [&] { steps.append(u"pump: "_s + road.flags()); };
    road.watcher->Tick();
    QTEST(steps, "steps");
}

// The watcher's own timer falling due where a phase lets events run: going home makes
// the browser busy, which a nested tick would take for a new page.
void TestDownloadRoad::ticksInsideAPhaseDoNothing_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("to");
    // Calls and end state equal those of a plain tick, so a nested tick adds nothing.
    QTest::newRow("first phase") << u"Page loading"_s
                                 << QStringList{u"Stop"_s, u"Script(txtYouTubeFlv)"_s}
                                 << u"Script sent"_s;
    QTest::newRow("second phase") << u"Media loading"_s
                                  << QStringList{u"Stop"_s, u"GoHome"_s, u"Refresh"_s, u"Stop"_s}
                                  << u"Stopped"_s;
}

void TestDownloadRoad::ticksInsideAPhaseDoNothing()
{
    QFETCH(QString, from);
    Road road;
    road.enterState(from);
    // followLoads lets the fake turn busy after navigations, which a nested tick could take for a
    // new page.
    road.browser.followLoads = true;
    // At every point where events run, the watcher's tick fires if its timer is running.
    road.pump.everyTime = [&] { road.tickIfRunning(); };
    road.watcher->Tick();
    QTEST(road.browser.calls, "calls");
    QTEST(road.watchState(), "to");
}

void TestDownloadRoad::secondPhaseTicksEqualEntries()
{
    Road road;
    // Entries 0 and 3 equal the box text; entry 1 differs in the host's case and is not ticked,
    // and entry 2 was ticked before.
    const QStringList entries = {yt, u"http://www.YouTube.com/watch?v=abc"_s, u"b"_s, yt};
    road.fillList(entries);
    road.List->setSelected(2, true); // ticked earlier, stays ticked
    road.List->setListIndex(1);
    road.txtUrl->setText(yt);
    road.enterState(u"Media loading"_s);
    road.watcher->Tick();
    QCOMPARE(road.ticked(), (QStringList{u"0"_s, u"2"_s, u"3"_s}));
    QCOMPARE(road.List->ListIndex(), 3); // ticking makes an entry current, the last one wins
    QCOMPARE(road.entries(), entries);
}

void TestDownloadRoad::pageDoneBeforeAnyBusyTick()
{
    Road road;
    road.txtUrl->setText(yt);
    road.request->cmdDownload_Click();
    // The request's own calls are cleared, so the check sees only what the idle ticks add.
    road.browser.calls.clear();
    // Five idle ticks in a row stay in Page requested and call nothing.
    for (int i = 0; i < 5; ++i)
        road.watcher->Tick();
    QCOMPARE(road.watchState(), u"Page requested"_s);
    QVERIFY(road.browser.calls.isEmpty());
}

// One request from the click to the ticked entry, the browser busy and idle by turns.
void TestDownloadRoad::wholeRequest()
{
    Road road;
    road.fillList({u"http://www.youtube.com/watch?v=other"_s});
    road.txtUrl->setText(u"http://www.youtube.com/watch?v=ABC"_s);
    road.request->cmdDownload_Click();
    QCOMPARE(road.watchState(), u"Page requested"_s);
    // Each pair is the busy flag set before a tick and the state expected after it; idle ticks in
    // Page requested and Script sent change nothing.
    const QList<std::pair<bool, QString>> ticks = {
        {false, u"Page requested"_s}, {true, u"Page loading"_s}, {true, u"Page loading"_s},
        {false, u"Script sent"_s},    {false, u"Script sent"_s}, {true, u"Media loading"_s},
        {true, u"Media loading"_s},   {false, u"Stopped"_s},
    };
    for (const auto &[busy, state] : ticks) {
        road.browser.busy = busy;
        road.watcher->Tick();
        QCOMPARE(road.watchState(), state);
    }
    // After the request's own calls, the watcher adds only the first phase's Stop and script and
    // the second phase's Stop, GoHome, Refresh and Stop.
    QCOMPARE(road.browser.calls, requestCalls(u"http://www.youtube.com/watch?v=ABC"_s) +
                                     QStringList({u"Stop"_s, u"Script(txtYouTubeFlv)"_s, u"Stop"_s,
                                                  u"GoHome"_s, u"Refresh"_s, u"Stop"_s}));
    // The new address goes on top, and its entry, now row 0, is the one ticked.
    QCOMPARE(road.entries(), (QStringList{u"http://www.youtube.com/watch?v=ABC"_s,
                                          u"http://www.youtube.com/watch?v=other"_s}));
    QCOMPARE(road.ticked(), QStringList{u"0"_s});
}

void TestDownloadRoad::anySiteRequestSearchesThePage()
{
    // The browser's search takes the script's place, and how it goes is told on.
    Road road;
    road.state.SelectedSite = SiteCatalogue::anyPageSite();
    // searchChanged fires once per change of the search: Looking, NeedsPerson, then None again;
    // the first two ticks, at None, fire nothing.
    QSignalSpy told(road.watcher, &PageWatcher::searchChanged);
    const QString page = u"https://video.example.org/watch/7"_s;
    road.txtUrl->setText(page);
    road.request->cmdDownload_Click();
    using S = Finder::Search;
    // While the browser is busy in Media loading the search may be Looking or NeedsPerson; the
    // watcher leaves that state only when the browser is idle with the search back at None.
    const QList<std::tuple<bool, S, QString>> ticks = {
        {true, S::None, u"Page loading"_s},     {false, S::None, u"Script sent"_s},
        {true, S::Looking, u"Media loading"_s}, {true, S::NeedsPerson, u"Media loading"_s},
        {false, S::None, u"Stopped"_s},
    };
    for (const auto &[busy, search, state] : ticks) {
        road.browser.busy = busy;
        road.browser.search = search;
        road.watcher->Tick();
        QCOMPARE(road.watchState(), state);
    }
    QStringList expected = requestCalls(page);
    expected.insert(2, u"Watch"_s);
    // FindMedia comes right after the first phase's Stop, where a script would otherwise be sent.
    expected += {u"Stop"_s, u"FindMedia"_s, u"Stop"_s, u"GoHome"_s, u"Refresh"_s, u"Stop"_s};
    QCOMPARE(road.browser.calls, expected);
    QCOMPARE(told.size(), 3);
    QCOMPARE(told[0][0].value<S>(), S::Looking);
    QCOMPARE(told[1][0].value<S>(), S::NeedsPerson);
    QCOMPARE(told[2][0].value<S>(), S::None);
    QCOMPARE(road.ticked(), QStringList{u"0"_s});
}

// A request made in each state of the watcher, with the watcher's timer ticking at every
// point where the request lets events run, as it may when the timer falls due there.
void TestDownloadRoad::newRequestWhileWatching_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("ticking");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("to");

    const QStringList none, abort{u"abort"_s};
    // Each case runs once with the request alone and once with a tick at every point where the
    // request lets events run.
    for (bool ticking : {false, true}) {
        const char *t = ticking ? "ticking" : "no ticks";
        const QString loading = u"Page loading"_s;
        // The address box stays usable while the page loads: a new request asks first.
        QTest::addRow("page requested, Yes, %s", t)
            << u"Page requested"_s << ticking << u"Yes"_s << abort
            << (ticking ? loading : u"Page requested"_s);
        // Page loading already sees a busy browser, so Yes leaves it there for the new page; No
        // leaves everything as it was.
        QTest::addRow("page loading, Yes, %s", t)
            << loading << ticking << u"Yes"_s << abort << loading;
        QTest::addRow("page loading, No, %s", t)
            << loading << ticking << u"No"_s << abort << loading;
        // From Script sent, Yes restarts the watch at Page requested; a tick on the busy browser
        // then takes it on to Page loading.
        QTest::addRow("script sent, Yes, %s", t) << u"Script sent"_s << ticking << u"Yes"_s << abort
                                                 << (ticking ? loading : u"Page requested"_s);
        // From Media loading, Yes ends at Page loading with or without ticks; No keeps the media
        // being watched.
        QTest::addRow("media loading, Yes, %s", t)
            << u"Media loading"_s << ticking << u"Yes"_s << abort << loading;
        QTest::addRow("media loading, No, %s", t)
            << u"Media loading"_s << ticking << u"No"_s << abort << u"Media loading"_s;
    }
}

void TestDownloadRoad::newRequestWhileWatching()
{
    QFETCH(QString, from);
    QFETCH(bool, ticking);
    QFETCH(QString, answer);
    QFETCH(QStringList, boxes);
    Road road;
    road.fillList({yt});
    road.txtUrl->setText(yt);
    road.enterState(from);
    road.browser.followLoads = true;
    // busy stays true for the whole test.
    road.browser.busy = true; // loading the page or the media, seen by a tick or not yet
    road.messages.answers = answersFrom(answer);
    // Ticks are wired into the pump only for the ticking rows.
    if (ticking)
        road.pump.everyTime = [&] { road.tickIfRunning(); };

    road.request->cmdDownload_Click();
    QCOMPARE(describeBoxes(road.messages.shown), expectedBoxes(boxes));
    QTEST(road.watchState(), "to");
    // Nothing but the request itself reached the browser: the watcher took the reset
    // for neither a loaded page nor an ended media navigation.
    QCOMPARE(road.browser.calls, answer == u"No" ? QStringList{} : requestCalls(yt));
    QCOMPARE(road.ticked(), QStringList{});
}

// The request keeps the watcher still while it resets the browser; if the address is
// gone by then, no page load starts and the watcher goes on as it was.
void TestDownloadRoad::boxEmptiedDuringTheReset()
{
    Road road;
    road.txtUrl->setText(yt);
    road.enterState(u"Script sent"_s);
    road.messages.answers = {MsgAnswer::Yes};
    // runOnce fires at the first point where events run during the request; the watcher's timer
    // must already be stopped there, and the address box is emptied.
    road.pump.runOnce([&] {
        QVERIFY(!road.TmrWebGet->isActive());
        road.txtUrl->clear();
    });
    road.request->cmdDownload_Click();
    // Only the reset's blank Navigate() and Stop reach the browser; with no address, no page load
    // follows and the watcher stays in Script sent.
    QCOMPARE(road.browser.calls, (QStringList{u"Navigate()"_s, u"Stop"_s}));
    QCOMPARE(road.watchState(), u"Script sent"_s);
}

// A click on Download that runs where a phase lets events run. Only Download can start a
// request there: the busy light is still on, so "Get" and the examples say busy.
void TestDownloadRoad::clickInsidePhase_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("atPump"); // the phase's n-th point where events run
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("ticked");

    const QStringList abort{u"abort"_s}, none;
    const QString script = u"Script(txtYouTubeFlv)"_s;
    // Clicked after the first phase's Stop and answered Yes: the script is never sent, and the
    // watcher restarts at Page requested.
    QTest::newRow("first phase, Yes: the script is not for the new page")
        << u"Page loading"_s << 1 << u"Yes"_s << abort << QStringList(u"Stop"_s) + requestCalls(yt)
        << u"Page requested"_s << none;
    // Answered No, the phase goes on and sends its script.
    QTest::newRow("first phase, No: the script goes")
        << u"Page loading"_s << 1 << u"No"_s << abort << QStringList{u"Stop"_s, script}
        << u"Script sent"_s << none;
    // At the second point the script is already out; Yes still starts the new request after it.
    QTest::newRow("first phase, after the script, Yes")
        << u"Page loading"_s << 2 << u"Yes"_s << abort
        << QStringList{u"Stop"_s, script} + requestCalls(yt) << u"Page requested"_s << none;
    // The media has ended, so its entry is ticked; the new load is left running.
    const QStringList home{u"Stop"_s, u"GoHome"_s};
    // No box is shown in the second phase; whatever point the click lands on, the calls after it
    // are only the request's own.
    QTest::newRow("second phase: the new page is not stopped")
        << u"Media loading"_s << 1 << QString() << none << home + requestCalls(yt)
        << u"Page requested"_s << QStringList{u"0"_s};
    QTest::newRow("second phase, after the reload")
        << u"Media loading"_s << 2 << QString() << none
        << home + QStringList(u"Refresh"_s) + requestCalls(yt) << u"Page requested"_s
        << QStringList{u"0"_s};
    // At the fourth point the phase's own calls are all done, so the request's calls follow them
    // directly.
    QTest::newRow("second phase, at its last point")
        << u"Media loading"_s << 4 << QString() << none
        << home + QStringList{u"Refresh"_s, u"Stop"_s} + requestCalls(yt) << u"Page requested"_s
        << QStringList{u"0"_s};
}

void TestDownloadRoad::clickInsidePhase()
{
    QFETCH(QString, from);
    QFETCH(int, atPump);
    QFETCH(QString, answer);
    QFETCH(QStringList, boxes);
    QFETCH(QString, to);
    Road road;
    road.fillList({yt});
    road.txtUrl->setText(yt);
    road.enterState(from);
    road.browser.followLoads = true;
    road.messages.answers = answersFrom(answer);
    // The click is set for the atPump-th point of the phase that the tick below starts.
    road.pump.runOnce([&] { road.request->cmdDownload_Click(); }, atPump);

    road.watcher->Tick();
    QCOMPARE(describeBoxes(road.messages.shown), expectedBoxes(boxes));
    QTEST(road.browser.calls, "calls");
    QCOMPARE(road.watchState(), to);
    QTEST(road.ticked(), "ticked");
    // Only rows whose watch restarted go on.
    if (to != u"Page requested")
        return;

    // The new request's page is watched on to its script.
    road.browser.calls.clear();
    // followLoads left the browser busy after the new load, so the next tick sees Page loading.
    road.watcher->Tick();
    QCOMPARE(road.watchState(), u"Page loading"_s);
    road.browser.busy = false;
    road.watcher->Tick();
    QCOMPARE(road.watchState(), u"Script sent"_s);
    QCOMPARE(road.browser.calls, (QStringList{u"Stop"_s, u"Script(txtYouTubeFlv)"_s}));
}

void TestDownloadRoad::scripts_data()
{
    QTest::addColumn<int>("site");
    QTest::addColumn<QList<int>>("lefts");
    QTest::addColumn<QStringList>("sent");

    // A left of 8880 marks the chosen format button and 8955 an unchosen one, in the order flv,
    // avi, wmv, mp4.
    const QList<int> flv = {8880, 8955, 8955, 8955}, avi = {8955, 8880, 8955, 8955},
                     wmv = {8955, 8955, 8880, 8955}, mp4 = {8955, 8955, 8955, 8880},
                     noneChosen = {8955, 8955, 8955, 8955};
    QTest::newRow("youtube") << 1 << flv << QStringList{u"txtYouTubeFlv"_s};
    QTest::newRow("google *.flv") << 2 << flv << QStringList{u"txtGoogleFlv"_s};
    QTest::newRow("google *.avi only") << 2 << avi << QStringList{u"txtGoogleAvi"_s};
    QTest::newRow("google *.mp4") << 2 << mp4 << QStringList{u"txtGoogleMP4"_s};
    // On the Google tab the wmv button is never looked at, so choosing it alone sends nothing.
    QTest::newRow("google *.wmv is not looked at") << 2 << wmv << QStringList{};
    QTest::newRow("google none chosen") << 2 << noneChosen << QStringList{};
    // One request saves one file: the first chosen format's script alone.
    QTest::newRow("google, several chosen: the first one's")
        << 2 << QList<int>{8955, 8880, 8880, 8880} << QStringList{u"txtGoogleAvi"_s};
    // Only a left of exactly 8880 counts as chosen; values near it do not.
    QTest::newRow("google, a nearby left is not chosen")
        << 2 << QList<int>{8881, 8865, 8955, 8895} << QStringList{};
    // The Break tab sends its wmv script whatever the buttons say, even with none chosen.
    QTest::newRow("break whatever is chosen") << 3 << flv << QStringList{u"txtBreakWmv"_s};
    QTest::newRow("break, none chosen") << 3 << noneChosen << QStringList{u"txtBreakWmv"_s};
    QTest::newRow("putfile") << 4 << flv << QStringList{u"txtPutFile"_s};
    QTest::newRow("dailymotion") << 5 << mp4 << QStringList{u"txtDailyFlv"_s};
    // Keys 0 and 7 have no script.
    QTest::newRow("key 0") << 0 << flv << QStringList{};
    QTest::newRow("any site: the browser searches the page") << 6 << mp4 << QStringList{};
    QTest::newRow("key 7") << 7 << flv << QStringList{};
}

void TestDownloadRoad::scripts()
{
    QFETCH(int, site);
    QFETCH(QList<int>, lefts);
    QFETCH(QStringList, sent);
    Road road;
    road.state.SelectedSite = site;
    // The left positions are set directly on the buttons, without any click.
    for (int i = 0; i < FormatCount; ++i)
        road.FileType[size_t(i)]->setLeft(lefts[i]);
    // The run starts for yt on the site under test with format -1, and the calls made by starting
    // are cleared before the script runs.
    road.current.start({QUrl(yt), site, -1});
    road.browser.calls.clear();
    road.watcher->RunExtractionScript();
    QStringList expected;
    for (const QString &name : sent)
        expected.append(u"Script("_s + name + u')');
    // The Any site sends no script and starts the browser's search instead.
    if (site == SiteCatalogue::anyPageSite())
        expected.append(u"FindMedia"_s);
    QCOMPARE(road.browser.calls, expected);
}

void TestDownloadRoad::applySiteTab_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("site");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("lefts");

    // enabled lists the four buttons flv, avi, wmv, mp4 as 1 for enabled and 0 for disabled.
    const QString flvOnly = u"8880 8955 8955 8955"_s;
    // Every row starts on the Google tab with "*.mp4" chosen.
    QTest::newRow("1 youtube") << u"1"_s << 1 << u"1000"_s << flvOnly;
    // Choosing Google again moves the choice back to flv, though mp4 was chosen on it.
    QTest::newRow("2 google again: back to *.flv") << u"2"_s << 2 << u"1101"_s << flvOnly;
    // Break enables only wmv and chooses it.
    QTest::newRow("3 break") << u"3"_s << 3 << u"0010"_s << u"8955 8955 8880 8955"_s;
    QTest::newRow("4 putfile") << u"4"_s << 4 << u"1000"_s << flvOnly;
    QTest::newRow("5 dailymotion") << u"5"_s << 5 << u"1000"_s << flvOnly;
    const QString unchanged = u"8955 8955 8955 8880"_s;
    // Keys with no tab, and an empty key read as 0, change SelectedSite only; the buttons and
    // their choice stay as Google left them.
    QTest::newRow("0: only the key") << u"0"_s << 0 << u"1101"_s << unchanged;
    // The Any site enables only mp4.
    QTest::newRow("6 any site") << u"6"_s << 6 << u"0001"_s << u"8955 8955 8955 8880"_s;
    QTest::newRow("7: only the key") << u"7"_s << 7 << u"1101"_s << unchanged;
    QTest::newRow("empty: only the key") << QString() << 0 << u"1101"_s << unchanged;
}

void TestDownloadRoad::applySiteTab()
{
    QFETCH(QString, key);
    Road road;
    // Every row starts from Google with mp4 chosen, checked before the key under test is applied.
    road.tabs->ApplySiteTab(u"2"_s);
    road.tabs->FileType_Click(FormatMp4);
    QCOMPARE(road.lefts(), u"8955 8955 8955 8880"_s);

    road.tabs->ApplySiteTab(key);
    QTEST(road.state.SelectedSite, "site");
    QTEST(road.enabledFormats(), "enabled");
    QTEST(road.lefts(), "lefts");
}

void TestDownloadRoad::formatClick_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("lefts");
    // pumps counts the points where the click lets events run: 4 for a click on an enabled button,
    // even one already chosen.
    QTest::addColumn<int>("pumps");
    QTest::newRow("google *.avi") << u"2"_s << 1 << u"8955 8880 8955 8955"_s << 4;
    QTest::newRow("google *.mp4") << u"2"_s << 3 << u"8955 8955 8955 8880"_s << 4;
    QTest::newRow("google *.flv, already chosen") << u"2"_s << 0 << u"8880 8955 8955 8955"_s << 4;
    // A disabled button takes no click, so nothing moves and no events run.
    QTest::newRow("google *.wmv is disabled: no click")
        << u"2"_s << 2 << u"8880 8955 8955 8955"_s << 0;
    QTest::newRow("youtube *.avi is disabled: no click")
        << u"1"_s << 1 << u"8880 8955 8955 8955"_s << 0;
    QTest::newRow("break *.wmv") << u"3"_s << 2 << u"8955 8955 8880 8955"_s << 4;
}

void TestDownloadRoad::formatClick()
{
    QFETCH(QString, tab);
    QFETCH(int, button);
    Road road;
    road.tabs->ApplySiteTab(tab);
    const QString enabled = road.enabledFormats();
    QTest::mouseClick(road.FileType[size_t(button)], Qt::LeftButton);
    QTEST(road.lefts(), "lefts");
    QTEST(road.pump.calls, "pumps");
    // A click never changes which buttons are enabled, and exactly one button ends up chosen.
    QCOMPARE(road.enabledFormats(), enabled);
    QCOMPARE(road.lefts().count(u"8880"_s), 1);
}

void TestDownloadRoad::formatButtonsMoveOneByOne()
{
    Road road;
    road.tabs->ApplySiteTab(u"2"_s);
    QStringList seen;
    // Each point where events run records the lefts: the chosen flv is already out at the first
    // point, and mp4 reaches 8880 only at the fourth.
    road.pump.everyTime = [&] { seen.append(road.lefts()); };
    QTest::mouseClick(road.FileType[FormatMp4], Qt::LeftButton);
    QCOMPARE(seen, (QStringList{u"8955 8955 8955 8955"_s, u"8955 8955 8955 8955"_s,
                                u"8955 8955 8955 8955"_s, u"8955 8955 8955 8880"_s}));
}

void TestDownloadRoad::listButtons_data()
{
    QTest::addColumn<QStringList>("listBefore");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("presses");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("listAfter");
    QTest::addColumn<int>("currentAfter");
    QTest::addColumn<QString>("clipboardAfter");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<QStringList>("calls");

    const QStringList none;
    const QString clip = u"http://www.youtube.com/watch?v=copied"_s;
    const QString typed = u"typed"_s;
    const QString caps = u"HTTP://www.youtube.com/watch?v=X"_s;
    const QString capsPage = u"http://www.youtube.com/watch?v=X"_s;
    const QStringList abc = {u"a"_s, u"b"_s, u"c"_s};
    const QString idle = u"Stopped"_s;

    // On an empty list, Get, Del and Clr do nothing: no box, no current entry, and clipboard and
    // box text untouched.
    for (const char *press : {"Get", "Del", "Clr"})
        QTest::addRow("empty list: %s does nothing", press)
            << none << -1 << idle << QString::fromLatin1(press) << u"Yes"_s << none << none << -1
            << clip << typed << none;
    // With entries but none current, Get and Del ask for one to be chosen.
    QTest::newRow("Get, no current entry")
        << QStringList{yt} << -1 << idle << u"Get"_s << QString() << QStringList{u"choose"_s}
        << QStringList{yt} << -1 << clip << typed << none;
    QTest::newRow("Del, no current entry")
        << QStringList{yt} << -1 << idle << u"Del"_s << QString() << QStringList{u"choose"_s}
        << QStringList{yt} << -1 << clip << typed << none;
    // Get while a page loads shows the busy box and starts nothing.
    QTest::newRow("Get while the page loads: busy")
        << QStringList{yt} << 0 << u"Page loading"_s << u"Get"_s << QString()
        << QStringList{u"busy"_s} << QStringList{yt} << 0 << clip << typed << none;
    // Get puts the current entry into the box as listed and runs the request on it; the engine
    // gets the scheme in lower case.
    QTest::newRow("Get runs the request, the address as listed")
        << QStringList{caps, yt} << 0 << idle << u"Get"_s << QString() << none
        << QStringList{caps, yt} << 0 << clip << caps << requestCalls(capsPage);
    // Get goes through the request's own checks, so with the script sent it asks to abort; after
    // No the listed address still stands in the box.
    QTest::newRow("Get with the script sent: the request asks, No")
        << QStringList{yt} << 0 << u"Script sent"_s << u"Get"_s << u"No"_s
        << QStringList{u"abort"_s} << QStringList{yt} << 0 << clip << yt << none;
    QTest::newRow("Get with the script sent: Yes")
        << QStringList{u"b"_s, yt} << 1 << u"Script sent"_s << u"Get"_s << u"Yes"_s
        << QStringList{u"abort"_s} << QStringList{u"b"_s, yt} << 1 << clip << yt
        << requestCalls(yt);
    // Del removes the current entry, empties the clipboard and makes entry 0 current.
    QTest::newRow("Del empties the clipboard, entry 0 becomes current")
        << abc << 1 << idle << u"Del"_s << QString() << none << QStringList{u"a"_s, u"c"_s} << 0
        << QString() << typed << none;
    // With c current, the first Del leaves a and b with a current, and the second removes a
    // without asking, leaving only b.
    QTest::newRow("Del twice removes the new first entry unasked")
        << abc << 2 << idle << u"Del Del"_s << QString() << none << QStringList{u"b"_s} << 0
        << QString() << typed << none;
    // Del works while the watcher is busy.
    QTest::newRow("Del while busy still deletes")
        << abc << 0 << u"Media loading"_s << u"Del"_s << QString() << none
        << QStringList{u"b"_s, u"c"_s} << 0 << QString() << typed << none;
    // Clr asks first: Yes empties the list and sets the current index to 0, No keeps the list and
    // its current entry.
    QTest::newRow("Clr, Yes") << abc << 1 << idle << u"Clr"_s << u"Yes"_s << QStringList{u"clear"_s}
                              << none << 0 << clip << typed << none;
    QTest::newRow("Clr, No") << abc << 1 << idle << u"Clr"_s << u"No"_s << QStringList{u"clear"_s}
                             << abc << 1 << clip << typed << none;
    QTest::newRow("Clr needs no current entry")
        << abc << -1 << idle << u"Clr"_s << u"Yes"_s << QStringList{u"clear"_s} << none << 0 << clip
        << typed << none;
}

void TestDownloadRoad::listButtons()
{
    QFETCH(QStringList, listBefore);
    QFETCH(int, current);
    QFETCH(QString, state);
    QFETCH(QString, presses);
    QFETCH(QString, answers);
    QFETCH(QStringList, boxes);
    Road road;
    road.fillList(listBefore);
    road.List->setListIndex(current);
    road.enterState(state);
    road.clipboard.held = u"http://www.youtube.com/watch?v=copied"_s;
    road.txtUrl->setText(u"typed"_s);
    road.messages.answers = answersFrom(answers);

    const QStringList names = {u"Get"_s, u"Del"_s, u"Clr"_s};
    // Each space-separated press clicks the matching button: Get, Del or Clr.
    for (const QString &press : presses.split(u' '))
        QTest::mouseClick(road.cmdList[size_t(names.indexOf(press))], Qt::LeftButton);

    QCOMPARE(describeBoxes(road.messages.shown), expectedBoxes(boxes));
    QTEST(road.entries(), "listAfter");
    QTEST(road.List->ListIndex(), "currentAfter");
    QTEST(road.clipboard.held, "clipboardAfter");
    QTEST(road.txtUrl->text(), "textAfter");
    QTEST(road.browser.calls, "calls");
}

void TestDownloadRoad::exampleButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("site");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("scripts"); // what the page's first phase sends

    // The two example buttons' addresses, checked against RequestList::exampleAddress below.
    const QString ex0 = u"http://www.youtube.com/watch?v=I4RyXuMtzK4"_s;
    const QString ex1 = u"http://video.google.com/videoplay?docid=-8885711635322743711"_s;
    // An example sets SelectedSite to its own site but leaves the tab's buttons as they were.
    QTest::newRow("youtube example") << 0 << u"1"_s << false << 1 << ex0 << QStringList{}
                                     << QStringList{u"Script(txtYouTubeFlv)"_s};
    QTest::newRow("youtube example on the google tab")
        << 0 << u"2"_s << false << 1 << ex0 << QStringList{}
        << QStringList{u"Script(txtYouTubeFlv)"_s};
    // On the YouTube tab flv is chosen, so the Google example sends the Google flv script.
    QTest::newRow("google example on the youtube tab: *.flv chosen")
        << 1 << u"1"_s << false << 2 << ex1 << QStringList{}
        << QStringList{u"Script(txtGoogleFlv)"_s};
    // On the Break tab only wmv is chosen, which Google never looks at, so no script goes.
    QTest::newRow("google example on the break tab: no google format chosen")
        << 1 << u"3"_s << false << 2 << ex1 << QStringList{} << QStringList{};
    // While a page loads the busy box shows, and SelectedSite and the box text stay as the tab and
    // the typing left them.
    QTest::newRow("while the page loads: busy")
        << 1 << u"1"_s << true << 1 << u"typed"_s << QStringList{u"busy"_s} << QStringList{};
}

void TestDownloadRoad::exampleButtons()
{
    QFETCH(int, button);
    QFETCH(QString, tab);
    QFETCH(bool, busy);
    QFETCH(QString, text);
    QFETCH(QStringList, boxes);
    Road road;
    road.tabs->ApplySiteTab(tab);
    // The tab's lefts and enabled buttons are taken before the click, to show the example changes
    // neither.
    const QString lefts = road.lefts(), enabled = road.enabledFormats();
    road.txtUrl->setText(u"typed"_s);
    if (busy)
        road.enterState(u"Page loading"_s);

    QTest::mouseClick(road.isButton1[size_t(button)], Qt::LeftButton);
    QTEST(road.state.SelectedSite, "site");
    QCOMPARE(road.txtUrl->text(), text);
    QCOMPARE(describeBoxes(road.messages.shown), expectedBoxes(boxes));
    QCOMPARE(road.lefts(), lefts);
    QCOMPARE(road.enabledFormats(), enabled);
    if (busy) {
        QVERIFY(road.browser.calls.isEmpty());
        QCOMPARE(road.watchState(), u"Page loading"_s);
        return;
    }
    QCOMPARE(text, RequestList::exampleAddress(button));
    QCOMPARE(road.browser.calls, requestCalls(text));
    QCOMPARE(road.entries(), QStringList{text});

    // The page loads and its script goes by the key and the buttons as they stand.
    road.browser.calls.clear();
    // A busy tick then an idle one run the first phase: a Stop and the script chosen by the site
    // key and the buttons; the third, idle tick in Script sent adds nothing.
    road.browser.busy = true;
    road.watcher->Tick();
    road.browser.busy = false;
    road.watcher->Tick();
    road.watcher->Tick();
    QFETCH(QStringList, scripts);
    QCOMPARE(road.browser.calls, QStringList(u"Stop"_s) + scripts);
    QCOMPARE(road.watchState(), u"Script sent"_s);
}

QTEST_MAIN(TestDownloadRoad)
#include "tst_downloadroad.moc"
