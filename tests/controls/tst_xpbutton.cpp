/*
 * Tests an XP-style push button in three parts. The first checks the painter: exact pixels for the
 * normal, pressed, focus, hover and disabled looks at several sizes, the caption's colour,
 * position, wrapping and access-key underline, and the shape that removes the four corner pixels.
 * The second checks the live DMSXpButton's mouse, keyboard, hover and access-key behaviour.
 * Painter tests build an XpButtonLook with lookOf and read pixels from paintXpButton's image.
 * Widget tests send Qt events to a button that init places in a fresh window for each test. Hover
 * detection reads a FakeInput whose under field names the widget under the pointer. EventLog and
 * QSignalSpy capture the order and arguments of signals.
 */
#include "accesskey.h"
#include "controltestkit.h"
#include "dmsxpbutton.h"
#include "xpbuttonpainter.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Background differs from every colour the painter is expected to draw, so pixels that read
// Background show where nothing was painted.
const QColor Background(1, 2, 3);

// Each Look value picks which state flag lookOf sets. Normal sets none of them, and Disabled
// clears enabled.
enum class Look { Normal, Pressed, Focus, Hover, Disabled };

// At most one of pressed, focused and hovered is set. Caption, fonts and caption colours keep
// their defaults.
XpButtonLook lookOf(Look kind, QSize size)
{
    XpButtonLook look;
    look.size = size;
    look.background = Background;
    look.enabled = kind != Look::Disabled;
    look.pressed = kind == Look::Pressed;
    look.focused = kind == Look::Focus;
    look.hovered = kind == Look::Hover;
    return look;
}

// Records the order of the button's events.
struct EventLog {
    QStringList events;
    // Each connection uses the button as its context, so the connections end when the button is
    // destroyed.
    explicit EventLog(DMSXpButton *b)
    {
        QObject::connect(b, &DMSXpButton::Click, b, [this] { events << QStringLiteral("Click"); });
        QObject::connect(b, &DMSXpButton::MouseDown, b,
                         [this] { events << QStringLiteral("MouseDown"); });
        QObject::connect(b, &DMSXpButton::MouseUp, b,
                         [this] { events << QStringLiteral("MouseUp"); });
        QObject::connect(b, &DMSXpButton::MouseMove, b,
                         [this] { events << QStringLiteral("MouseMove"); });
        QObject::connect(b, &DMSXpButton::MouseOver, b,
                         [this] { events << QStringLiteral("MouseOver"); });
        QObject::connect(b, &DMSXpButton::MouseOut, b,
                         [this] { events << QStringLiteral("MouseOut"); });
    }
};

// Row 3 separates the released face from the pressed face, and widget tests use it to tell which
// look is showing.
const QColor NormalRow3(255, 255, 253);
const QColor PressedRow3(239, 238, 231);

// Sends the move straight to the widget, so the held buttons are exactly those given, whatever the
// platform's real state. The button field is NoButton because a move is caused by no button.
void sendMove(QWidget *w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

void sendKey(QWidget *w, QEvent::Type type, int key, bool autoRepeat = false)
{
    // Space and Return also carry their text, so code that reads the event text sees the key too.
    const QString text = key == Qt::Key_Space    ? QStringLiteral(" ")
                         : key == Qt::Key_Return ? QStringLiteral("\r")
                                                 : QString();
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

class TestXpButton final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void paintsEachLookPixelByPixel_data();
    void paintsEachLookPixelByPixel();
    void shapeCutsTheFourCorners();
    void tinyButtonsStayInsideTheirImage_data();
    void tinyButtonsStayInsideTheirImage();
    void captionColourFollowsState_data();
    void captionColourFollowsState();
    void captionIsCentredAndWrapped();
    void ampersandUnderlinesInsteadOfDrawing();

    void leftClickRaisesDownUpClickWithReleasedLookShown();
    void rightPressKeepsReleasedLookAndGivesNoClick();
    void disabledButtonIgnoresPresses();
    void doubleClickRaisesOneClick();
    void keyboardClicksOnReleaseOnly_data();
    void keyboardClicksOnReleaseOnly();
    void arrowKeysMoveFocus();
    void pointerMovesPassTheLatchTwiceAfterMouseOver();
    void hoverTimerRunsOnlyWhileHovered();
    void leftDragOntoButtonShowsPressedLook();
    void focusRingAndPressedLookOnFocus();
    void accessKeyFromCaption_data();
    void accessKeyFromCaption();
    void altAccessKeyClicks();
    void windowShapeIsApplied();

private:
    std::unique_ptr<QWidget> m_window;
    DMSXpButton *m_button = nullptr;
    FakeInput m_input;
};

void TestXpButton::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(200, 100);
    // The window, not the button, holds the focus until a test moves it.
    m_window->setFocusPolicy(Qt::StrongFocus);
    // The button keeps the same 65x17 size used by the painter tests, so pixel positions carry
    // over.
    m_button = new DMSXpButton(m_window.get());
    m_button->setGeometry(10, 10, 65, 17);
    m_button->setInputState(&m_input);
    // This assignment replaces the contents of m_input, whose address the button already holds, so
    // that pointer stays valid.
    m_input = FakeInput();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->setFocus();
    // QTRY waits because the focus can settle after the window becomes active.
    QTRY_VERIFY(!m_button->HasFocus());
}

