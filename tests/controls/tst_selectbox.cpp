/*
 * Tests a check-box style control in two layers. The first layer checks single pixels in images
 * that the painter draws from a SelectBoxLook value. The second drives a live SelectBox whose
 * pointer and key state come from a FakeInput and whose waiting loop runs through a FakePump. init
 * builds a fresh window and box before every test and cleanup destroys them, so nothing carries
 * from one test to the next. Behaviour tests set fields on m_input and call PollPointer directly.
 * The pump's step callback receives a call number, which lets a test change input while the box is
 * waiting, for example releasing the button on the second call. Signals are recorded in order with
 * their arguments, which are in twips.
 */
#include "controltestkit.h"
#include "selectbox.h"
#include "selectboxpainter.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// All five colours differ, so the colour of a painted pixel tells which part drew it. Back doubles
// as the "no ink" colour that inkBounds ignores.
const QColor Back(200, 200, 200), Border(10, 20, 30), Fill(250, 250, 200), Mark(255, 0, 0),
    Text(0, 0, 0);

// Builds a look with the same 105x17 size as the live box in init. The caption is left unset, so
// pixel rows see only the box and the mark.
SelectBoxLook lookOf(int style, bool checked)
{
    SelectBoxLook look;
    look.size = QSize(105, 17);
    look.background = Back;
    look.foreColor = Text;
    look.boxStyle = style;
    look.boxBorderColor = Border;
    look.boxBackgroundColor = Fill;
    look.selectMarkColor = Mark;
    look.selectValue = checked;
    return look;
}

} // namespace

class TestSelectBox final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boxAndMarkPixels_data();
    void boxAndMarkPixels();
    void noBoxStyleDrawsNothingLeftOfTheCaption();
    void captionStartsAtTwentyAndWraps();
    void focusRectangleIsDotted();
    void systemColoursResolveAtEachRedraw();

    void clickAnywhereInsideToggles_data();
    void clickAnywhereInsideToggles();
    void releaseOutsideStillTogglesAndRaisesClick();
    void spaceTogglesWithoutClick();
    void spaceIgnoredWithoutFocus();
    void settingSelectValueRaisesNothing();
    void mouseMoveOnEveryTickInside();
    void tickDuringWaitDoesNotReenter();
    void boxDestroyedWhileWaitingIsSafe();
    void disabledBoxIgnoresPointer();
    void pollsOnlyWhileShown();
    void platformStateLatchesQuickTaps();

private:
    // FakeInput positions are screen coordinates, so box-local points must be mapped before they
    // are stored in m_input.pos.
    QPoint global(QPoint local) const { return m_box->mapToGlobal(local); }

    // m_window owns the box through Qt parenting. m_box does not own it and is cleared in cleanup
    // once the window is gone.
    std::unique_ptr<QWidget> m_window;
    SelectBox *m_box = nullptr;
    FakeInput m_input;
    FakePump m_pump;
};

void TestSelectBox::init()
{
    // Replaces the whole fake input and resets the pump, so a held button or a step callback left
    // by the previous test cannot leak into this one.
    m_input = FakeInput();
    m_pump.calls = 0;
    m_pump.step = nullptr;
    m_window = std::make_unique<QWidget>();
    // The window itself takes the focus, so the box starts without it. spaceIgnoredWithoutFocus
    // depends on this.
    m_window->setFocusPolicy(Qt::StrongFocus);
    m_window->resize(300, 100);
    m_box = new SelectBox(m_window.get());
    m_box->setGeometry(40, 30, 105, 17);
    m_box->setCaption(QStringLiteral("ClipBoard Watch"));
    m_box->setInputState(&m_input);
    m_box->setEventPump(&m_pump);
    // Puts the pointer outside the 105x17 box, so polls made during setup do not see it inside.
    m_input.pos = global(QPoint(200, 200)); // well away
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Focus tests need an active window: without one, setFocus and HasFocus would not change.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->setFocus();
}

void TestSelectBox::cleanup()
{
    // Destroying the window also deletes the box, so m_box is cleared so that it does not dangle.
    m_window.reset();
    m_box = nullptr;
}

