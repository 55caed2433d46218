/*
 * Tests the clipboard watch and the video search on top of the download road. Watched adds the two
 * option boxes, the clipboard timer, the search box and the two controllers to Road, wired as the
 * window wires them. Tests call Tick directly through ticks() rather than waiting for the timer.
 * Results are read from the list, the fake clipboard, settings, external browser and message
 * boxes. The cases cover which copied texts enter the list, how Del and Clr deal with the
 * clipboard, storing and restoring the two options, the search address for each site, blank words,
 * and the connection question shared with downloads.
 */
#include "roadfakes.h"

#include "clipboardwatch.h"
#include "controlviews.h"
#include "selectbox.h"
#include "videosearch.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// An address the watch recognises and the download road accepts, used across the tests.
const QString yt = u"http://www.youtube.com/watch?v=abc"_s;

// The road with the clipboard watch and the search added, as the window adds them.
struct Watched : Road {
    FakeSettings settings;
    FakeExternalBrowser external;
    SelectBox *OptClipBoard = nullptr;
    SelectBox *OptAutoDownload = nullptr;
    QTimer *tmrClipBoard = nullptr;
    QLineEdit *TxtSearch = nullptr;
    ClipboardWatch *watch = nullptr;
    VideoSearch *search = nullptr;
    std::unique_ptr<OptionBox> clipView, autoView;

    Watched()
    {
        OptClipBoard = place(new SelectBox(&window), 600, 5445, 1575, 255);
        OptAutoDownload = place(new SelectBox(&window), 2400, 5445, 1575, 255);
        OptAutoDownload->setEnabled(false);
        // The auto-download box starts disabled and hidden; the tests still click and restore it
        // directly.
        OptAutoDownload->hide();
        tmrClipBoard = new QTimer(&window);
        // The 20 ms interval matters little, because the tests tick the watch themselves.
        tmrClipBoard->setInterval(20);
        TxtSearch = place(new QLineEdit(&window), 1200, 2400, 6255, 285);
        TxtSearch->show();
        clipView = std::make_unique<OptionBox>(*OptClipBoard);
        autoView = std::make_unique<OptionBox>(*OptAutoDownload);
        // The watch gets the list view, both option views and the timer it starts and stops.
        watch = new ClipboardWatch(settings, clipboard,
                                   {listView.get(), clipView.get(), autoView.get(), tmrClipBoard},
                                   &window);
        QObject::connect(OptClipBoard, &SelectBox::Click, watch,
                         &ClipboardWatch::OptClipBoard_Click);
        QObject::connect(OptAutoDownload, &SelectBox::Click, watch,
                         &ClipboardWatch::OptAutoDownload_Click);
        search = new VideoSearch(state, messages, connectivity, external, pump, TxtSearch, &window);
        // The first tick with the option off stops the timer, as the watch test checks.
        tmrClipBoard->start(); // runs from start-up whatever the option says
    }

    // A click on the box as the control reports it: the box has toggled, then Click.
    static void click(SelectBox *box)
    {
        // The value is toggled before Click is emitted, so the handler sees the box's new state.
        box->setSelectValue(!box->SelectValue());
        emit box->Click();
    }
    void ticks(int n)
    {
        // Tick is called directly, so it runs even while the timer is stopped.
        for (int i = 0; i < n; ++i)
            watch->Tick();
    }
    QStringList opened() const
    {
        QStringList out;
        for (const FakeExternalBrowser::Opened &o : external.opened)
            out.append(o.address + (o.shown ? u""_s : u" (hidden)"_s));
        return out;
    }
};

} // namespace

class TestClipboardSearch final : public QObject {
    Q_OBJECT

private slots:
    void watch_data();
    void watch();
    void delKeepsTheEntryAway();
    void clrBringsBackWhatIsStillCopied();
    void optionClick_data();
    void optionClick();
    void restoreOptions_data();
    void restoreOptions();
    void hugeTextAndLongList();
    void aCopyIsTakenWithoutWaitingForTheBeat();