void TestXpButton::cleanup()
{
    m_window.reset();
    m_button = nullptr;
}

void TestXpButton::paintsEachLookPixelByPixel_data()
{
    QTest::addColumn<Look>("look");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("expected");

    // The standard button size: W is 65 and H is 17.
    const QSize s(65, 17);
    // frame is the one-pixel border. beside marks the pixels next to each cut corner. inside marks
    // the inner diagonal corner pixels.
    const QColor frame(0, 60, 116), beside(122, 149, 168), inside(37, 87, 131);
    auto row = [](const char *name, Look l, QSize size, QPoint p, QColor c) {
        QTest::newRow(name) << l << size << p << c;
    };
    // Normal face: background on rows 1-2, gradient on 3-12, fixed rows 13-15.
    row("normal row 1 background", Look::Normal, s, {10, 1}, Background);
    row("normal row 2 background", Look::Normal, s, {10, 2}, Background);
    row("normal row 3", Look::Normal, s, {10, 3}, NormalRow3);
    row("normal row 7", Look::Normal, s, {30, 7}, QColor(251, 251, 249));
    row("normal row 12", Look::Normal, s, {10, 12}, QColor(246, 246, 244));
    row("normal row 13 fixed", Look::Normal, s, {10, 13}, QColor(236, 235, 230));
    row("normal row 14 fixed", Look::Normal, s, {10, 14}, QColor(226, 223, 214));
    row("normal row 15 fixed", Look::Normal, s, {10, 15}, QColor(214, 208, 197));
    row("normal face reaches x = W-2", Look::Normal, s, {63, 5}, QColor(253, 253, 251));
    // At 40 pixels tall, the normal gradient stops stepping at row 27. Row 26 is still 232 grey,
    // while rows 27 and 33 are both 231.
    row("normal settles from row 27", Look::Normal, QSize(65, 40), {10, 27}, QColor(231, 231, 229));
    row("normal row 26 still stepping", Look::Normal, QSize(65, 40), {10, 26},
        QColor(232, 232, 230));
    row("normal settled further down", Look::Normal, QSize(65, 40), {10, 33},
        QColor(231, 231, 229));
    // Border of every enabled look.
    row("frame top", Look::Normal, s, {10, 0}, frame);
    row("frame bottom", Look::Normal, s, {10, 16}, frame);
    row("frame left", Look::Normal, s, {0, 8}, frame);
    row("frame right", Look::Normal, s, {64, 8}, frame);
    row("beside top-left (0,1)", Look::Normal, s, {0, 1}, beside);
    row("beside top-left (1,0)", Look::Normal, s, {1, 0}, beside);
    row("beside top-right (W-2,0)", Look::Normal, s, {63, 0}, beside);
    row("beside top-right (W-1,1)", Look::Normal, s, {64, 1}, beside);
    row("beside bottom-left (0,H-2)", Look::Normal, s, {0, 15}, beside);
    row("beside bottom-left (1,H-1)", Look::Normal, s, {1, 16}, beside);
    row("beside bottom-right (W-1,H-2)", Look::Normal, s, {64, 15}, beside);
    row("beside bottom-right (W-2,H-1)", Look::Normal, s, {63, 16}, beside);
    // The four inner corners are checked across different enabled looks, so that colour must be
    // the same in all of them.
    row("inside top-left", Look::Pressed, s, {1, 1}, inside);
    row("inside top-right", Look::Focus, s, {63, 1}, inside);
    row("inside bottom-left", Look::Hover, s, {1, 15}, inside);
    row("inside bottom-right", Look::Normal, s, {63, 15}, inside);
    // Pressed: bands centred on rows 3, 7, 11, 15, fixed rows painted over them.
    row("pressed band row 3", Look::Pressed, s, {10, 3}, PressedRow3);
    row("pressed band row 7", Look::Pressed, s, {10, 7}, QColor(238, 237, 230));
    row("pressed band row 11", Look::Pressed, s, {10, 11}, QColor(237, 236, 229));
    // In the 17-pixel button, row 13 is expected to show the colour of the band centred on row 15.
    row("pressed band 15 shows on row 13", Look::Pressed, s, {10, 13}, QColor(236, 235, 228));
    row("pressed row 1 fixed", Look::Pressed, s, {10, 1}, QColor(209, 204, 192));
    row("pressed row 2 fixed", Look::Pressed, s, {10, 2}, QColor(220, 216, 207));
    row("pressed row 14 fixed", Look::Pressed, s, {10, 14}, QColor(234, 233, 227));
    row("pressed row 15 fixed", Look::Pressed, s, {10, 15}, QColor(242, 241, 238));
    // In a 70-pixel button, bands every 4 rows from row 3 put the 14th band on row 55 (3 + 4*13)
    // and the 15th on row 59. From the 15th band on, the colour stays at 225.
    row("pressed settles from 15th band", Look::Pressed, QSize(65, 70), {10, 59},
        QColor(225, 224, 217));
    row("pressed 14th band", Look::Pressed, QSize(65, 70), {10, 55}, QColor(226, 225, 218));
    // Focus ring.
    row("focus row 14", Look::Focus, s, {10, 14}, QColor(142, 178, 235));
    row("focus row 14 at x = W-3", Look::Focus, s, {62, 14}, QColor(142, 178, 235));
    row("focus row 1", Look::Focus, s, {10, 1}, QColor(206, 231, 251));
    row("focus row 2", Look::Focus, s, {10, 2}, QColor(188, 212, 246));
    row("focus side col 1 row 3", Look::Focus, s, {1, 3}, QColor(186, 211, 246));
    row("focus side col 2 row 3", Look::Focus, s, {2, 3}, QColor(186, 211, 246));
    row("focus side col W-2 row 3", Look::Focus, s, {63, 3}, QColor(186, 211, 246));
    row("focus side col W-3 row 3", Look::Focus, s, {62, 3}, QColor(186, 211, 246));
    row("focus side row 13", Look::Focus, s, {1, 13}, QColor(146, 181, 236));
    row("focus leaves the face inside", Look::Focus, s, {3, 5}, QColor(253, 253, 251));
    row("focus corner (2,H-2)", Look::Focus, s, {2, 15}, QColor(77, 125, 193));
    row("focus bottom row", Look::Focus, s, {10, 15}, QColor(97, 125, 229));
    row("focus corner (W-3,H-2)", Look::Focus, s, {62, 15}, QColor(77, 125, 193));
    // At 40 pixels tall, the focus side colour stops changing from row 22.
    row("focus sides settle from row 22", Look::Focus, QSize(65, 40), {1, 22},
        QColor(110, 154, 227));
    row("focus side row 21", Look::Focus, QSize(65, 40), {1, 21}, QColor(114, 157, 228));
    // Hover ring.
    row("hover row 14", Look::Hover, s, {10, 14}, QColor(243, 174, 49));
    row("hover row 14 at x = W-2", Look::Hover, s, {63, 14}, QColor(243, 174, 49));
    row("hover row 1", Look::Hover, s, {10, 1}, QColor(255, 240, 207));
    row("hover row 2", Look::Hover, s, {10, 2}, QColor(253, 216, 137));
    row("hover outer side row 2", Look::Hover, s, {1, 2}, QColor(254, 223, 154));
    row("hover outer side row 3", Look::Hover, s, {63, 3}, QColor(253, 220, 147));
    row("hover inner side row 3", Look::Hover, s, {2, 3}, QColor(252, 210, 121));
    row("hover inner side row 12", Look::Hover, s, {62, 12}, QColor(243, 174, 49));
    row("hover outer side row 14", Look::Hover, s, {1, 14}, QColor(242, 187, 70));
    row("hover bottom row", Look::Hover, s, {10, 15}, QColor(229, 151, 0));
    // At 40 pixels tall, the hover outer side settles from row 18.
    row("hover outer settles from row 18", Look::Hover, QSize(65, 40), {1, 18},
        QColor(238, 175, 42));
    row("hover outer row 17", Look::Hover, QSize(65, 40), {1, 17}, QColor(239, 178, 49));
    // Disabled.
    row("disabled face", Look::Disabled, s, {10, 5}, QColor(245, 244, 234));
    row("disabled row 1 has no ring", Look::Disabled, s, {10, 1}, QColor(245, 244, 234));
    row("disabled frame", Look::Disabled, s, {10, 0}, QColor(201, 199, 186));
    row("disabled near corner (0,1)", Look::Disabled, s, {0, 1}, QColor(216, 213, 199));
    row("disabled near corner (1,1)", Look::Disabled, s, {1, 1}, QColor(216, 213, 199));
    row("disabled near corner (W-2,H-1)", Look::Disabled, s, {63, 16}, QColor(216, 213, 199));
    row("disabled further (1,2)", Look::Disabled, s, {1, 2}, QColor(234, 233, 222));
    row("disabled further (W-3,H-2)", Look::Disabled, s, {62, 15}, QColor(234, 233, 222));
}