void TestSelectBox::boxAndMarkPixels_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("expected");
    auto row = [](const char *name, int style, bool checked, QPoint p, QColor c) {
        QTest::newRow(name) << style << checked << p << c;
    };
    // Circle rows put its border at x 2 and 14 and at y 0, with background at x 1 and 15. The
    // checked mark reaches (15,1), outside the circle.
    row("circle centre", 0, false, {8, 6}, Fill);
    row("circle left edge", 0, false, {2, 6}, Border);
    row("circle right edge", 0, false, {14, 6}, Border);
    row("circle top edge", 0, false, {8, 0}, Border);
    row("left of circle", 0, false, {1, 6}, Back);
    row("right of circle", 0, false, {15, 6}, Back);
    row("circle mark short stroke", 0, true, {7, 7}, Mark);
    row("circle unchecked has no mark", 0, false, {7, 7}, Fill);
    row("circle mark overhangs upper right", 0, true, {15, 1}, Mark);
    // Square rows put its border at x 3..14 and y 1..12. Its mark ends at (16,0), above and right
    // of the square.
    row("square left edge", 1, false, {3, 6}, Border);
    row("square right edge", 1, false, {14, 6}, Border);
    row("square top edge", 1, false, {8, 1}, Border);
    row("square bottom edge", 1, false, {8, 12}, Border);
    row("square inside", 1, false, {10, 6}, Fill);
    row("left of square", 1, false, {2, 6}, Back);
    row("right of square", 1, false, {15, 6}, Back);
    row("above square", 1, false, {8, 0}, Back);
    row("below square", 1, false, {8, 13}, Back);
    row("square mark", 1, true, {6, 6}, Mark);
    row("square mark end", 1, true, {16, 0}, Mark);
    // Diamond rows put its points at (2,7), (9,0), (9,14) and (16,7), with the fill at (9,7).
    row("diamond centre", 2, false, {9, 7}, Fill);
    row("diamond left point", 2, false, {2, 7}, Border);
    row("diamond top point", 2, false, {9, 0}, Border);
    row("diamond bottom point", 2, false, {9, 14}, Border);
    row("diamond right point", 2, false, {16, 7}, Border);
    row("outside diamond", 2, false, {3, 2}, Back);
    row("left of diamond", 2, false, {0, 7}, Back);
    row("diamond mark short stroke", 2, true, {8, 8}, Mark);
    row("diamond mark long stroke", 2, true, {17, 1}, Mark);
    row("diamond unchecked", 2, false, {8, 8}, Fill);
    // Styles 3 and 9 draw neither box nor mark even when checked, so these pixels stay Back.
    row("style 3 no box", 3, true, {8, 6}, Back);
    row("style 3 no mark", 3, true, {7, 7}, Back);
    row("style 9 no box", 9, true, {2, 7}, Back);
}

void TestSelectBox::boxAndMarkPixels()
{
    QFETCH(int, style);
    QFETCH(bool, checked);
    QFETCH(QPoint, at);
    QFETCH(QColor, expected);
    const QImage image = paintSelectBox(lookOf(style, checked));
    QCOMPARE(pixelAt(image, at.x(), at.y()), expected);
}

// With no box drawn, the first caption ink must fall within 2 pixels right of
// SelectBoxCaptionLeft.
void TestSelectBox::noBoxStyleDrawsNothingLeftOfTheCaption()
{
    SelectBoxLook look = lookOf(3, true);
    look.caption = QStringLiteral("ClipBoard Watch");
    const QRect ink = inkBounds(paintSelectBox(look), Back);
    QVERIFY(!ink.isEmpty());
    QVERIFY2(ink.left() >= SelectBoxCaptionLeft && ink.left() <= SelectBoxCaptionLeft + 2,
             qPrintable(QString::number(ink.left())));
}

void TestSelectBox::captionStartsAtTwentyAndWraps()
{
    SelectBoxLook look = lookOf(0, true);
    look.size = QSize(105, 60);
    look.font.setPixelSize(11);
    look.caption = QStringLiteral("Watch the clipboard for copied video addresses");
    // The area starts 2 pixels left of the caption start, so ink that strays left is still found,
    // and it runs to x 104. For example, if SelectBoxCaptionLeft is 20, the area is x 18..104.
    const QRect captionArea(SelectBoxCaptionLeft - 2, 0, 105 - SelectBoxCaptionLeft + 2, 60);
    const QRect oneLine = inkBounds(paintSelectBox(look), Back, captionArea);
    // The caption is the same, so the only change from oneLine is wrapping.
    look.wordWrap = true;
    const QRect wrapped = inkBounds(paintSelectBox(look), Back, captionArea);
    QVERIFY(oneLine.left() >= SelectBoxCaptionLeft);
    QVERIFY(wrapped.left() >= SelectBoxCaptionLeft);
    // The wrapped ink must be more than twice as tall as one line, so the caption wraps onto at
    // least three lines.
    QVERIFY(wrapped.height() > 2 * oneLine.height());
    // The wrapped text must also stay inside the 105-pixel width.
    QVERIFY(wrapped.right() < 105);
}

