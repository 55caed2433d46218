/*
 * Tests the check list's model and widget, and the image button. CheckListModel keeps entries, a
 * current index (ListIndex, -1 for none) and ticks. The table-driven test builds a model, runs
 * text steps through apply and compares entries, index and ticks, tracing how inserts, removals,
 * clears and ticking move the current entry. The CheckListBox tests drive the same rules by mouse
 * and keys and check that a disabled box ignores changes. The ImageButton tests check that a left
 * position set in twips reads back unrounded, and which inputs emit Click.
 */
#include "checklistbox.h"
#include "checklistmodel.h"
#include "imagebutton.h"
#include "twips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// Reads the entries back in order through the model's own List and ListCount.
QStringList entriesOf(const CheckListModel &m)
{
    QStringList out;
    for (int i = 0; i < m.ListCount(); ++i)
        out << m.List(i);
    return out;
}

// Indices of ticked entries in ascending order, to compare with the table's ticked column.
QList<int> tickedOf(const CheckListModel &m)
{
    QList<int> out;
    for (int i = 0; i < m.ListCount(); ++i)
        if (m.Selected(i))
            out << i;
    return out;
}

// "add:text", "add:text:index", "remove:index", "clear", "select:index:0|1", "index:n"
void apply(CheckListModel &m, const QString &op)
{
    // Each step is split on colons: "add:x:0" gives three parts and inserts at 0, "add:d" gives
    // two and calls AddItem without an index; an unknown step name stops the run with qFatal.
    const QStringList p = op.split(u':');
    if (p[0] == u"add")
        p.size() > 2 ? m.AddItem(p[1], p[2].toInt()) : m.AddItem(p[1]);
    else if (p[0] == u"remove")
        m.RemoveItem(p[1].toInt());
    else if (p[0] == u"clear")
        m.Clear();
    else if (p[0] == u"select")
        m.setSelected(p[1].toInt(), p[2] == u"1");
    else if (p[0] == u"index")
        m.setListIndex(p[1].toInt());
    else
        qFatal("unknown step");
}

} // namespace

class TestReadyMade final : public QObject {
    Q_OBJECT

private slots:
    void listIndexRules_data();
    void listIndexRules();
    void listOutOfRangeGivesEmptyText();
    void clickMakesCurrentThenToggles();
    void keyboardMovesAndToggles();
    void disabledListIgnoresChanges();
    void tenThousandEntries();

    void imageButtonLeftReadsBackExactly_data();
    void imageButtonLeftReadsBackExactly();
    void imageButtonClicks_data();
    void imageButtonClicks();

private:
    // Latin-1 conversion, so table rows can use plain char literals.
    static QString text(const char *s) { return QString::fromLatin1(s); }
};