void TestXpButton::paintsEachLookPixelByPixel()
{
    QFETCH(Look, look);
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    QFETCH(QColor, expected);
    const QImage image = paintXpButton(lookOf(look, size));
    // The image always has exactly the requested size.
    QCOMPARE(image.size(), size);
    QCOMPARE(pixelAt(image, at.x(), at.y()), expected);
}

void TestXpButton::shapeCutsTheFourCorners()
{
    const QRegion shape = xpButtonShape(QSize(65, 17));
    // The four corner pixels are outside the shape, while their neighbours, an interior point and
    // nothing past the right edge belong to it.
    for (const QPoint corner : {QPoint(0, 0), QPoint(64, 0), QPoint(0, 16), QPoint(64, 16)})
        QVERIFY2(!shape.contains(corner),
                 qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    for (const QPoint kept :
         {QPoint(1, 0), QPoint(0, 1), QPoint(63, 16), QPoint(64, 15), QPoint(30, 8)})
        QVERIFY(shape.contains(kept));
    QVERIFY(!shape.contains(QPoint(65, 8)));
    qint64 area = 0;
    for (const QRect &r : shape)
        area += qint64(r.width()) * r.height();
    // The region's rectangles do not overlap, so their areas add up to the covered area: 65*17 - 4
    // = 1101 pixels.
    QCOMPARE(area, 65 * 17 - 4);
}

void TestXpButton::tinyButtonsStayInsideTheirImage_data()
{
    QTest::addColumn<QSize>("size");
    // The sizes are too small for the normal row layout, including buttons 1 to 3 pixels wide or
    // high.
    for (const QSize s : {QSize(65, 5), QSize(65, 1), QSize(65, 2), QSize(65, 3), QSize(65, 4),
                          QSize(65, 6), QSize(1, 17), QSize(2, 2), QSize(3, 3)})
        QTest::addRow("%dx%d", s.width(), s.height()) << s;
}

void TestXpButton::tinyButtonsStayInsideTheirImage()
{
    QFETCH(QSize, size);
    // Any warning while painting fails the row, so painting outside the image cannot pass unseen.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    for (Look kind : {Look::Normal, Look::Pressed, Look::Focus, Look::Hover, Look::Disabled}) {
        XpButtonLook look = lookOf(kind, size);
        look.caption = QStringLiteral("Download");
        const QImage image = paintXpButton(look);
        QCOMPARE(image.size(), size);
    }
    // At 5 rows high, the three fixed bottom rows move up to rows 1-3 and row 4 is the frame.
    if (size == QSize(65, 5)) {
        // Rows 1-3 are the fixed rows; the frame still surrounds them.
        const QImage image = paintXpButton(lookOf(Look::Normal, size));
        QCOMPARE(pixelAt(image, 10, 1), QColor(236, 235, 230));
        QCOMPARE(pixelAt(image, 10, 2), QColor(226, 223, 214));
        QCOMPARE(pixelAt(image, 10, 3), QColor(214, 208, 197));
        QCOMPARE(pixelAt(image, 10, 4), QColor(0, 60, 116));
    }
}