void TestSelectBox::focusRectangleIsDotted()
{
    SelectBoxLook look = lookOf(3, false);
    look.caption = QStringLiteral("Hi");
    look.font.setPixelSize(11);
    look.hasFocus = true;
    const QImage focused = paintSelectBox(look);
    // 3780 dots per metre is about 96 dots per inch. The measurement on this probe should match
    // the size the caption gets when painted on an image.
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(3780);
    probe.setDotsPerMeterY(3780);
    const QSize text = QFontMetrics(look.font, &probe).size(Qt::TextShowMnemonic, look.caption);
    // The focus rectangle is expected to span x 18..right and y 0..bottom around the caption.
    const int right = text.width() + 21, bottom = text.height() - 1;
    // The rectangle is dotted where x + y is even. (18,0), (20,0) and (18,2) are dots and (19,0)
    // is a gap, while (17,0) lies outside the rectangle.
    QCOMPARE(pixelAt(focused, 18, 0), Text);
    QCOMPARE(pixelAt(focused, 19, 0), Back);
    QCOMPARE(pixelAt(focused, 20, 0), Text);
    QCOMPARE(pixelAt(focused, 18, 2), Text);
    QCOMPARE(pixelAt(focused, 17, 0), Back);
    // Subtracting (right + bottom) % 2 moves the probe onto a dot. For example, right 40 and
    // bottom 13 sum to 53, so the pixel checked is (40,12).
    QVERIFY(pixelAt(focused, right, bottom - (right + bottom) % 2) == Text);
    QCOMPARE(pixelAt(focused, right + 1, 2), Back);
    look.hasFocus = false;
    // Without focus, the rectangle's corner at x 18 stays background.
    QCOMPARE(pixelAt(paintSelectBox(look), 18, 0), Back);
}

void TestSelectBox::systemColoursResolveAtEachRedraw()
{
    const QPalette saved = QGuiApplication::palette();
    m_box->setBoxStyle(1);
    m_box->setSelectValue(true);
    // The mark colour is a system colour that the test expects to follow the palette's Base.
    // Changing Base and calling Redraw must recolour the mark pixel each time.
    m_box->setSelectMarkColor(oleSystem(COLOR_WINDOW));
    QPalette pal = saved;
    pal.setColor(QPalette::Base, QColor(1, 2, 3));
    QGuiApplication::setPalette(pal);
    m_box->Redraw();
    QCOMPARE(pixelAt(m_box->image(), 7, 7), QColor(1, 2, 3));
    pal.setColor(QPalette::Base, QColor(4, 5, 6));
    QGuiApplication::setPalette(pal);
    m_box->Redraw();
    QCOMPARE(pixelAt(m_box->image(), 7, 7), QColor(4, 5, 6));
    // The saved palette is restored so later tests paint with the usual colours.
    QGuiApplication::setPalette(saved);
}

void TestSelectBox::clickAnywhereInsideToggles_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("toggles");
    // Any point in 0..104 by 0..16 toggles the value, whether on the box or on the caption. Points
    // one pixel past either edge do not.
    QTest::newRow("on the box") << QPoint(8, 6) << true;
    QTest::newRow("on the caption") << QPoint(60, 8) << true;
    QTest::newRow("last pixel") << QPoint(104, 16) << true;
    QTest::newRow("just right of it") << QPoint(105, 8) << false;
    QTest::newRow("just above it") << QPoint(8, -1) << false;
}

