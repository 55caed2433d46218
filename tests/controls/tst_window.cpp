#include "dmsxpbutton.h"
#include "selectbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

// The controls in a real X window, with the platform's own pointer.
class TestControlsWindow final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hoverFollowsTheRealPointer();
    void quickClickOnCheckBoxIsSeenByThePoll();
    void checkBoxPollSleepsWhileNothingCanReachIt();
    void heldPressTogglesOnReleaseOutside();
    void leftDragFromElsewhereShowsThePressedLook();

private:
    QWidget m_window;
    DMSXpButton *m_button = nullptr;
    SelectBox *m_box = nullptr;
};

void TestControlsWindow::initTestCase()
{
    m_window.setGeometry(100, 100, 300, 120);
    m_button = new DMSXpButton(&m_window);
    m_button->setGeometry(20, 20, 65, 17);
    m_button->setCaption(QStringLiteral("Download"));
    m_box = new SelectBox(&m_window);
    m_box->setGeometry(20, 60, 105, 17);
    m_box->setCaption(QStringLiteral("ClipBoard Watch"));
    QCursor::setPos(900, 900);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    m_window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
}

void TestControlsWindow::hoverFollowsTheRealPointer()
{
    QSignalSpy overs(m_button, &DMSXpButton::MouseOver);
    QSignalSpy outs(m_button, &DMSXpButton::MouseOut);
    QCursor::setPos(m_button->mapToGlobal(QPoint(30, 8)));
    QTRY_COMPARE(overs.count(), 1);
    QVERIFY(m_button->IsPointerOver());
    QVERIFY(m_button->hoverTimerActive());
    QCOMPARE(QColor(m_button->image().pixel(10, 14)), QColor(243, 174, 49));

    // A cut corner is not the button.
    QCursor::setPos(m_button->mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY(!m_button->IsPointerOver());

    QCursor::setPos(900, 900);
    QTRY_COMPARE(outs.count(), 1);
    QVERIFY(!m_button->hoverTimerActive());
    QVERIFY(!m_button->IsHovered());
}

void TestControlsWindow::quickClickOnCheckBoxIsSeenByThePoll()
{
    QSignalSpy clicks(m_box, &SelectBox::Click);
    QCursor::setPos(m_box->mapToGlobal(QPoint(50, 8)));
    QTRY_VERIFY(QRect(m_box->mapToGlobal(QPoint(0, 0)), m_box->size()).contains(QCursor::pos()));
    // Press and release come long before the next poll.
    QTest::mouseClick(m_box, Qt::LeftButton, {}, QPoint(50, 8));
    QTRY_COMPARE(clicks.count(), 1);
    QVERIFY(m_box->SelectValue());
    QVERIFY(m_box->HasFocus());
}

void TestControlsWindow::checkBoxPollSleepsWhileNothingCanReachIt()
{
    m_window.setFocus();
    QCursor::setPos(900, 900);
    QTRY_VERIFY(m_box->pollSleeping());
    QVERIFY(m_box->pollTimerActive());

    // The pointer coming onto the box wakes the poll; resting there, it changes nothing,
    // and the poll sleeps again until the pointer moves on the box.
    QSignalSpy moves(m_box, &SelectBox::MouseMove);
    QCursor::setPos(m_box->mapToGlobal(QPoint(50, 8)));
    QTRY_VERIFY(moves.count() >= 1);
    QTRY_VERIFY(m_box->pollSleeping());
    moves.clear();
    QCursor::setPos(m_box->mapToGlobal(QPoint(60, 8)));
    QTRY_VERIFY(moves.count() >= 1);

    QCursor::setPos(900, 900);
    QTRY_VERIFY(m_box->pollSleeping());
    // A press anywhere in the program wakes it too: it may be dragged onto the box.
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!m_box->pollSleeping());
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(m_box->pollSleeping());

    // Holding the focus alone keeps nothing awake; the space bar wakes it and toggles.
    m_box->setFocus();
    QTRY_VERIFY(m_box->HasFocus());
    QVERIFY(m_box->pollSleeping());
    const bool before = m_box->SelectValue();
    // The poll waits for the release inside its tick, so the release is queued first.
    QTimer::singleShot(150, m_box, [this] { QTest::keyRelease(m_box, Qt::Key_Space); });
    QTest::keyPress(m_box, Qt::Key_Space);
    QVERIFY(!m_box->pollSleeping());
    QTRY_COMPARE(m_box->SelectValue(), !before);
    QTRY_VERIFY(m_box->pollSleeping());
}