// Each row gives a start state (entries, current index, ticked indices), the steps, and the
// entries, current index and ticks expected after them.
void TestReadyMade::listIndexRules_data()
{
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<QList<int>>("startTicked");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("listIndex");
    QTest::addColumn<QList<int>>("ticked");

    const QStringList bc{text("b"), text("c")};
    const QStringList abc{text("a"), text("b"), text("c")};
    const QStringList abcd{text("a"), text("b"), text("c"), text("d")};
    const QList<int> none;
    auto ops = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *o : list)
            out << QString::fromLatin1(o);
        return out;
    };

    QTest::newRow("insert at 0, then append")
        << bc << -1 << none << ops({"add:a:0", "add:d"}) << abcd << -1 << none;
    QTest::newRow("append keeps the current entry")
        << abc << 2 << none << ops({"add:d"}) << abcd << 2 << none;
    // The current "c" sits at 2; inserting at 0 shifts it to 3, so ListIndex follows the text, not
    // the position.
    QTest::newRow("insert at 0 moves the current entry with its text")
        << abcd << 2 << none << ops({"add:x:0"})
        << QStringList{text("x"), text("a"), text("b"), text("c"), text("d")} << 3 << none;
    // With nothing ticked, a current 0 stays 0 and so now names the inserted entry; the next row
    // differs only by a tick, and there 0 follows "b" to 1.
    QTest::newRow("current 0, nothing ticked: stays 0, now the new entry")
        << bc << 0 << none << ops({"add:a:0"}) << abc << 0 << none;
    QTest::newRow("current 0, an entry ticked: follows it")
        << bc << 0 << QList<int>{1} << ops({"add:a:0"}) << abc << 1 << QList<int>{2};
    // No current entry stays none, while the tick on "b" moves with it from 0 to 1.
    QTest::newRow("no current entry, an entry ticked: stays none")
        << bc << -1 << QList<int>{0} << ops({"add:a:0"}) << abc << -1 << QList<int>{1};
    // Inserting at the current position pushes the current entry down from 2 to 3; inserting after
    // it, as in the next row, leaves it alone.
    QTest::newRow("insert at the current position")
        << abc << 2 << none << ops({"add:x:2"})
        << QStringList{text("a"), text("b"), text("x"), text("c")} << 3 << none;
    QTest::newRow("insert after the current entry")
        << abc << 1 << none << ops({"add:x:2"})
        << QStringList{text("a"), text("b"), text("x"), text("c")} << 1 << none;
    // Index 7 on a two-entry list appends at 2, while -2 in the next row adds nothing at all.
    QTest::newRow("index past the end appends")
        << bc << 1 << none << ops({"add:x:7"}) << QStringList{text("b"), text("c"), text("x")} << 1
        << none;
    QTest::newRow("index below -1 is ignored")
        << bc << 1 << none << ops({"add:x:-2"}) << bc << 1 << none;
    // Removing the current entry makes entry 0 current rather than -1; removing an entry before it
    // shifts it down by one, 2 to 1.
    QTest::newRow("remove the current entry: entry 0 becomes current")
        << abc << 2 << none << ops({"remove:2"}) << QStringList{text("a"), text("b")} << 0 << none;
    QTest::newRow("remove before the current entry")
        << abc << 2 << none << ops({"remove:0"}) << bc << 1 << none;
    QTest::newRow("remove after the current entry")
        << abc << 0 << none << ops({"remove:2"}) << QStringList{text("a"), text("b")} << 0 << none;
    // Ticks are on 1 and 2; removing 1 drops its tick, and the one on "c" moves to 1.
    QTest::newRow("remove a ticked entry")
        << abc << 0 << QList<int>{1, 2} << ops({"index:0", "remove:1"})
        << QStringList{text("a"), text("c")} << 0 << QList<int>{1};
    QTest::newRow("remove out of range does nothing")
        << bc << 1 << none << ops({"remove:2", "remove:-1"}) << bc << 1 << none;
    QTest::newRow("remove from an empty list")
        << QStringList() << -1 << none << ops({"remove:0"}) << QStringList() << -1 << none;
    // On an emptied list ListIndex stays 0, as it does after Clear in the next row, which also
    // drops every tick.
    QTest::newRow("remove the only entry, current")
        << QStringList{text("a")} << 0 << none << ops({"remove:0"}) << QStringList() << 0 << none;
    QTest::newRow("clear leaves ListIndex 0 and no marks")
        << abc << 2 << QList<int>{0} << ops({"clear"}) << QStringList() << 0 << none;
    QTest::newRow("clear, then an entry: none ticked")
        << abc << 2 << QList<int>{0, 1} << ops({"clear", "add:z"}) << QStringList{text("z")} << 0
        << none;
    // Ticking or unticking an entry with setSelected makes that entry current.
    QTest::newRow("Selected(1) makes entry 1 current")
        << abc << -1 << none << ops({"select:1:1"}) << abc << 1 << QList<int>{1};
    QTest::newRow("unticking also makes current")
        << abc << 0 << QList<int>{2} << ops({"select:2:0"}) << abc << 2 << none;
    QTest::newRow("Selected out of range does nothing")
        << abc << 0 << none << ops({"select:3:1", "select:-1:1"}) << abc << 0 << none;
    // ListIndex accepts only -1 to n-1: 3 and -2 leave it at 1, while -1 in the next row clears
    // it.
    QTest::newRow("ListIndex out of range is ignored")
        << abc << 1 << none << ops({"index:3", "index:-2"}) << abc << 1 << none;
    QTest::newRow("ListIndex -1 clears the current entry")
        << abc << 1 << none << ops({"index:-1"}) << abc << -1 << none;
    // The tick on "a" starts at 0; inserting x at 0 moves it to 1, and y at 2 lands after it, so
    // it stays at 1.
    QTest::newRow("ticks stay with their entries through inserts")
        << abc << -1 << QList<int>{0} << ops({"add:x:0", "add:y:2"})
        << QStringList{text("x"), text("a"), text("y"), text("b"), text("c")} << -1
        << QList<int>{1};
}

