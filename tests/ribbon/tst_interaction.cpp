/*
 * Drives the ribbon with synthetic mouse, tool-tip and paint events. Each test checks three
 * results: which looks the elements show, the host calls logged by FakeHost, and AppState. Most
 * tests describe a pointer path as short text lines; step() turns each line into a QTest mouse
 * call at an element's centre, and looks() reduces the element stack to a list of names. init()
 * builds a fresh, shown ProgramRibbon before each test, and cleanup() releases held buttons and
 * destroys it.
 */
#include "ribbonfixture.h"
#include "twips.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using Id = RibbonElementId;
using namespace Qt::StringLiterals;

namespace {

// Names the looks that differ from the plain state, e.g. "tab0=current",
// "tab2=hover", "top1=hover", "close=hover", "orb=on". A look shown only in part
// is named "partial", so that a half-drawn look fails every expectation.
QStringList looks(const RibbonStack &s)
{
    QStringList out;
    // Returns 1 if every id in the set is visible at index i, 0 if none is, and -1 if only some
    // are, e.g. two of the three tab pictures give -1.
    auto all = [&s](std::initializer_list<Id> ids, int i) {
        int shown = 0;
        for (Id id : ids)
            shown += s.isVisible(id, i) ? 1 : 0;
        return shown == 0 ? 0 : shown == int(ids.size()) ? 1 : -1;
    };
    // highestIndex bounds each loop, so every tab, category or top-bar index in the stack is
    // checked.
    for (int i = 0; i <= s.highestIndex(Id::TabMouse); ++i) {
        const int current = all({Id::Tab_left, Id::Tab_center, Id::Tab_right}, i);
        const int hover = all({Id::Tab_left_over, Id::Tab_center_over, Id::Tab_right_over}, i);
        // A current tab has a black caption, colour 0.
        const bool black = s.find(Id::Tab_caption, i)->color == 0;
        // Current pictures without a black caption, or a black caption without them, count as
        // partial.
        if (current < 0 || hover < 0 || (current == 1) != black)
            out << QStringLiteral("tab%1=partial").arg(i);
        else if (current == 1)
            out << QStringLiteral("tab%1=current").arg(i);
        // Hover is reported apart from the current look, so a current tab that also shows its
        // hover pictures yields two names.
        if (hover == 1)
            out << QStringLiteral("tab%1=hover").arg(i);
    }
    for (int i = 0; i <= s.highestIndex(Id::CatMouse); ++i) {
        const int lit = all({Id::Cat_Left_on, Id::Cat_Center_on, Id::Cat_Right_on}, i);
        if (lit != 0)
            out << QStringLiteral("cat%1=%2").arg(i).arg(lit == 1 ? u"lit"_s : u"partial"_s);
    }
    for (int i = 0; i <= s.highestIndex(Id::TBMouse); ++i) {
        if (s.isVisible(Id::RibbonTop_over, i))
            out << QStringLiteral("top%1=hover").arg(i);
    }
    if (s.isVisible(Id::Minon))
        out << u"min=hover"_s;
    if (s.isVisible(Id::Endon))
        out << u"close=hover"_s;
    if (s.isVisible(Id::ButtonRibbonover))
        out << u"orb=over"_s;
    if (s.isVisible(Id::ButtonRibbonon))
        out << u"orb=on"_s;
    return out;
}

// Counts the ribbon's paint events and keeps the area each one covered.
class PaintSpy final : public QObject {
public:
    int paints = 0;
    QRegion painted;

protected:
    // The spy only watches: returning false lets each paint event go on to the ribbon.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // painted grows with every paint event; the spy itself never clears it.
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

// The platform's order for a double click: press, release, double-click press,
// release. QTest's own double click sends the third event alone.
void doubleClick(QWidget *widget, Qt::MouseButton button, QPoint at)
{
    QTest::mouseClick(widget, button, {}, at);
    QTest::mouseDClick(widget, button, {}, at);
    // The final release, so no button stays held after the double click.
    QTest::mouseRelease(widget, button, {}, at);
}

// A receiver that deletes its victim from inside a signal. victim is a QPointer, so it turns null
// once the widget is gone, and strike on a null victim deletes nothing.
class Deleter final : public QObject {
    Q_OBJECT

public:
    QPointer<QWidget> victim;

public slots:
    void strike() { delete victim.data(); }
};

} // namespace

// Each test starts from init()'s ribbon: five tabs with the first one current, four top-bar
// buttons, and the categories "Formats" and "Help" tied to tab key "2".
class InteractionTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramRibbon> m_p;