void TestSelectBox::clickAnywhereInsideToggles()
{
    QFETCH(QPoint, at);
    QFETCH(bool, toggles);
    QStringList events;
    connect(m_box, &SelectBox::Click, this, [&] { events << QStringLiteral("Click"); });
    connect(m_box, &SelectBox::MouseDown, this, [&] { events << QStringLiteral("MouseDown"); });
    connect(m_box, &SelectBox::MouseMove, this, [&] { events << QStringLiteral("MouseMove"); });
    connect(m_box, &SelectBox::MouseUp, this, [&] { events << QStringLiteral("MouseUp"); });
    QSignalSpy downs(m_box, &SelectBox::MouseDown);
    m_input.pos = global(at);
    m_input.left = true;
    // The button is released on the second pump call, so the press is held across one wait.
    m_pump.step = [&](int call) {
        if (call == 2)
            m_input.left = false;
    };
    m_box->PollPointer();
    QCOMPARE(m_box->SelectValue(), toggles);
    if (toggles) {
        // Click is expected before MouseUp. The leading MouseMove comes from the poll seeing the
        // pointer inside.
        QCOMPARE(events, (QStringList{QStringLiteral("MouseMove"), QStringLiteral("MouseDown"),
                                      QStringLiteral("Click"), QStringLiteral("MouseUp")}));
        // Client position in twips, 15 to the pixel.
        QCOMPARE(downs.at(0), (QList<QVariant>{float(at.x() * 15), float(at.y() * 15)}));
        // Clicking the box gives it the focus.
        QVERIFY(m_box->HasFocus());
        // Two pump calls: the box keeps pumping until the release is seen.
        QCOMPARE(m_pump.calls, 2);
    } else {
        QCOMPARE(events, QStringList());
    }
}

void TestSelectBox::releaseOutsideStillTogglesAndRaisesClick()
{
    QSignalSpy clicks(m_box, &SelectBox::Click);
    QSignalSpy ups(m_box, &SelectBox::MouseUp);
    m_input.pos = global(QPoint(10, 5));
    m_input.left = true;
    // Every pump call moves the pointer far outside the box, and the button is released only on
    // the third call.
    m_pump.step = [&](int call) {
        m_input.pos = global(QPoint(400, 300)); // dragged away while held
        if (call == 3)
            m_input.left = false;
    };
    m_box->PollPointer();
    QVERIFY(m_box->SelectValue());
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(ups.count(), 1);
    // MouseUp reports the press position (10,5), which at 15 twips to the pixel is 150 and 75.
    QCOMPARE(ups.at(0), (QList<QVariant>{150.0f, 75.0f})); // where the press was seen
}

void TestSelectBox::spaceTogglesWithoutClick()
{
    m_box->setFocus();
    QTRY_VERIFY(m_box->HasFocus());
    QSignalSpy clicks(m_box, &SelectBox::Click);
    QSignalSpy downs(m_box, &SelectBox::MouseDown);
    QSignalSpy ups(m_box, &SelectBox::MouseUp);
    m_input.space = true;
    m_pump.step = [&](int call) {
        // While space is still held, the value must not have changed yet.
        QVERIFY(!m_box->SelectValue()); // toggles on release only
        if (call == 2)
            m_input.space = false;
    };
    m_box->PollPointer();
    QVERIFY(m_box->SelectValue());
    // A keyboard toggle raises no Click, MouseDown or MouseUp.
    QCOMPARE(clicks.count() + downs.count() + ups.count(), 0);
}

void TestSelectBox::spaceIgnoredWithoutFocus()
{
    QVERIFY(!m_box->HasFocus());
    m_input.space = true;
    m_box->PollPointer();
    QVERIFY(!m_box->SelectValue());
    // Zero pump calls shows that the box never started waiting for a space release.
    QCOMPARE(m_pump.calls, 0);
}

void TestSelectBox::settingSelectValueRaisesNothing()
{
    m_box->setBoxStyle(2);
    QSignalSpy clicks(m_box, &SelectBox::Click);
    QSignalSpy downs(m_box, &SelectBox::MouseDown);
    QSignalSpy moves(m_box, &SelectBox::MouseMove);
    QSignalSpy ups(m_box, &SelectBox::MouseUp);
    // Diamond style puts (8,8) on the mark's short stroke.
    const QColor before = pixelAt(m_box->image(), 8, 8);
    m_box->setSelectValue(true);
    // Setting the value repaints at once, without any Redraw call. The mark pixel turns red here
    // while init never set a mark colour.
    QCOMPARE(pixelAt(m_box->image(), 8, 8), QColor(255, 0, 0));
    QVERIFY(before != QColor(255, 0, 0));
    // A change made in code must raise none of the four events.
    QCOMPARE(clicks.count() + downs.count() + moves.count() + ups.count(), 0);
}