void TestReadyMade::listIndexRules()
{
    QFETCH(QStringList, start);
    QFETCH(int, startIndex);
    QFETCH(QList<int>, startTicked);
    QFETCH(QStringList, ops);
    QFETCH(QStringList, entries);
    QFETCH(int, listIndex);
    QFETCH(QList<int>, ticked);

    // Entries are added and ticked before the start index is set, because setSelected makes its
    // entry current and would otherwise override startIndex.
    CheckListModel model;
    for (const QString &s : start)
        model.AddItem(s);
    for (int t : startTicked)
        model.setSelected(t, true);
    model.setListIndex(startIndex);
    // Confirms the start state before any step, so a failure further down lies with the steps.
    QCOMPARE(model.ListIndex(), startIndex);

    for (const QString &op : ops)
        apply(model, op);
    QCOMPARE(entriesOf(model), entries);
    QCOMPARE(model.ListCount(), entries.size());
    QCOMPARE(model.ListIndex(), listIndex);
    QCOMPARE(tickedOf(model), ticked);
    // The view paints the current entry from the model: exactly one row says so.
    for (int i = 0; i < model.ListCount(); ++i)
        QCOMPARE(model.data(model.index(i), CheckListModel::CurrentRole).toBool(), i == listIndex);
}

void TestReadyMade::listOutOfRangeGivesEmptyText()
{
    CheckListModel model;
    model.AddItem(text("a"));
    QCOMPARE(model.List(0), text("a"));
    // Out-of-range reads give an empty string and false instead of failing.
    QCOMPARE(model.List(1), QString());
    QCOMPARE(model.List(-1), QString());
    QVERIFY(!model.Selected(5));
}

void TestReadyMade::clickMakesCurrentThenToggles()
{
    CheckListBox list;
    // The size leaves room below the three entries for the empty-area click at the end.
    list.resize(569, 153);
    for (const char *s : {"a", "b", "c"})
        list.AddItem(text(s));
    // Starting with no current entry makes the first click a change of current entry.
    list.setListIndex(-1);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy clicks(&list, &CheckListBox::Click);
    const QPoint second = list.visualRect(list.listModel()->index(1)).center();

    // The first left click on a non-current entry only makes it current; the second ticks it and
    // the middle button unticks it, and each of the three emits Click.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(list.ListIndex(), 1);
    QVERIFY(!list.Selected(1));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second);
    QVERIFY(list.Selected(1));
    QTest::mouseClick(list.viewport(), Qt::MiddleButton, {}, second);
    QVERIFY(!list.Selected(1));
    QCOMPARE(clicks.count(), 3);

    // A right click neither moves the current entry nor emits Click.
    QTest::mouseClick(list.viewport(), Qt::RightButton, {},
                      list.visualRect(list.listModel()->index(2)).center());
    QCOMPARE(list.ListIndex(), 1);
    QCOMPARE(clicks.count(), 3);
    // Below the last entry there is nothing to click.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      QPoint(20, list.viewport()->height() - 3));
    QCOMPARE(list.ListIndex(), 1);
    QCOMPARE(clicks.count(), 3);
}

void TestReadyMade::keyboardMovesAndToggles()
{
    CheckListBox list;
    for (const char *s : {"a", "b", "c"})
        list.AddItem(text(s));
    list.setListIndex(0);
    // Down moves one entry, Space ticks the current one, End and Home jump to the ends, and Down
    // on the last entry stays put; the list does not need to be shown for this.
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.ListIndex(), 1);
    QTest::keyClick(&list, Qt::Key_Space);
    QVERIFY(list.Selected(1));
    QTest::keyClick(&list, Qt::Key_End);
    QCOMPARE(list.ListIndex(), 2);
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.ListIndex(), 2);
    QTest::keyClick(&list, Qt::Key_Home);
    QCOMPARE(list.ListIndex(), 0);
}

void TestReadyMade::disabledListIgnoresChanges()
{
    QWidget window;
    auto *list = new CheckListBox(&window);
    list->AddItem(text("a"));
    list->AddItem(text("b"));
    list->setListIndex(1);
    list->setEnabled(false);
    // While the box is disabled, adding, inserting, removing and clearing all leave its two
    // entries and its current index as they were.
    list->AddItem(text("c"));
    list->AddItem(text("c"), 0);
    list->RemoveItem(0);
    list->Clear();
    QCOMPARE(list->ListCount(), 2);
    QCOMPARE(list->ListIndex(), 1);
    // Only the box's own setting counts: a disabled window does not freeze the list.
    list->setEnabled(true);
    // In Qt a disabled parent makes isEnabled() false, yet AddItem still works, so the check reads
    // the box's own setting.
    window.setEnabled(false);
    list->AddItem(text("c"));
    QCOMPARE(list->ListCount(), 3);
}