    void searchAddress_data();
    void searchAddress();
    void blankWordsMarkTheBox();
    void anySiteHasNoSearch();
    void enterSearches();
    void offlineSpellCoversSearchAndDownload();
};

// Each row copies clip, starts from listBefore with the option on or off, and expects listAfter
// after three ticks.
void TestClipboardSearch::watch_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QStringList>("listBefore");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("listAfter");

    const QStringList none;
    const QString x = u"x"_s;
    QTest::newRow("youtube address: once, at the bottom")
        << yt << QStringList{x} << true << QStringList{x, yt};
    const QString paragraph =
        u"Look at this one:\nhttp://www.dailymotion.com/video/x7abc\nand tell me."_s;
    QTest::newRow("paragraph with a dailymotion address: the whole of it")
        << paragraph << none << true << QStringList{paragraph};
    for (const QString &address :
         {u"http://video.google.com/videoplay?docid=-1"_s,
          u"http://www.break.com/index/clip.html"_s, u"http://media.putfile.com/clip"_s})
        QTest::addRow("%s", qPrintable(address)) << address << none << true << QStringList{address};
    // A host in capitals is not recognised, so pattern matching is case-sensitive.
    QTest::newRow("capitals in the host: not recognised")
        << u"http://www.YouTube.com/watch?v=abc"_s << QStringList{x} << true << QStringList{x};
    QTest::newRow("already listed") << yt << QStringList{yt, x} << true << QStringList{yt, x};
    // An entry that differs only in letter case does not count as listed, so the entry is still
    // added.
    QTest::newRow("listed only in other letter case")
        << u"http://www.youtube.com/watch?v=ABC"_s << QStringList{yt} << true
        << QStringList{yt, u"http://www.youtube.com/watch?v=ABC"_s};
    // Only an entry equal to the whole text counts; an entry with a trailing space does not block
    // the add.
    QTest::newRow("listed only as part of a longer entry")
        << yt << QStringList{yt + u" "_s} << true << QStringList{yt + u" "_s, yt};
    const QString two = u"youtube.com/watch?v=1 or dailymotion.com/video/2"_s;
    // Text matching two site patterns is added twice in the first tick, and no further ticks add
    // more.
    QTest::newRow("two sites: once per pattern in the same tick")
        << two << none << true << QStringList{two, two};
    QTest::newRow("no pattern") << u"just words"_s << none << true << none;
    QTest::newRow("empty clipboard") << QString() << QStringList{x} << true << QStringList{x};
    QTest::newRow("option off") << yt << QStringList{x} << false << QStringList{x};
}

void TestClipboardSearch::watch()
{
    QFETCH(QString, clip);
    QFETCH(QStringList, listBefore);
    QFETCH(bool, on);
    Watched road;
    road.fillList(listBefore);
    road.OptClipBoard->setSelectValue(on);
    road.clipboard.held = clip;
    road.ticks(1);
    // After one tick the timer runs only if the option is on.
    QCOMPARE(road.tmrClipBoard->isActive(), on); // the first tick with the option off stops it
    // Two more ticks prove each text is added once, not once per tick.
    road.ticks(2);
    QTEST(road.entries(), "listAfter");
    // The watch reads the clipboard but never changes it, and never writes settings.
    QCOMPARE(road.clipboard.held, clip);
    QVERIFY(road.browser.calls.isEmpty()); // the watch only fills the list
    QVERIFY(road.settings.writes.isEmpty());
}

void TestClipboardSearch::delKeepsTheEntryAway()
{
    Watched road;
    road.OptClipBoard->setSelectValue(true);
    road.fillList({u"a"_s});
    road.clipboard.held = yt;
    road.ticks(2);
    QCOMPARE(road.entries(), (QStringList{u"a"_s, yt}));
    road.List->setListIndex(1);
    // "Del" (cmdList[1]) with entry 1 selected removes it and empties the clipboard, so later
    // ticks cannot bring it back.
    QTest::mouseClick(road.cmdList[1], Qt::LeftButton);
    QCOMPARE(road.clipboard.held, QString());
    road.ticks(3);
    QCOMPARE(road.entries(), QStringList{u"a"_s});

    // Copied again, it comes back.
    road.clipboard.held = yt;
    road.ticks(1);
    QCOMPARE(road.entries(), (QStringList{u"a"_s, yt}));
}

