// A web page's message boxes, the real ones: they offer to stop the page's messages, and
// they never hold the window, whose close button ends the program while one is up.
#include "../common/browserfake.h"
#include "../common/fakes.h"
#include "acpribbon.h"
#include "appstate.h"
#include "contentwindow.h"
#include "desktopseams.h"
#include "mainframe.h"
#include "mediasaver.h"
#include "ribbonelements.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Closes any page message still open after ten seconds, so that a box that does not
// close fails the test instead of hanging it.
struct Guard {
    // The timer's lambda holds a reference to boxes, so each test declares its Guard after its
    // WidgetMessageBoxes and the Guard is destroyed first; the timer as connection context drops
    // the slot along with the Guard.
    explicit Guard(WidgetMessageBoxes &boxes)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&boxes] { boxes.closePageMessages(); });
        timer.start(10000);
    }
    QTimer timer;
};

// Returns the first visible QMessageBox among the application's windows, or null when none is
// showing; a hidden box left over does not count.
QMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

class TestPageMessages final : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void closeButtonWorksWhileABoxIsUp();
};

void TestPageMessages::answers_data()
{
    QTest::addColumn<bool>("offerStop");
    QTest::addColumn<QString>("action"); // ok, tick and ok, escape, close all
    QTest::addColumn<bool>("stop");
    QTest::newRow("first message: OK") << false << u"ok"_s << false;
    QTest::newRow("later message: OK") << true << u"ok"_s << false;
    QTest::newRow("later message: ticked, then OK") << true << u"tick and ok"_s << true;
    QTest::newRow("later message: Escape") << true << u"escape"_s << false;
    QTest::newRow("the page goes away") << true << u"close all"_s << false;
}

void TestPageMessages::answers()
{
    QFETCH(bool, offerStop);
    QFETCH(QString, action);
    QFETCH(bool, stop);
    WidgetMessageBoxes boxes;
    QString text;
    QString title;
    QString checkText;
    bool modal = true;
    bool plain = false;
    // A zero-delay single shot only fires once an event loop runs, so this lambda acts while
    // showPageMessage is still waiting on its box; a failing QVERIFY in it records the failure and
    // leaves only the lambda.
    QTimer::singleShot(0, this, [&] {
        QMessageBox *box = openBox();
        QVERIFY(box);
        text = box->text();
        title = box->windowTitle();
        plain = box->textFormat() == Qt::PlainText;
        // Counts as modal if either the box itself is modal or any modal widget is active, so the
        // test below fails on both kinds of blocking.
        modal = box->isModal() || QApplication::activeModalWidget();
        if (box->checkBox())
            checkText = box->checkBox()->text();
        // checkBox() is only read in the row "later message: ticked, then OK", whose offerStop is
        // true, so the box there has a check box.
        if (action == u"tick and ok")
            box->checkBox()->setChecked(true);
        if (action == u"escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (action == u"close all")
            boxes.closePageMessages();
        else
            box->button(QMessageBox::Ok)->click();
    });
    Guard guard(boxes);
    // The result is whether the person asked to stop the page's messages: of the rows, only a
    // ticked box closed with OK gives true, while Escape and closePageMessages both give false.
    QCOMPARE(boxes.showPageMessage(u"<b>Alert</b> 2"_s, u"Message from webpage"_s, offerStop),
             stop);
    QCOMPARE(text, u"<b>Alert</b> 2"_s);
    // Plain text format is why the markup comes back unchanged as text instead of being shown in
    // bold.
    QVERIFY(plain);
    QCOMPARE(title, u"Message from webpage"_s);
    QVERIFY(!modal);
    QCOMPARE(checkText, offerStop ? u"Don't show more messages from this page"_s : QString());
    QVERIFY(!openBox());
}

void TestPageMessages::closeButtonWorksWhileABoxIsUp()
{
    AppState state;
    WidgetMessageBoxes boxes;
    FakeConnectivity connectivity;
    FakePump pump;
    FakeSettings settings;
    FakeClipboard clipboard;
    FakeExternalBrowser external;
    FakeSystemInfo system;
    FakeBrowser browser;
    QTemporaryDir dir;
    MediaSaver saver(dir.path());
    MainFrame frame(ShellServices{state, boxes, connectivity, pump, settings, clipboard, external,
                                  system, browser, saver});
    QVERIFY(frame.Load());
    QVERIFY(QTest::qWaitForWindowExposed(frame.frmInside()));
    // The parent is set only after the frame's content window is exposed, so the box opens over a
    // window that is on screen.
    boxes.setParentWindow(frame.frmInside());
    QSignalSpy ended(&frame, &MainFrame::ended);

    bool boxWasUp = false;
    // Fires during the page message's wait, so boxWasUp proves the close button was pressed while
    // the box was showing.
    QTimer::singleShot(0, this, [&] {
        boxWasUp = openBox() != nullptr;
        // The ribbon's close button, as the mouse reaches it: hover, then click.
        ACPRibbon *skin = frame.frmInside()->Skin;
        const QPoint centre =
            RibbonStack::pixelRect(*skin->elements().find(RibbonElementId::Endoff, 0)).center();
        QTest::mouseMove(skin, centre);
        QTest::mouseClick(skin, Qt::LeftButton, {}, centre);
    });
    Guard guard(boxes);
    // Its answer is ignored here; the call has to return once the frame ends, and after that no
    // box may remain open.
    boxes.showPageMessage(u"Alert 1"_s, u"Message from webpage"_s, false);
    QVERIFY(boxWasUp);
    QCOMPARE(ended.size(), 1);
    // The single ended emission must carry 0 as its first argument.
    QCOMPARE(ended.first().first().toInt(), 0);
    QVERIFY(!openBox());
    QVERIFY(!frame.frmInside()->isVisible());
}

QTEST_MAIN(TestPageMessages)
#include "tst_pagemessages.moc"