void TestXpButton::captionColourFollowsState_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<QColor>("absent");
    // When disabled, the caption is always this grey, whatever the hover state.
    const QColor fore(200, 0, 0), hover(0, 0, 200), grey(161, 161, 146);
    QTest::newRow("normal") << true << false << fore << hover;
    QTest::newRow("hovered") << true << true << hover << fore;
    QTest::newRow("disabled") << false << false << grey << fore;
    QTest::newRow("disabled ignores hover") << false << true << grey << hover;
}

void TestXpButton::captionColourFollowsState()
{
    QFETCH(bool, enabled);
    QFETCH(bool, hovered);
    QFETCH(QColor, expected);
    QFETCH(QColor, absent);
    // A 40-pixel-tall look with a 24-pixel bold caption gives enough caption pixels for the count
    // of more than 10.
    XpButtonLook look = lookOf(enabled ? Look::Normal : Look::Disabled, QSize(65, 40));
    look.hovered = hovered;
    look.caption = QStringLiteral("WM");
    look.font.setPixelSize(24);
    look.font.setBold(true);
    look.foreColor = QColor(200, 0, 0);
    look.foreHover = QColor(0, 0, 200);
    const QImage image = paintXpButton(look);
    QVERIFY(countColour(image, expected) > 10);
    // The colour of the other state must not appear at all, so only one caption colour is used.
    QCOMPARE(countColour(image, absent), 0);
}