    // Element places are in twips; pixelRect converts one to widget pixels, so the returned point
    // is where QTest must aim. The element must exist at that index.
    QPoint centreOf(Id id, int index) const
    {
        return RibbonStack::pixelRect(*m_p->elements().find(id, index)).center();
    }

    // Runs one step of a pointer path such as "move Tab 2", "click Top 0",
    // "press Orb right", "release Orb right", "dclick Orb", "move Outside".
    void step(const QString &line)
    {
        const QStringList words = line.split(u' ');
        const QString verb = words.value(0);
        const QString where = words.value(1);
        // When the index word is missing, toInt() gives 0, so "move Orb" aims at index 0.
        const int index = words.value(2).toInt();
        // The word "right" anywhere in the line selects the right button; otherwise the left
        // button is used.
        const Qt::MouseButton button =
            words.contains(u"right"_s) ? Qt::RightButton : Qt::LeftButton;
        // Each word names the element whose centre is the target: the mouse areas for tabs,
        // categories and top-bar cells, and the off pictures for the window buttons.
        static const QHash<QString, Id> areas{
            {u"Tab"_s, Id::TabMouse}, {u"Cat"_s, Id::CatMouse},
            {u"Top"_s, Id::TBMouse},  {u"Min"_s, Id::Minoff},
            {u"Close"_s, Id::Endoff}, {u"Orb"_s, Id::ButtonRibbon},
            {u"Title"_s, Id::Barra},  {u"EndCap"_s, Id::RibbonTopRight},
            {u"Panel"_s, Id::Barra2}, {u"TabCaption"_s, Id::Tab_caption}};
        if (where == u"Outside") {
            // (300, 300) on the 463-pixel-high holder lies below the 142-pixel-high ribbon.
            QTest::mouseMove(m_p->holder.get(), QPoint(300, 300));
            return;
        }
        // QVERIFY2 returns only from step(), so callers check QTest::currentTestFailed() to stop.
        QVERIFY2(areas.contains(where), qPrintable(line));
        QPoint at = centreOf(areas.value(where), index);
        // A fixed point in the background, in pixels, replaces the background's own centre.
        if (where == u"Panel")
            at = QPoint(400, 120);
        if (verb == u"move")
            QTest::mouseMove(m_p->ribbon, at);
        else if (verb == u"click")
            QTest::mouseClick(m_p->ribbon, button, {}, at);
        else if (verb == u"press")
            QTest::mousePress(m_p->ribbon, button, {}, at);
        else if (verb == u"release")
            QTest::mouseRelease(m_p->ribbon, button, {}, at);
        else if (verb == u"dclick")
            doubleClick(m_p->ribbon, button, at);
        else
            QFAIL(qPrintable(u"unknown step: "_s + line));
    }

private slots:
    void init()
    {
        m_p = std::make_unique<ProgramRibbon>();
        // Both categories belong to tab key "2", the second tab, so none of them shows while the
        // first tab is current.
        m_p->ribbon->AddCat(u"a"_s, u"2"_s, u"Formats"_s);
        m_p->ribbon->AddCat(u"b"_s, u"2"_s, u"Help"_s);
        m_p->holder->show();
        // Waits for the window to be exposed, so that mouse events reach a shown widget.
        QVERIFY(QTest::qWaitForWindowExposed(m_p->holder.get()));
    }
    void cleanup()
    {
        // A path may end with a button held; let go of it so the next test starts clean.
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
            // ribbon is null here after the deletion test has cleared it.
            if (m_p->ribbon && (QGuiApplication::mouseButtons() & b))
                QTest::mouseRelease(m_p->ribbon, b);
        }
        m_p.reset();
    }

    void pointerPaths_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("expectedLooks");
        QTest::addColumn<QStringList>("expectedCalls");
        // Sites are 1-based tab positions; at the start the first tab is current and the site is
        // 1.
        QTest::addColumn<int>("expectedSite");

        const QStringList none;
        const QString cur0 = u"tab0=current"_s;
        QTest::newRow("start") << none << QStringList{cur0} << none << 1;
        QTest::newRow("hover another tab")
            << QStringList{u"move Tab 1"_s} << QStringList{cur0, u"tab1=hover"_s} << none << 1;
        QTest::newRow("hover the current tab shows nothing")
            << QStringList{u"move Tab 0"_s} << QStringList{cur0} << none << 1;
        QTest::newRow("hover passes from tab to tab")
            << QStringList{u"move Tab 1"_s, u"move Tab 3"_s} << QStringList{cur0, u"tab3=hover"_s}
            << none << 1;
        // Moving onto the holder outside the ribbon keeps the hover. Moving over the title bar or
        // the background clears it.
        QTest::newRow("leaving the window keeps the hover")
            << QStringList{u"move Tab 2"_s, u"move Outside"_s} << QStringList{cur0, u"tab2=hover"_s}
            << none << 1;
        QTest::newRow("title bar clears hovers")
            << QStringList{u"move Tab 2"_s, u"move Title"_s} << QStringList{cur0} << none << 1;
        QTest::newRow("background clears hovers")
            << QStringList{u"move Top 1"_s, u"move Panel"_s} << QStringList{cur0} << none << 1;
        // The end cap handles no mouse events, so the hover from the tab stays.
        QTest::newRow("end cap takes no events") << QStringList{u"move Tab 2"_s, u"move EndCap"_s}
                                                 << QStringList{cur0, u"tab2=hover"_s} << none << 1;
        // Clicking the third tab passes its 1-based position, 3, to ApplySiteTab and makes that
        // tab current.
        QTest::newRow("third tab click")
            << QStringList{u"move Tab 2"_s, u"click Tab 2"_s} << QStringList{u"tab2=current"_s}
            << QStringList{u"ApplySiteTab(3)"_s} << 3;
        QTest::newRow("current tab after its click shows no hover")
            << QStringList{u"click Tab 2"_s, u"move Tab 2"_s, u"move Tab 0"_s}
            << QStringList{u"tab0=hover"_s, u"tab2=current"_s} << QStringList{u"ApplySiteTab(3)"_s}
            << 3;
        // Clicking the tab that is already current still calls the host each time.
        QTest::newRow("current tab clicked again")
            << QStringList{u"click Tab 0"_s, u"click Tab 0"_s} << QStringList{cur0}
            << QStringList{u"ApplySiteTab(1)"_s, u"ApplySiteTab(1)"_s} << 1;
        QTest::newRow("right click on a tab is no click")
            << QStringList{u"click Tab 3 right"_s} << QStringList{cur0} << none << 1;
        QTest::newRow("double click on a tab is one click")
            << QStringList{u"dclick Tab 4"_s} << QStringList{u"tab4=current"_s}
            << QStringList{u"ApplySiteTab(5)"_s} << 5;
        QTest::newRow("release off the pressed tab is no click")
            << QStringList{u"press Tab 1"_s, u"release Tab 3"_s} << QStringList{cur0} << none << 1;
        QTest::newRow("top-bar hover") << QStringList{u"move Tab 1"_s, u"move Top 1"_s}
                                       << QStringList{cur0, u"top1=hover"_s} << none << 1;
        // Expected order: the TopButtonClick signal reaches its receiver before the host's
        // RunTopBarCommand is called.
        QTest::newRow("top-bar click: event, then command, hover stays")
            << QStringList{u"move Top 2"_s, u"click Top 2"_s} << QStringList{cur0, u"top2=hover"_s}
            << QStringList{u"TopButtonClick(3,Feed Back)"_s, u"RunTopBarCommand(3)"_s} << 1;
        QTest::newRow("window buttons hover in turn")
            << QStringList{u"move Min"_s, u"move Close"_s} << QStringList{cur0, u"close=hover"_s}
            << none << 1;
        QTest::newRow("minimise") << QStringList{u"move Min"_s, u"click Min"_s} << QStringList{cur0}
                                  << QStringList{u"MinimiseWindow"_s} << 1;
        QTest::newRow("close") << QStringList{u"move Close"_s, u"click Close"_s}
                               << QStringList{cur0} << QStringList{u"CloseProgram"_s} << 1;
        // Without a prior move the close button shows no hover look, and the click is ignored.
        QTest::newRow("window button without its hover look takes no click")
            << QStringList{u"click Close"_s} << QStringList{cur0} << none << 1;
        QTest::newRow("ribbon button hover")
            << QStringList{u"move Orb"_s} << QStringList{cur0, u"orb=over"_s} << none << 1;
        // The forum opens on the press itself, with either mouse button, and the pressed picture
        // is already shown when the host is called.
        QTest::newRow("ribbon button opens the forum on press, any button")
            << QStringList{u"move Orb"_s, u"press Orb right"_s} << QStringList{cur0, u"orb=on"_s}
            << QStringList{u"OpenForumPage pressed"_s} << 1;
        QTest::newRow("ribbon button release restores")
            << QStringList{u"move Orb"_s, u"press Orb"_s, u"release Orb"_s}
            << QStringList{cur0, u"orb=over"_s} << QStringList{u"OpenForumPage pressed"_s} << 1;
        // The second press of the double click does not open the forum again.
        QTest::newRow("ribbon button double click opens once")
            << QStringList{u"dclick Orb"_s} << QStringList{cur0, u"orb=over"_s}
            << QStringList{u"OpenForumPage pressed"_s} << 1;
        // The left button is released over a tab rather than over the orb. The tab click is still
        // taken, and the orb keeps its pressed look.
        QTest::newRow("a lost release does not hold the next press")
            << QStringList{u"press Orb"_s, u"click Tab 2"_s}
            << QStringList{u"tab2=current"_s, u"orb=on"_s}
            << QStringList{u"OpenForumPage pressed"_s, u"ApplySiteTab(3)"_s} << 3;
        QTest::newRow("category hover after its tab")
            << QStringList{u"click Tab 1"_s, u"move Cat 1"_s}
            << QStringList{u"tab1=current"_s, u"cat1=lit"_s} << QStringList{u"ApplySiteTab(2)"_s}
            << 2;
        // The move over Cat 0 leaves no lasting look; only the clicked category stays lit.
        QTest::newRow("category click")
            << QStringList{u"click Tab 1"_s, u"move Cat 0"_s, u"click Cat 1"_s}
            << QStringList{u"tab1=current"_s, u"cat1=lit"_s}
            << QStringList{u"ApplySiteTab(2)"_s, u"RunCategoryCommand(2,2)"_s} << 2;
    }

    void pointerPaths()
    {
        QFETCH(QStringList, path);
        QFETCH(QStringList, expectedLooks);
        QFETCH(QStringList, expectedCalls);
        QFETCH(int, expectedSite);
        for (const QString &line : path) {
            step(line);
            // A failed check inside step() returns only from step(), so the loop has to stop by
            // itself.
            if (QTest::currentTestFailed())
                return;
        }
        // Looks, host calls and site are checked once, after the whole path, not after each step.
        QCOMPARE(looks(m_p->elements()), expectedLooks);
        QCOMPARE(m_p->host.calls, expectedCalls);
        QCOMPARE(m_p->state.SelectedSite, expectedSite);
    }

    void tabClickSetsCaptionsAndCategories()
    {
        const RibbonStack &s = m_p->elements();
        QVERIFY(!s.isVisible(Id::CatMouse)); // the categories belong to the second tab
        step(u"click Tab 2"_s);
        // Only the current tab's caption is black; all the others are white.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.find(Id::Tab_caption, i)->color, i == 2 ? 0x000000u : 0xFFFFFFu);
        // CurrentTab gives the tab's key, "3", for position 2.
        QCOMPARE(m_p->ribbon->CurrentTab(), u"3"_s);
        QVERIFY(!s.isVisible(Id::CatMouse));

        step(u"click Tab 1"_s);
        // The second tab has two categories, "Formats" and "Help", in the order they were added.
        QCOMPARE(s.count(Id::CatMouse), 2);
        QCOMPARE(s.find(Id::Cat_Caption, 1)->text, u"Help"_s);
        QVERIFY(s.isVisible(Id::CatMouse, 1));
        step(u"click Cat 1"_s);
        QCOMPARE(m_p->state.SelectedCategory, u"2"_s);

        step(u"click Tab 0"_s);
        QVERIFY(!s.isVisible(Id::CatMouse));
        // Leaving that tab hides the categories, and the count drops to 1, not 0.
        QCOMPARE(s.count(Id::CatMouse), 1);
        QCOMPARE(m_p->host.calls.last(), u"ApplySiteTab(1)"_s);
    }

    void siteComesFromThePositionNotTheKey()
    {
        // Built without the program's contents, so the only tabs are keyed "7" and "2".
        ProgramRibbon p(false);
        p.ribbon->AddTab(u"7"_s, u"Seven"_s);
        p.ribbon->AddTab(u"2"_s, u"Two"_s);
        p.ribbon->Refresh();
        // A preset site of 4 does not choose the current tab; the first tab stays current.
        p.state.SelectedSite = 4;
        p.holder->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.holder.get()));
        QCOMPARE(p.ribbon->CurrentTab(), u"7"_s);
        QTest::mouseClick(p.ribbon, Qt::LeftButton, {},
                          RibbonStack::pixelRect(*p.elements().find(Id::TabMouse, 0)).center());
        // Clicking the first tab stores site 1 and passes "1" to the host: the tab's position, not
        // its key "7".
        QCOMPARE(p.state.SelectedSite, 1);
        QCOMPARE(p.host.calls, QStringList{u"ApplySiteTab(1)"_s});
        QCOMPARE(p.ribbon->CurrentTab(), u"7"_s);
    }

    void topBarShowsItsCaptionAsToolTip()
    {
        for (int i = 0; i < 4; ++i) {
            QRect area;
            // place is in twips. toolTipAt takes a point in twips and reports the rectangle of the
            // cell under it, in twips, through its out-parameter.
            const QRect cell = m_p->elements().find(Id::TBMouse, i)->place;
            QCOMPARE(m_p->ribbon->model().toolTipAt(cell.center(), &area),
                     m_p->ribbon->TopCaptions()[std::size_t(i)]);
            QCOMPARE(area, cell);
        }
        // (5000, 100) twips lies in the title bar, which spans 2250 to 7995, so there is no tip
        // there. A null out-pointer is accepted.
        QCOMPARE(m_p->ribbon->model().toolTipAt(QPoint(5000, 100), nullptr), QString());

        const QPoint third = centreOf(Id::TBMouse, 2);
        // The help event uses widget pixels, unlike toolTipAt, which takes twips.
        QHelpEvent help(QEvent::ToolTip, third, m_p->ribbon->mapToGlobal(third));
        QCoreApplication::sendEvent(m_p->ribbon, &help);
        // QTRY polls, because the tip may show only after the event loop has run.
        QTRY_COMPARE(QToolTip::text(), u"Feed Back"_s);
        const QPoint title = centreOf(Id::Barra, 0);
        QHelpEvent none(QEvent::ToolTip, title, m_p->ribbon->mapToGlobal(title));
        QCoreApplication::sendEvent(m_p->ribbon, &none);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void ribbonIsATabStopButNoClickTakesTheFocus()
    {
        // The keyboard's Tab key can give the ribbon focus, but a mouse click cannot.
        QCOMPARE(m_p->ribbon->focusPolicy(), Qt::TabFocus);
        // Mouse tracking lets moves with no button held reach the ribbon, and the hover looks
        // depend on those moves.
        QVERIFY(m_p->ribbon->hasMouseTracking());
    }

    // A receiver of TopButtonClick that deletes the ribbon at once: the ribbon touches
    // nothing of itself afterwards and leaves the command out.
    void deletingTheRibbonInTheEventIsSafe()
    {
        Deleter deleter;
        deleter.victim = m_p->ribbon;
        // Connected after the host's slot, so the host logs the signal before the ribbon is
        // deleted.
        QObject::connect(m_p->ribbon, &ACPRibbon::TopButtonClick, &deleter, &Deleter::strike);
        step(u"click Top 0"_s);
        // The QPointer has turned null, so the ribbon really was deleted.
        QVERIFY(!deleter.victim);
        // Clears the fixture's plain pointer so that cleanup skips the button release on a deleted
        // widget.
        m_p->ribbon = nullptr;
        // RunTopBarCommand(1) is absent: the ribbon called no host method after it was deleted.
        QCOMPARE(m_p->host.calls, QStringList{u"TopButtonClick(1,Check Connection)"_s});
    }

    // Pointer moves that change no look cause no repaint; a change repaints only the
    // area of the elements that changed.
    void movesWithoutChangeDoNotRepaint_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("moves");
        // Moving between the current tab's mouse area and the caption over it changes no look.
        QTest::newRow("over the current tab")
            << QStringList{}
            << QStringList{u"move Tab 0"_s, u"move TabCaption 0"_s, u"move Tab 0"_s};
        QTest::newRow("within a lit tab")
            << QStringList{u"move Tab 1"_s} << QStringList{u"move Tab 1"_s, u"move TabCaption 1"_s};
        QTest::newRow("over the title bar, nothing lit")
            << QStringList{u"move Title"_s} << QStringList{u"move Title"_s, u"move Panel"_s};
        QTest::newRow("over a lit top-bar button")
            << QStringList{u"move Top 3"_s} << QStringList{u"move Top 3"_s, u"move Top 3"_s};
        // The end cap has no handler, so the hover left on tab 1 stays and nothing repaints.
        QTest::newRow("over pictures without handlers")
            << QStringList{u"move Tab 1"_s} << QStringList{u"move EndCap"_s};
    }

    void movesWithoutChangeDoNotRepaint()
    {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, moves);
        for (const QString &line : setup)
            step(line);
        PaintSpy spy;
        m_p->ribbon->installEventFilter(&spy);
        // Delivers the paints still pending from showing and from the setup steps. Zeroing paints
        // afterwards counts only the paints the moves cause.
        QCoreApplication::processEvents();
        spy.paints = 0;
        for (const QString &line : moves) {
            step(line);
            // Any paint caused by a move is delivered before the next step.
            QCoreApplication::processEvents();
        }
        QCOMPARE(spy.paints, 0);

        // The same spy sees a real change, and only where it happened.
        step(u"move Tab 4"_s);
        // QTRY waits, because the update arrives through the event loop.
        QTRY_VERIFY(spy.paints > 0);
        const RibbonStack &s = m_p->elements();
        // Allowed area: the tab that gains the hover, the other tabs and top-bar cells the setup
        // may have lit, and the title bar.
        QRegion allowed = RibbonStack::pixelRect(*s.find(Id::TabMouse, 4));
        for (int i = 0; i < 4; ++i) {
            allowed += RibbonStack::pixelRect(*s.find(Id::TabMouse, i));
            allowed += RibbonStack::pixelRect(*s.find(Id::TBMouse, i));
        }
        allowed += RibbonStack::pixelRect(*s.find(Id::Barra));
        // Passes if the bounding box of the painted area fits in the allowed region, or if nothing
        // painted lies outside that region.
        QVERIFY(allowed.contains(spy.painted.boundingRect()) || (spy.painted - allowed).isEmpty());
        // No painted area may touch the close button.
        QVERIFY(!spy.painted.intersects(RibbonStack::pixelRect(*s.find(Id::Endoff))));
    }
};

#include "tst_interaction.moc"

// Factory called by main.cpp; the caller takes ownership of the returned object.
QObject *makeInteractionTests()
{
    return new InteractionTest;
}