void TestControlsWindow::heldPressTogglesOnReleaseOutside()
{
    // Through the window system, so the program's own button state follows.
    QWindow *window = m_window.windowHandle();
    const QPoint onBox = m_box->mapTo(&m_window, QPoint(50, 8));
    const QPoint away = m_box->mapTo(&m_window, QPoint(200, 40));
    const bool before = m_box->SelectValue();
    QElapsedTimer clock;
    clock.start();
    qint64 releasedAt = -1, clickedAt = -1, downAt = -1;
    bool valueAtMouseDown = !before;
    connect(m_box, &SelectBox::MouseDown, this, [&] {
        downAt = clock.elapsed();
        valueAtMouseDown = m_box->SelectValue();
    });
    connect(m_box, &SelectBox::Click, this, [&] { clickedAt = clock.elapsed(); });
    QTimer::singleShot(300, this, [&] {
        releasedAt = clock.elapsed();
        QCursor::setPos(window->mapToGlobal(away));
        QTest::mouseRelease(window, Qt::LeftButton, {}, away);
    });
    QCursor::setPos(window->mapToGlobal(onBox));
    QTest::mousePress(window, Qt::LeftButton, {}, onBox);
    QTRY_VERIFY(clickedAt >= 0);
    QCOMPARE(valueAtMouseDown, before);
    QVERIFY(downAt >= 0 && downAt < releasedAt); // seen while held
    QVERIFY(clickedAt >= releasedAt);            // toggled on the release
    QCOMPARE(m_box->SelectValue(), !before);
}

void TestControlsWindow::leftDragFromElsewhereShowsThePressedLook()
{
    // Through the X server itself: a press elsewhere grabs the pointer for the window
    // pressed, so its moves never reach the button as its own.
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        QSKIP("xdotool is not installed");
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(20, 8)); // the left button last
    m_window.setFocus();
    QTRY_VERIFY(!m_button->HasFocus());
    const auto xdo = [&xdotool](const QStringList &args) {
        return QProcess::execute(xdotool, args) == 0;
    };
    const QPoint away = m_window.mapToGlobal(QPoint(200, 100));
    const QPoint onButton = m_button->mapToGlobal(QPoint(30, 8));
    QVERIFY(
        xdo({u"mousemove"_s, u"--sync"_s, QString::number(away.x()), QString::number(away.y())}));
    QVERIFY(xdo({u"mousedown"_s, u"1"_s}));
    QTRY_VERIFY(QGuiApplication::mouseButtons() & Qt::LeftButton);
    QVERIFY(xdo({u"mousemove"_s, u"--sync"_s, QString::number(onButton.x()),
                 QString::number(onButton.y())}));
    QTRY_COMPARE(QColor(m_button->image().pixel(10, 3)), QColor(239, 238, 231));
    // Off the button with the button still held: the released look again.
    QVERIFY(
        xdo({u"mousemove"_s, u"--sync"_s, QString::number(away.x()), QString::number(away.y())}));
    QTRY_COMPARE(QColor(m_button->image().pixel(10, 3)), QColor(255, 255, 253));
    QVERIFY(xdo({u"mouseup"_s, u"1"_s}));
    QTRY_VERIFY(!(QGuiApplication::mouseButtons() & Qt::LeftButton));
}

QTEST_MAIN(TestControlsWindow)
#include "tst_window.moc"