void TestXpButton::captionIsCentredAndWrapped()
{
    // The disabled face is a single flat colour, so inkBounds finds only the caption. The inside
    // rectangle leaves out the 2-pixel border area.
    XpButtonLook look = lookOf(Look::Disabled, QSize(60, 60));
    look.font.setPixelSize(12);
    const QColor face(245, 244, 234);
    const QRect inside(2, 2, 56, 56);

    look.caption = QStringLiteral("Go");
    const QRect single = inkBounds(paintXpButton(look), face, inside);
    QVERIFY(!single.isEmpty());
    // In a 60-pixel image, a centred caption has left + right near 59. The check allows 2 pixels
    // of slack horizontally and 4 vertically.
    QVERIFY(qAbs((single.left() + single.right()) - 59) <= 2);
    QVERIFY(qAbs((single.top() + single.bottom()) - 59) <= 4);

    look.caption = QStringLiteral("Go Go Go Go Go");
    const QRect wrapped = inkBounds(paintXpButton(look), face, inside);
    // Wrapping must give more than twice the height of one line, so the caption spreads over at
    // least three lines.
    QVERIFY(wrapped.height() > 2 * single.height());
    QVERIFY(qAbs((wrapped.top() + wrapped.bottom()) - 59) <= 4);
}

void TestXpButton::ampersandUnderlinesInsteadOfDrawing()
{
    XpButtonLook look = lookOf(Look::Disabled, QSize(80, 30));
    look.font.setPixelSize(14);
    const QColor face(245, 244, 234);
    const QRect inside(2, 2, 76, 26);
    look.caption = QStringLiteral("Go");
    const QRect plain = inkBounds(paintXpButton(look), face, inside);
    look.caption = QStringLiteral("&Go");
    const QRect marked = inkBounds(paintXpButton(look), face, inside);
    // The ampersand takes no width, and the underline below G makes the ink reach lower.
    QVERIFY(qAbs(marked.width() - plain.width()) <= 1); // no "&" drawn
    QVERIFY(marked.bottom() > plain.bottom());          // but an underline
}

void TestXpButton::leftClickRaisesDownUpClickWithReleasedLookShown()
{
    EventLog log(m_button);
    QColor shownAtLastPaint;
    // PaintWatch records the row 3 pixel at every paint. It returns false, so the paint still
    // runs.
    struct PaintWatch : QObject {
        DMSXpButton *button;
        QColor *seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                *seen = pixelAt(button->image(), 10, 3);
            return false;
        }
    } watch;
    watch.button = m_button;
    watch.seen = &shownAtLastPaint;
    m_button->installEventFilter(&watch);

    QColor imageAtClick, screenAtClick;
    // The Click handler captures both the current image and the last painted pixel. Both must show
    // the released look, so the button is redrawn released before Click is raised.
    connect(m_button, &DMSXpButton::Click, this, [&] {
        imageAtClick = pixelAt(m_button->image(), 10, 3);
        screenAtClick = shownAtLastPaint;
    });

    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(20, 8));
    QCOMPARE(pixelAt(m_button->image(), 10, 3), PressedRow3);
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(20, 8));

    // A left click raises MouseDown, MouseUp and Click in that order.
    QCOMPARE(log.events, (QStringList{QStringLiteral("MouseDown"), QStringLiteral("MouseUp"),
                                      QStringLiteral("Click")}));
    QCOMPARE(imageAtClick, NormalRow3);
    QCOMPARE(screenAtClick, NormalRow3);
    // LastButton is 1 after a left press.
    QCOMPARE(m_button->LastButton(), 1);
}

void TestXpButton::rightPressKeepsReleasedLookAndGivesNoClick()
{
    QSignalSpy clicks(m_button, &DMSXpButton::Click);
    QSignalSpy downs(m_button, &DMSXpButton::MouseDown);
    QTest::mousePress(m_button, Qt::RightButton, {}, QPoint(20, 8));
    // LastButton is 2 after a right press, and the face stays in the released look.
    QCOMPARE(m_button->LastButton(), 2);
    QCOMPARE(pixelAt(m_button->image(), 10, 3), NormalRow3);
    QTest::mouseRelease(m_button, Qt::RightButton, {}, QPoint(20, 8));
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(downs.count(), 1);
    // MouseDown still fires, and its first argument is the button number, 2.
    QCOMPARE(downs.at(0).at(0).toInt(), 2);
}