void TestClipboardSearch::clrBringsBackWhatIsStillCopied()
{
    Watched road;
    road.OptClipBoard->setSelectValue(true);
    road.fillList({u"a"_s, u"b"_s});
    road.clipboard.held = yt;
    road.ticks(2);
    // The single Yes answers the clear-list question.
    road.messages.answers = {MsgAnswer::Yes};
    QTest::mouseClick(road.cmdList[2], Qt::LeftButton);
    QCOMPARE(road.entries(), QStringList{});
    // Because "Clr" leaves the clipboard alone, the next tick adds the still-copied address again.
    QCOMPARE(road.clipboard.held, yt); // "Clr" leaves the clipboard alone
    road.ticks(3);
    QCOMPARE(road.entries(), QStringList{yt});
}

void TestClipboardSearch::optionClick_data()
{
    QTest::addColumn<bool>("autoBox"); // else the clipboard box
    QTest::addColumn<bool>("checkedBefore");
    QTest::addColumn<bool>("timerBefore");
    // Writes are recorded as "app/section/key=value", with the values True or False.
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<bool>("timerAfter");
    const QString clip = u"Reelcatch/Settings/OptClipBoardWatch="_s;
    const QString autoKey = u"Reelcatch/Settings/OptAutoDownload="_s;
    QTest::newRow("watch on: stored, timer starts")
        << false << false << false << QStringList{clip + u"True"} << true;
    QTest::newRow("watch off: stored, timer stops")
        << false << true << true << QStringList{clip + u"False"} << false;
    QTest::newRow("auto on: stored, timer untouched")
        << true << false << false << QStringList{autoKey + u"True"} << false;
    QTest::newRow("auto off: stored, timer untouched")
        << true << true << true << QStringList{autoKey + u"False"} << true;
}

void TestClipboardSearch::optionClick()
{
    QFETCH(bool, autoBox);
    QFETCH(bool, checkedBefore);
    QFETCH(bool, timerBefore);
    Watched road;
    SelectBox *box = autoBox ? road.OptAutoDownload : road.OptClipBoard;
    box->setSelectValue(checkedBefore);
    // The timer is set before the click, so each row proves whether the click changes the timer.
    timerBefore ? road.tmrClipBoard->start() : road.tmrClipBoard->stop();
    Watched::click(box);
    QTEST(road.settings.writes, "writes");
    QTEST(road.tmrClipBoard->isActive(), "timerAfter");

    // Turning the watch on makes the very next tick add the copied address.
    if (!autoBox && !checkedBefore) { // the watch works at once
        road.clipboard.held = yt;
        road.ticks(1);
        QCOMPARE(road.entries(), QStringList{yt});
    }
}

void TestClipboardSearch::restoreOptions_data()
{
    QTest::addColumn<QStringList>("stored"); // "app/section/key=value"
    QTest::addColumn<bool>("autoChecked");
    QTest::addColumn<bool>("clipChecked");
    const QString autoKey = u"Reelcatch/Settings/OptAutoDownload="_s;
    const QString clip = u"Reelcatch/Settings/OptClipBoardWatch="_s;
    QTest::newRow("nothing stored") << QStringList{} << false << false;
    QTest::newRow("both True") << QStringList{autoKey + u"True", clip + u"True"} << true << true;
    QTest::newRow("watch only") << QStringList{autoKey + u"False", clip + u"True"} << false << true;
    QTest::newRow("auto only") << QStringList{autoKey + u"True", clip + u"False"} << true << false;
    QTest::newRow("lower-case true") << QStringList{clip + u"true"} << false << true;
    // Missing keys, text that is not true in any letter case, and keys under another section or
    // application all restore as unchecked.
    QTest::newRow("unreadable text") << QStringList{clip + u"yes please"} << false << false;
    QTest::newRow("another section is not read")
        << QStringList{u"Reelcatch/Other/OptClipBoardWatch=True"_s} << false << false;
    QTest::newRow("another application is not read")
        << QStringList{u"Other/Settings/OptClipBoardWatch=True"_s} << false << false;
}