void TestReadyMade::tenThousandEntries()
{
    CheckListBox list;
    list.resize(569, 153);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Ten thousand entries on a shown list check that inserting at the top of a large list keeps
    // counts, texts and the current entry consistent.
    for (int i = 0; i < 10000; ++i)
        list.AddItem(QStringLiteral("http://www.youtube.com/watch?v=%1").arg(i));
    list.setListIndex(9999);
    list.setSelected(5000, true);
    // Inserting at 0 shifts the current entry from 5000 to 5001, together with its text.
    list.AddItem(text("newest"), 0);
    QCOMPARE(list.ListCount(), 10001);
    QCOMPARE(list.List(0), text("newest"));
    QCOMPARE(list.ListIndex(), 5001); // setSelected made 5000 current; it moved down
    QCOMPARE(list.List(list.ListIndex()), QStringLiteral("http://www.youtube.com/watch?v=5000"));
}

void TestReadyMade::imageButtonLeftReadsBackExactly_data()
{
    QTest::addColumn<int>("left");
    // Left positions in twips: one equal to the geometry's 8955, one other, and one that is not a
    // whole pixel, each of which must read back unchanged.
    QTest::newRow("chosen") << 8880;
    QTest::newRow("not chosen") << 8955;
    QTest::newRow("not a whole pixel") << 8890;
}

void TestReadyMade::imageButtonLeftReadsBackExactly()
{
    QFETCH(int, left);
    QWidget window;
    auto *button = new ImageButton(&window);
    button->setGeometry(twipsRect(8955, 765, 735, 300));
    // Left() returns the twips as set, even 8890, while x() holds their pixel conversion; y stays
    // at the top of 765 twips set by the geometry.
    button->setLeft(left);
    QCOMPARE(button->Left(), left);
    QCOMPARE(button->x(), twipsToPixels(left));
    QCOMPARE(button->y(), twipsToPixels(765));
    // Moved by other means, it reports where it is.
    button->move(600, button->y());
    QCOMPARE(button->Left(), 9000);
}

void TestReadyMade::imageButtonClicks_data()
{
    // Each row gives whether the button is enabled, the input sent, and how many Click signals
    // that input must produce.
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left click") << true << text("left") << 1;
    QTest::newRow("right click") << true << text("right") << 0;
    QTest::newRow("space on focused button") << true << text("space") << 1;
    // Holding Space sends auto-repeat presses that must still give a single Click; a right click,
    // or any input on a disabled button, gives none.
    QTest::newRow("space held") << true << text("space held") << 1;
    QTest::newRow("disabled left click") << false << text("left") << 0;
    QTest::newRow("disabled space") << false << text("space") << 0;
}

void TestReadyMade::imageButtonClicks()
{
    QFETCH(bool, enabled);
    QFETCH(QString, input);
    QFETCH(int, clicks);
    QWidget window;
    auto *button = new ImageButton(&window);
    button->setCaption(text("*.flv"));
    button->setToolTip(text("*.flv"));
    button->setGeometry(10, 10, 49, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window is shown and made active so the button can take keyboard focus, which the Space
    // rows need.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    // The enabled state is set only after focus is confirmed.
    button->setEnabled(enabled);
    QSignalSpy spy(button, &ImageButton::Click);

    if (input == u"left" || input == u"right") {
        QTest::mouseClick(button, input == u"left" ? Qt::LeftButton : Qt::RightButton);
    } else {
        QTest::keyPress(button, Qt::Key_Space);
        if (input == u"space held") {
            // Three auto-repeat release and press pairs, marked as repeats by the last constructor
            // argument, as a held key sends them between its first press and its final release.
            for (int i = 0; i < 3; ++i) {
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, text(" "),
                                  true);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, text(" "), true);
                QCoreApplication::sendEvent(button, &release);
                QCoreApplication::sendEvent(button, &press);
            }
        }
        QTest::keyRelease(button, Qt::Key_Space);
    }
    QCOMPARE(spy.count(), clicks);
}

QTEST_MAIN(TestReadyMade)
#include "tst_readymade.moc"