void TestXpButton::disabledButtonIgnoresPresses()
{
    m_button->setEnabled(false);
    QCOMPARE(pixelAt(m_button->image(), 10, 5), QColor(245, 244, 234));
    EventLog log(m_button);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(20, 8));
    // A disabled button raises nothing and leaves LastButton at 0.
    QCOMPARE(log.events, QStringList());
    QCOMPARE(m_button->LastButton(), 0);
    // Redraw must not bring back an enabled look while the button is disabled.
    m_button->Redraw(1);
    QCOMPARE(pixelAt(m_button->image(), 10, 5), QColor(245, 244, 234));
    // A disabled parent greys the button without changing its own setting.
    m_button->setEnabled(true);
    m_window->setEnabled(false);
    // Enabled() reports the button's own setting, while the painting follows the parent's disabled
    // state.
    QVERIFY(m_button->Enabled());
    QCOMPARE(pixelAt(m_button->image(), 10, 5), QColor(245, 244, 234));
}

void TestXpButton::doubleClickRaisesOneClick()
{
    EventLog log(m_button);
    QSignalSpy downs(m_button, &DMSXpButton::MouseDown);
    // As widgets get a double click: the second press comes only as the double click.
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(20, 8));
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(20, 8));
    QTest::mouseDClick(m_button, Qt::LeftButton, {}, QPoint(20, 8));
    // The double click shows the pressed look like a press does.
    QCOMPARE(pixelAt(m_button->image(), 10, 3), PressedRow3);
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(20, 8));
    // The two releases give two MouseUp signals, but only the first click raises Click.
    QCOMPARE(log.events.count(QStringLiteral("Click")), 1);
    QCOMPARE(log.events.count(QStringLiteral("MouseUp")), 2);
    QCOMPARE(downs.count(), 2);
    // The second press is reported at 0, 0 as a left press.
    QCOMPARE(downs.at(1), (QList<QVariant>{1, 0, 0.0f, 0.0f}));
}

void TestXpButton::keyboardClicksOnReleaseOnly_data()
{
    // Each entry is a key: positive to press it, negative to release it.
    QTest::addColumn<QList<int>>("keys"); // +key press, -key release, key + 0x1000000 autorepeat
    QTest::addColumn<int>("clicks");
    constexpr int Space = Qt::Key_Space, Enter = Qt::Key_Return;
    QTest::newRow("space press and release") << QList<int>{Space, -Space} << 1;
    QTest::newRow("space held: repeats, one click on release")
        << QList<int>{Space, Space, Space, Space, -Space} << 1;
    QTest::newRow("space pressed, no release yet") << QList<int>{Space, Space} << 0;
    QTest::newRow("enter press and release") << QList<int>{Enter, -Enter} << 1;
    // A release that does not match the key pressed gives no click, and a different key pressed in
    // between cancels it.
    QTest::newRow("enter down, space up") << QList<int>{Enter, -Space} << 0;
    QTest::newRow("space down, enter down, space up") << QList<int>{Space, Enter, -Space} << 0;
    QTest::newRow("other key between") << QList<int>{Space, int(Qt::Key_A), -Space} << 0;
    QTest::newRow("two taps") << QList<int>{Space, -Space, Space, -Space} << 2;
}

void TestXpButton::keyboardClicksOnReleaseOnly()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, clicks);
    QSignalSpy spy(m_button, &DMSXpButton::Click);
    QSignalSpy ups(m_button, &DMSXpButton::KeyUp);
    bool held = false;
    int releases = 0;
    // A space pressed while already held becomes an auto-repeat release and press pair. For
    // example, {Space, Space, Space, Space, -Space} sends three such pairs and one real release,
    // which gives one click and one KeyUp. Auto-repeat releases therefore raise no KeyUp.
    for (int k : keys) {
        if (k > 0) {
            // A held key repeats as release+press pairs marked auto-repeat, as X11 sends them.
            if (held && k == Qt::Key_Space)
                sendKey(m_button, QEvent::KeyRelease, k, true);
            sendKey(m_button, QEvent::KeyPress, k, held && k == Qt::Key_Space);
            held = held || k == Qt::Key_Space;
        } else {
            sendKey(m_button, QEvent::KeyRelease, -k);
            if (-k == Qt::Key_Space)
                held = false;
            ++releases;
        }
    }
    QCOMPARE(spy.count(), clicks);
    QCOMPARE(ups.count(), releases);
    if (clicks > 0)
        QCOMPARE(m_button->LastButton(), 1);
}