void TestClipboardSearch::restoreOptions()
{
    QFETCH(QStringList, stored);
    for (bool timerRunning : {true, false}) {
        Watched road;
        for (const QString &entry : stored)
            road.settings.values.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        // Both boxes start checked, so an unchecked result proves the restore cleared it.
        road.OptClipBoard->setSelectValue(true);
        road.OptAutoDownload->setSelectValue(true);
        timerRunning ? road.tmrClipBoard->start() : road.tmrClipBoard->stop();
        QSignalSpy clipClicks(road.OptClipBoard, &SelectBox::Click);
        QSignalSpy autoClicks(road.OptAutoDownload, &SelectBox::Click);

        road.watch->RestoreOptions();
        QTEST(road.OptAutoDownload->SelectValue(), "autoChecked");
        QTEST(road.OptClipBoard->SelectValue(), "clipChecked");
        // Each of the two keys is read once, auto-download first. No writes and no Click signals
        // follow, and the timer stays as it was in both passes of the loop.
        QCOMPARE(road.settings.reads, (QStringList{u"Reelcatch/Settings/OptAutoDownload"_s,
                                                   u"Reelcatch/Settings/OptClipBoardWatch"_s}));
        QVERIFY(road.settings.writes.isEmpty());
        QCOMPARE(clipClicks.size() + autoClicks.size(), 0);
        QCOMPARE(road.tmrClipBoard->isActive(), timerRunning);
    }
}

// A ten-megabyte clipboard text and ten thousand entries: every tick still does what
// the rules say, whether the text and the list changed since the last one or not.
void TestClipboardSearch::hugeTextAndLongList()
{
    Watched road;
    road.OptClipBoard->setSelectValue(true);
    QStringList many;
    for (int i = 0; i < 10000; ++i)
        many.append(u"http://www.youtube.com/watch?v="_s + QString::number(i));
    road.fillList(many);
    // 10 * 1024 * 1024 = 10485760 'x' characters, followed by one address.
    const QString huge = QString(10 * 1024 * 1024, u'x') + u" http://www.youtube.com/watch?v=big"_s;
    road.clipboard.held = huge;

    road.ticks(1);
    QCOMPARE(road.List->ListCount(), 10001);
    QCOMPARE(road.List->List(10000), huge);
    // A hundred more ticks add nothing: the text is already listed.
    road.ticks(100);
    QCOMPARE(road.List->ListCount(), 10001);

    // The same text again in another string, and a list that changed elsewhere.
    road.clipboard.held = QString(huge.constData(), huge.size());
    road.ticks(2);
    QCOMPARE(road.List->ListCount(), 10001);
    // Removing an unrelated entry re-adds nothing; the huge entry, now at index 9999, is still
    // listed.
    road.List->RemoveItem(0);
    road.ticks(2);
    QCOMPARE(road.List->ListCount(), 10000);

    // Gone from the list, still copied: it comes back at the next tick.
    road.List->RemoveItem(9999);
    road.ticks(1);
    QCOMPARE(road.List->ListCount(), 10000);
    // The re-added text goes to the bottom, at index 9999 of 10000.
    QCOMPARE(road.List->List(9999), huge);

    road.clipboard.held = huge + u" http://www.dailymotion.com/video/x1"_s;
    road.ticks(1);
    // The new text matches two patterns, so 10000 + 2 = 10002.
    QCOMPARE(road.List->ListCount(), 10002); // two patterns, two entries
}