void TestSelectBox::mouseMoveOnEveryTickInside()
{
    QSignalSpy moves(m_box, &SelectBox::MouseMove);
    m_input.pos = global(QPoint(30, 4));
    // The pointer rests at (30,4) and each poll raises a MouseMove even without movement. The
    // third move reports 450 and 60 twips.
    for (int i = 0; i < 3; ++i)
        m_box->PollPointer();
    QCOMPARE(moves.count(), 3);
    QCOMPARE(moves.at(2), (QList<QVariant>{450.0f, 60.0f}));
    QVERIFY(!m_box->SelectValue());
}

void TestSelectBox::tickDuringWaitDoesNotReenter()
{
    QSignalSpy downs(m_box, &SelectBox::MouseDown);
    QSignalSpy moves(m_box, &SelectBox::MouseMove);
    m_input.pos = global(QPoint(10, 5));
    m_input.left = true;
    m_pump.step = [&](int call) {
        // A nested PollPointer during the wait must add no MouseDown or MouseMove. This is why the
        // counts below are 1.
        m_box->PollPointer(); // the timer falling due while the button is held
        if (call == 3)
            m_input.left = false;
    };
    m_box->PollPointer();
    QCOMPARE(downs.count(), 1);
    QCOMPARE(moves.count(), 1);
    QVERIFY(m_box->SelectValue());
    // And the guard is lifted afterwards.
    m_box->PollPointer();
    QCOMPARE(moves.count(), 2);
}

void TestSelectBox::boxDestroyedWhileWaitingIsSafe()
{
    QPointer<SelectBox> box = m_box;
    m_input.pos = global(QPoint(10, 5));
    m_input.left = true;
    // The box is deleted from inside its own wait. PollPointer must return without touching it,
    // and QPointer confirms the deletion.
    m_pump.step = [&](int) { delete m_box; };
    box->PollPointer();
    QVERIFY(box.isNull());
    // m_box is cleared so that nothing uses the deleted box later.
    m_box = nullptr;
}

void TestSelectBox::disabledBoxIgnoresPointer()
{
    // A disabled box must neither toggle nor raise MouseMove, even with the left button held
    // inside it.
    m_box->setEnabled(false);
    QSignalSpy moves(m_box, &SelectBox::MouseMove);
    m_input.pos = global(QPoint(10, 5));
    m_input.left = true;
    m_box->PollPointer();
    QVERIFY(!m_box->SelectValue());
    QCOMPARE(moves.count(), 0);
}

void TestSelectBox::pollsOnlyWhileShown()
{
    // The box from init is shown, so its poll timer runs.
    QVERIFY(m_box->pollTimerActive());
    SelectBox neverShown(m_window.get()); // as the hidden "Auto Downloader" box
    neverShown.setAttribute(Qt::WA_DontShowOnScreen);
    QVERIFY(!neverShown.pollTimerActive());

    // The real timer polls on its own while the pointer rests inside.
    QSignalSpy moves(m_box, &SelectBox::MouseMove);
    m_input.pos = global(QPoint(30, 4));
    // This waits for the real timer, not a direct call, to raise at least two moves within 2
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(moves.count() >= 2, 2000);

    m_box->hide();
    // Hiding the box stops its poll timer.
    QVERIFY(!m_box->pollTimerActive());
}

void TestSelectBox::platformStateLatchesQuickTaps()
{
    // QtInputState reads the box's real Qt input rather than a fake.
    QtInputState state(m_box);
    QVERIFY(!state.leftButtonDown());
    // A click that was over before the next poll still counts, once.
    QTest::mouseClick(m_box, Qt::LeftButton, {}, QPoint(5, 5));
    // The first read reports the latched click and the second read finds it cleared.
    QVERIFY(state.leftButtonDown());
    QVERIFY(!state.leftButtonDown());

    m_box->setFocus();
    QTRY_VERIFY(m_box->HasFocus());
    QTest::keyClick(m_box, Qt::Key_Space);
    QVERIFY(state.spaceDown());
    QVERIFY(!state.spaceDown());
    // A held space bar whose release goes elsewhere is not held forever.
    QTest::keyPress(m_box, Qt::Key_Space);
    QVERIFY(state.spaceDown());
    // A held space reads true on every call, unlike a completed tap.
    QVERIFY(state.spaceDown());
    m_window->setFocus();
    QTRY_VERIFY(!m_box->HasFocus());
    // When the box loses focus, the held space is no longer reported.
    QVERIFY(!state.spaceDown());
}

QTEST_MAIN(TestSelectBox)
#include "tst_selectbox.moc"