void TestXpButton::arrowKeysMoveFocus()
{
    auto *before = new DMSXpButton(m_window.get());
    auto *after = new DMSXpButton(m_window.get());
    // The tab order is before, the button, then after, so the focus can move to a neighbour either
    // way.
    QWidget::setTabOrder(before, m_button);
    QWidget::setTabOrder(m_button, after);
    before->show();
    after->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    struct Row {
        int key;
        DMSXpButton *expected;
        int code;
    };
    // Right and Left both move the focus to the next button, and Up and Down to the previous one.
    // Each key is still reported through KeyDown and LastKeyCode with the code in its row.
    for (const Row &r : {Row{Qt::Key_Right, after, 39}, Row{Qt::Key_Left, after, 37},
                         Row{Qt::Key_Up, before, 38}, Row{Qt::Key_Down, before, 40}}) {
        m_button->setFocus();
        QTRY_VERIFY(m_button->HasFocus());
        QSignalSpy downs(m_button, &DMSXpButton::KeyDown);
        sendKey(m_button, QEvent::KeyPress, r.key);
        QCOMPARE(QApplication::focusWidget(), r.expected);
        QCOMPARE(downs.count(), 1);
        QCOMPARE(downs.at(0).at(0).toInt(), r.code);
        QCOMPARE(m_button->LastKeyCode(), r.code);
    }
}

void TestXpButton::pointerMovesPassTheLatchTwiceAfterMouseOver()
{
    EventLog log(m_button);
    m_input.under = m_button;
    // Five moves give MouseOver and then only two MouseMove. The latch holds at 1 and blocks the
    // rest.
    for (int i = 0; i < 5; ++i)
        sendMove(m_button, QPoint(10 + i, 8));
    QCOMPARE(log.events, (QStringList{QStringLiteral("MouseOver"), QStringLiteral("MouseMove"),
                                      QStringLiteral("MouseMove")}));
    QVERIFY(m_button->IsHovered());
    QCOMPARE(m_button->MoveLatch(), 1);
    // While hovered, row 14 shows the hover ring colour.
    QCOMPARE(pixelAt(m_button->image(), 10, 14), QColor(243, 174, 49));

    // The pointer leaves; the timer finds out and clears the latch.
    log.events.clear();
    m_input.under = nullptr;
    // The tick calls the timer's work directly, with the fake reporting nothing under the pointer.
    m_button->HoverTimerTick();
    QCOMPARE(log.events, QStringList{QStringLiteral("MouseOut")});
    QVERIFY(!m_button->IsHovered());
    QCOMPARE(m_button->MoveLatch(), 0);
    // Row 14 goes back to the normal look's fixed colour.
    QCOMPARE(pixelAt(m_button->image(), 10, 14), QColor(226, 223, 214));

    // Coming back starts over.
    log.events.clear();
    m_input.under = m_button;
    for (int i = 0; i < 3; ++i)
        sendMove(m_button, QPoint(10 + i, 8));
    // After MouseOut the latch is clear, so the same three events come again.
    QCOMPARE(log.events, (QStringList{QStringLiteral("MouseOver"), QStringLiteral("MouseMove"),
                                      QStringLiteral("MouseMove")}));
}

void TestXpButton::hoverTimerRunsOnlyWhileHovered()
{
    QVERIFY(!m_button->hoverTimerActive());
    m_input.under = m_button;
    sendMove(m_button, QPoint(10, 8));
    // The first hover move starts the hover timer.
    QVERIFY(m_button->hoverTimerActive());
    // A window laid over the button counts as the pointer leaving.
    QWidget overlay(m_window.get());
    // The overlay is a different widget, so the tick treats the pointer as gone.
    m_input.under = &overlay;
    m_button->HoverTimerTick();
    QVERIFY(!m_button->hoverTimerActive());
    // Still over: the tick changes nothing.
    m_input.under = m_button;
    sendMove(m_button, QPoint(11, 8));
    QSignalSpy outs(m_button, &DMSXpButton::MouseOut);
    m_button->HoverTimerTick();
    QCOMPARE(outs.count(), 0);
    QVERIFY(m_button->hoverTimerActive());
    // With the platform's pointer, far away, the timer ends the hover by itself.
    QCursor::setPos(m_window->mapToGlobal(QPoint(190, 90)));
    // With no fake, the button reads the real pointer, which is set outside its 65x17 area. The
    // running timer must then raise MouseOut within one second.
    m_button->setInputState(nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(outs.count(), 1, 1000);
}

void TestXpButton::leftDragOntoButtonShowsPressedLook()
{
    m_button->setForeHover(oleRgb(0, 0, 200));
    m_button->setCaption(QStringLiteral("WWW"));
    QFont big = m_button->font();
    big.setPixelSize(14);
    big.setBold(true);
    m_button->setFont(big);
    // A left click first, so LastButton is 1 before the drag.
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(20, 8)); // LastButton 1
    m_input.under = m_button;
    QSignalSpy overs(m_button, &DMSXpButton::MouseOver);
    QSignalSpy moves(m_button, &DMSXpButton::MouseMove);
    // A move that arrives with the left button held shows the pressed look and the hover caption
    // colour. It raises no MouseOver and sets no hover state, and MouseMove reports button 1.
    sendMove(m_button, QPoint(10, 8), Qt::LeftButton);
    QCOMPARE(pixelAt(m_button->image(), 62, 3), PressedRow3);
    QVERIFY(countColour(m_button->image(), QColor(0, 0, 200)) > 0);
    QVERIFY(!m_button->IsHovered());
    QCOMPARE(overs.count(), 0);
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.at(0).at(0).toInt(), 1);
}