void TestClipboardSearch::aCopyIsTakenWithoutWaitingForTheBeat()
{
    Watched road;
    road.OptClipBoard->setSelectValue(true);
    // An hour-long interval means only the clipboard's change notification can add the copy within
    // this test.
    road.tmrClipBoard->start(3600 * 1000);
    road.clipboard.setText(yt);
    // The copy is not added inside the notification itself; it waits until the event loop next
    // runs.
    QCOMPARE(road.entries(), QStringList()); // not inside the notification itself
    QCoreApplication::processEvents();
    QCOMPARE(road.entries(), QStringList{yt});

    // Off, a copy waits for nothing: the watch is stopped.
    road.tmrClipBoard->stop();
    road.clipboard.setText(yt + u"&x"_s);
    QCoreApplication::processEvents();
    QCOMPARE(road.entries(), QStringList{yt});
}

void TestClipboardSearch::searchAddress_data()
{
    // Site keys 1 to 5 each have a search page; keys 0 and 7 open nothing.
    QTest::addColumn<int>("site");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QStringList>("opened");

    // The words exactly as typed, percent-encoded so that none of them ends the query.
    const QString w = u"cats & dogs"_s;
    // Spaces become %20 and '&' becomes %26, so the words cannot end the query or start a new
    // parameter.
    const QString e = u"cats%20%26%20dogs"_s;
    QTest::newRow("youtube") << 1 << w
                             << QStringList{u"http://www.youtube.com/results?search_query="_s + e};
    QTest::newRow("google") << 2 << w
                            << QStringList{u"http://video.google.com/videosearch?q="_s + e};
    QTest::newRow("break") << 3 << w
                           << QStringList{
                                  u"http://my.break.com/Media/Search.aspx?m=videos&p=all&s="_s + e};
    // Putfile's address ends with "& type=v" exactly as written, after the encoded words.
    QTest::newRow("putfile") << 4 << w
                             << QStringList{u"http://www.putfile.com/search.php?txtKeywords="_s +
                                            e + u"& type=v"_s};
    QTest::newRow("dailymotion") << 5 << w
                                 << QStringList{u"http://www.dailymotion.com/visited/search/"_s +
                                                e + u"/1"_s};
    QTest::newRow("blanks around are kept")
        << 5 << u"  cats "_s
        << QStringList{u"http://www.dailymotion.com/visited/search/%20%20cats%20/1"_s};
    QTest::newRow("separators and letters beyond ASCII")
        << 1 << u"a/b#c?d=é+f"_s
        << QStringList{u"http://www.youtube.com/results?search_query=a%2Fb%23c%3Fd%3D%C3%A9%2Bf"_s};
    QTest::newRow("key 0: nothing") << 0 << w << QStringList{};
    QTest::newRow("key 7: nothing") << 7 << w << QStringList{};
}

void TestClipboardSearch::searchAddress()
{
    QFETCH(int, site);
    QFETCH(QString, words);
    Watched road;
    road.state.SelectedSite = site;
    road.TxtSearch->setText(words);
    road.search->cmdSearch_Click();
    QTEST(road.opened(), "opened");
    // The search leaves the box text as typed, shows no box, and checks the connection exactly
    // once.
    QCOMPARE(road.TxtSearch->text(), words);
    QVERIFY(road.messages.shown.isEmpty());
    QCOMPARE(road.connectivity.calls, 1);
}

void TestClipboardSearch::anySiteHasNoSearch()
{
    // No search page to open: the box is marked, and nothing else happens.
    Watched road;
    // The any-page site has no search page, so the box is marked and not even the connection is
    // checked.
    road.state.SelectedSite = SiteCatalogue::anyPageSite();
    road.TxtSearch->setText(u"cats"_s);
    road.search->cmdSearch_Click();
    QCOMPARE(road.TxtSearch->text(), u"cats"_s);
    QCOMPARE(road.TxtSearch->palette().color(QPalette::Base), emptyMarkColour());
    QVERIFY(road.external.opened.isEmpty());
    QVERIFY(road.messages.shown.isEmpty());
    QCOMPARE(road.connectivity.calls, 0);
}

void TestClipboardSearch::blankWordsMarkTheBox()
{
    Watched road;
    // Even offline no question comes: blank words are caught before the connection is checked.
    road.connectivity.connected = false;
    for (const QString &words : {u"   "_s, QString()}) {
        road.TxtSearch->setText(words);
        road.search->cmdSearch_Click();
        // Blank-only text is emptied from the box, and the box is marked.
        QCOMPARE(road.TxtSearch->text(), QString());
        QCOMPARE(road.TxtSearch->palette().color(QPalette::Base), emptyMarkColour());
    }
    QVERIFY(road.external.opened.isEmpty());
    QVERIFY(road.messages.shown.isEmpty());
    QCOMPARE(road.connectivity.calls, 0);

    road.TxtSearch->setFocus();
    // Typing one character restores the normal back colour.
    QTest::keyClicks(road.TxtSearch, u"c"_s);
    QCOMPARE(road.TxtSearch->palette().color(QPalette::Base), normalBoxColour());
    // The address box is not the search box's business.
    QCOMPARE(road.txtUrl->palette().color(QPalette::Base), normalBoxColour());
}

void TestClipboardSearch::enterSearches()
{
    Watched road;
    road.TxtSearch->setText(u"cats"_s);
    road.TxtSearch->setFocus();
    // Return in the search box runs the search; with the road's starting site the YouTube search
    // page opens, and the browser gets no calls.
    QTest::keyClick(road.TxtSearch, Qt::Key_Return);
    QCOMPARE(road.opened(), QStringList{u"http://www.youtube.com/results?search_query=cats"_s});
    QVERIFY(road.browser.calls.isEmpty()); // not a download
}

// The connection question comes once per spell without a connection, whether the
// search or a download request meets it first.
void TestClipboardSearch::offlineSpellCoversSearchAndDownload()
{
    Watched road;
    road.TxtSearch->setText(u"cats"_s);
    const auto search = [&] { road.search->cmdSearch_Click(); };
    const auto download = [&] {
        road.txtUrl->setText(yt);
        road.request->cmdDownload_Click();
    };
    struct Step {
        const char *what;
        bool connected;
        const char *answer;
        bool asked;
        bool wentOn;
    };
    // Traced through the steps: a No answer keeps the spell open, so the next offline step asks
    // again. A Yes answer covers later offline searches and downloads alike. Any step that finds a
    // connection ends the spell, so the next offline step (step 6) asks again.
    const Step steps[] = {
        {"search", false, "No", true, false},   {"search", false, "Yes", true, true},
        {"search", false, "", false, true},     {"download", false, "", false, true},
        {"search", true, "", false, true},      {"download", false, "Yes", true, true},
        {"search", false, "", false, true},     {"download", true, "", false, true},
        {"download", false, "No", true, false}, {"search", false, "No", true, false},
    };
    int n = 0;
    for (const Step &s : steps) {
        ++n;
        road.connectivity.connected = s.connected;
        road.messages.shown.clear();
        road.messages.answers = answersFrom(QString::fromLatin1(s.answer));
        // The page before never loads here: ended, so that no question about it comes.
        if (RequestRun *run = road.current.run())
            run->stop();
        // Any progress shows as a new external page or a new browser call, so both are summed
        // before and after.
        const qsizetype before = road.external.opened.size() + road.browser.calls.size();
        qstrcmp(s.what, "search") == 0 ? search() : download();
        const qsizetype after = road.external.opened.size() + road.browser.calls.size();
        // The step number is the failure message, so a failing step can be found in the table.
        QVERIFY2(road.messages.shown.size() == (s.asked ? 1 : 0), qPrintable(QString::number(n)));
        if (s.asked)
            QCOMPARE(describeBoxes(road.messages.shown), expectedBoxes({u"connection"_s}));
        QVERIFY2((after > before) == s.wentOn, qPrintable(QString::number(n)));
    }
}

// QTEST_MAIN supplies the application object and a main that runs these slots.
QTEST_MAIN(TestClipboardSearch)
#include "tst_clipboardsearch.moc"