void TestXpButton::focusRingAndPressedLookOnFocus()
{
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_button->setFocus();
    QTRY_VERIFY(m_button->HasFocus());
    // With the focus, row 14 shows the focus ring colour.
    QCOMPARE(pixelAt(m_button->image(), 10, 14), QColor(142, 178, 235));
    // After a left click the next focus shows the focus ring, not the pressed look: the
    // button is not being pressed.
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(20, 8));
    m_window->setFocus();
    QTRY_VERIFY(!m_button->HasFocus());
    m_button->setFocus();
    QTRY_VERIFY(m_button->HasFocus());
    // After a click and a refocus, row 3 is still the released face and the ring shows again.
    QCOMPARE(pixelAt(m_button->image(), 10, 3), NormalRow3);
    QCOMPARE(pixelAt(m_button->image(), 10, 14), QColor(142, 178, 235));
}

void TestXpButton::accessKeyFromCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QChar>("key");
    // Rows expect the letter after a single ampersand, in lower case. A doubled ampersand counts
    // as a literal, and a trailing single ampersand gives no key. The expectations for "A && &B"
    // and "A && B && &C" differ.
    QTest::newRow("Get &Video") << QStringLiteral("Get &Video") << QChar(u'v');
    QTest::newRow("A && B") << QStringLiteral("A && B") << QChar();
    QTest::newRow("A && &B") << QStringLiteral("A && &B") << QChar(u'b');
    QTest::newRow("A&") << QStringLiteral("A&") << QChar();
    QTest::newRow("no ampersand") << QStringLiteral("Download") << QChar();
    QTest::newRow("one character") << QStringLiteral("&") << QChar();
    QTest::newRow("&& at the end") << QStringLiteral("AB&&") << QChar();
    QTest::newRow("mark after two escapes") << QStringLiteral("A && B && &C") << QChar();
    QTest::newRow("escaped then escaped") << QStringLiteral("A && &&B") << QChar();
    QTest::newRow("escaped then last") << QStringLiteral("A && &") << QChar();
    QTest::newRow("first character") << QStringLiteral("&Search") << QChar(u's');
}

void TestXpButton::accessKeyFromCaption()
{
    QFETCH(QString, caption);
    QFETCH(QChar, key);
    // The free function and the button's AccessKey must agree for every caption.
    QCOMPARE(accessKeyOf(caption), key);
    m_button->setCaption(caption);
    QCOMPARE(m_button->AccessKey(), key);
}

void TestXpButton::altAccessKeyClicks()
{
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_button->setCaption(QStringLiteral("Get &Video"));
    QSignalSpy clicks(m_button, &DMSXpButton::Click);
    // Alt plus the access key clicks the button as a left click.
    QTest::keyClick(m_window.get(), Qt::Key_V, Qt::AltModifier);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(m_button->LastButton(), 1);
    m_button->setEnabled(false);
    // A disabled button ignores its access key.
    QTest::keyClick(m_window.get(), Qt::Key_V, Qt::AltModifier);
    QCOMPARE(clicks.count(), 1);
    // A new caption drops the old key.
    m_button->setEnabled(true);
    // The new caption replaces V with S as the access key.
    m_button->setCaption(QStringLiteral("&Search"));
    QTest::keyClick(m_window.get(), Qt::Key_V, Qt::AltModifier);
    QCOMPARE(clicks.count(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_S, Qt::AltModifier);
    QCOMPARE(clicks.count(), 2);
}

void TestXpButton::windowShapeIsApplied()
{
    QCOMPARE(m_button->mask(), xpButtonShape(QSize(65, 17)));
    m_button->resize(113, 5);
    // After a resize, both the mask and the painted image follow the new size.
    QCOMPARE(m_button->mask(), xpButtonShape(QSize(113, 5)));
    QCOMPARE(m_button->image().size(), QSize(113, 5));
}

QTEST_MAIN(TestXpButton)
#include "tst_xpbutton.moc"
