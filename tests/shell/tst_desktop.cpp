// The windows as desktop programs are expected to behave: their own colours under any
// system palette, the keyboard, assistive technology, addresses handed over or dropped,
// a close from the desktop, notifications and the engine's proxy switches.
#include "../../src/app/engineproxy.h"
#include "../common/shellworld.h"
#include "acpribbon.h"
#include "checklistbox.h"
#include "contentwindow.h"
#include "desktopnotifications.h"
#include "desktopseams.h"
#include "dmsxpbutton.h"
#include "download.h"
#include "downloadstrip.h"
#include "downloadswindow.h"
#include "fixtureserver.h"
#include "imagebutton.h"
#include "saver.h"
#include "selectbox.h"
#include "singleinstance.h"
#include "windows.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

QImage shot(QWidget *w)
{
    // Converted to RGB32 so that two grabs compare pixel by pixel whatever format each grab came
    // in.
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A palette as dark desktops have it: light text on dark grounds.
QPalette darkPalette()
{
    // The same colours go into the active, inactive and disabled groups, so a widget drawing from
    // the palette in any state would change.
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, QColor(0x2A, 0x2E, 0x32));
        p.setColor(group, QPalette::WindowText, QColor(0xFC, 0xFC, 0xFC));
        p.setColor(group, QPalette::Base, QColor(0x1B, 0x1E, 0x20));
        p.setColor(group, QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
        p.setColor(group, QPalette::Text, QColor(0xFC, 0xFC, 0xFC));
        p.setColor(group, QPalette::Button, QColor(0x31, 0x36, 0x3B));
        p.setColor(group, QPalette::ButtonText, QColor(0xFC, 0xFC, 0xFC));
        p.setColor(group, QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
        p.setColor(group, QPalette::HighlightedText, QColor(0xFC, 0xFC, 0xFC));
        p.setColor(group, QPalette::Light, QColor(0x40, 0x46, 0x4C));
        p.setColor(group, QPalette::Midlight, QColor(0x36, 0x3B, 0x40));
        p.setColor(group, QPalette::Mid, QColor(0x1E, 0x21, 0x24));
        p.setColor(group, QPalette::Dark, QColor(0x14, 0x16, 0x18));
        p.setColor(group, QPalette::Shadow, QColor(0x00, 0x00, 0x00));
        p.setColor(group, QPalette::PlaceholderText, QColor(0xA1, 0xA9, 0xB1));
    }
    return p;
}

QAccessibleInterface *accessible(QObject *object)
{
    // Returns null when no accessible interface exists for the object. Callers check for that
    // where a control might lack one.
    return QAccessible::queryAccessibleInterface(object);
}

QStringList actionsOf(QAccessibleInterface *iface)
{
    // A control with no action interface yields an empty list rather than a null dereference.
    QAccessibleActionInterface *actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList{};
}

// Keys as the window system gives them: through the active window, its shortcuts and
// its focus.
void key(QWidget *window, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Sent to the window handle rather than to a widget, so the key goes through shortcut handling
    // and the focus chain as a real key does.
    QTest::keyClick(window->windowHandle(), k, mods);
}

// org.freedesktop.Notifications as a desktop's notification service offers it.
class NotificationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received; // "summary|body|category"
public slots:
    // Each call appends app, icon, summary, body and the category hint joined by '|'. It returns
    // the new count as the notification id, so the first id is 1. The replaces, actions and
    // timeout arguments are ignored.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        received << app + u'|' + icon + u'|' + summary + u'|' + body + u'|' +
                        hints.value(u"category"_s).toString();
        return uint(received.size());
    }
};

// Records each notify call in order, so DownloadNotifier's output can be checked without a bus.
class FakeNotifications final : public Notifications {
public:
    struct Shown {
        QString summary, body;
        bool failure;
    };
    void notify(const QString &summary, const QString &body, bool failure) override
    {
        shown.append({summary, body, failure});
    }
    QList<Shown> shown;
};

// A live recording as the stream saver makes one: a stop finishes it into its file a moment
// later, on its own time.
class LiveRecording final : public Download {
public:
    explicit LiveRecording(QObject *parent)
        : Download(u"/nonexistent/On air.mp4"_s, u"/nonexistent/On air.mp4.part"_s, 30, parent)
    {
        // Started in the constructor, so the recording counts as Running from the moment save
        // returns it.
        begin(0, -1);
    }
    bool canResume() const override { return false; }
    bool recordingLive() const override { return true; }
    // A cancel ends the recording at once, unlike a stop.
    void cancel() override { end(State::Cancelled, u"Cancelled"_s); }
    void stop() override
    {
        // A stop ends the recording only 300 ms later on the event loop. Code that stops it has to
        // wait for Finished before treating it as done.
        QTimer::singleShot(300, this, [this] { end(State::Finished); });
    }
    void resume() override {}
};

class LiveSaver final : public Saver {
public:
    bool handles(const MediaRequest &request) const override
    {
        // Claims only requests whose host is live.test.
        return request.url.host() == u"live.test"_s;
    }
    Download *save(const MediaRequest &, const SaveSettings &, QObject *parent) override
    {
        // The recording is parented to the caller's object, which then owns and deletes it.
        return new LiveRecording(parent);
    }
};

} // namespace

class TestDesktop final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void darkPaletteLeavesTheSkinAlone();
    void namesRolesAndStatesForAssistiveTechnology();
    void assistiveActionsDoWhatClicksDo();
    void tabsAndCommandsFromTheKeyboard();
    void everyTabStopShowsItsFocus();
    void handedAddressChoosesItsTabAndIsRequested_data();
    void handedAddressChoosesItsTabAndIsRequested();
    void droppedLinksAreRequested_data();
    void droppedLinksAreRequested();
    void closeFromTheDesktopAsksWhileADownloadRuns();
    void quittingFinishesALiveRecordingFirst();
    void resizeFromOutsideIsPutBack();
    void minimisedByTheDesktopTakesTheOthersAlong();
    void notificationsTellOfFinishedAndFailedDownloads();
    void notificationsGoOverTheSessionBus();
    void secondLaunchHandsItsAddressesOver();
    void engineProxySwitchesFromTheEnvironment_data();
    void engineProxySwitchesFromTheEnvironment();

private:
    // Owns the windows; m_frame and m_window point into it and are cleared in cleanup.
    std::unique_ptr<ShellWorld> m_world;
    MainFrame *m_frame = nullptr;
    ContentWindow *m_window = nullptr;
};

void TestDesktop::init()
{
    // A fresh world for each test function, so windows and state from one test do not reach the
    // next.
    m_world = std::make_unique<ShellWorld>();
    m_frame = &m_world->make();
    // The frame is loaded before the content window is taken from it.
    QVERIFY(m_frame->Load());
    m_window = m_frame->frmInside();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Activation is set and awaited so that keys sent through the window handle reach this window.
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void TestDesktop::cleanup()
{
    // Destroying the world destroys its windows. The pointers are then nulled so nothing reaches
    // them afterwards.
    m_world.reset();
    m_frame = nullptr;
    m_window = nullptr;
}

void TestDesktop::darkPaletteLeavesTheSkinAlone()
{
    // With a focus, a check mark and a list entry, so that more of the skin shows.
    m_window->OptClipBoard->setSelectValue(true);
    m_window->List->AddItem(u"http://www.youtube.com/watch?v=x"_s);
    m_window->txtUrl->setText(u"typed"_s);
    // A message box, as the program shows one: its colours, read while it is up.
    const auto boxColour = [this] {
        QColor seen;
        QTimer::singleShot(0, m_window, [&seen] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                seen = box->grab().toImage().pixelColor(2, 2);
                box->close();
            }
        });
        WidgetMessageBoxes boxes;
        boxes.setParentWindow(m_window);
        boxes.show(u"Text"_s, u"Title"_s, MsgIcon::Information, MsgButtons::YesNo);
        return seen;
    };
    const QColor boxBefore = boxColour();
    QVERIFY(boxBefore.isValid());
    // The strip with the list's button, and the list's own window.
    m_window->Downloads->setListCount(1);
    QWidget *list = m_window->showDownloads();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    // Showing the list can take activation. The content window is made active again so the
    // snapshots before and after share the same active state.
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // The focus on cmdDownload puts a focus ring into the snapshot.
    m_window->cmdDownload->setFocus();
    QTest::qWait(20); // the list lays its entries out later
    const QList<QWidget *> windows = {m_frame->frmMain(), m_frame->frmBorder(), m_window, list};
    QList<QImage> before;
    for (QWidget *w : windows)
        before.append(shot(w));
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(darkPalette());
    // Lets the palette change reach every widget before the second set of grabs.
    QCoreApplication::processEvents();
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const QImage after = shot(windows[i]);
        QRect differs;
        // The differing pixels are gathered into one bounding rectangle, whose position and size
        // go into the failure message.
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before[i].pixel(x, y))
                    differs |= QRect(x, y, 1, 1);
        QVERIFY2(differs.isNull(),
                 qPrintable(windows[i]->objectName() + u" differs at "_s +
                            QString::number(differs.x()) + u","_s + QString::number(differs.y()) +
                            u' ' + QString::number(differs.width()) + u'x' +
                            QString::number(differs.height())));
    }
    // The message boxes, the strip and the list are the program's too: every colour its own.
    QCOMPARE(boxColour(), boxBefore);
    // The palette is application-wide, so it is restored for the tests that follow.
    QApplication::setPalette(saved);
    QCoreApplication::processEvents();
}

void TestDesktop::namesRolesAndStatesForAssistiveTechnology()
{
    ContentWindow &w = *m_window;
    struct Expected {
        QObject *object;
        QAccessible::Role role;
        QString name;
    };
    // Each control with the role and name an assistive tool must get. The progress bar is found
    // inside the download strip.
    const QList<Expected> controls = {
        {w.txtUrl, QAccessible::EditableText, u"Video page address"_s},
        {w.TxtSearch, QAccessible::EditableText, u"Search words"_s},
        {w.cmdDownload, QAccessible::Button, u"Download"_s},
        {w.cmdSearch, QAccessible::Button, u"Search"_s},
        {w.cmdGetFlvPlayer, QAccessible::Button, u"Download flv Player"_s},
        {w.OptClipBoard, QAccessible::CheckBox, u"ClipBoard Watch"_s},
        {w.List, QAccessible::List, u"Requested addresses"_s},
        // A toggle: which format is chosen is its checked state.
        {w.FileType[0], QAccessible::CheckBox, u"*.flv"_s},
        {w.cmdList[0], QAccessible::Button, u"Get"_s},
        {w.Downloads->findChild<QProgressBar *>(), QAccessible::ProgressBar,
         u"Download progress"_s},
        {w.Skin, QAccessible::ToolBar, u"Reelcatch 2"_s},
    };
    for (const Expected &e : controls) {
        QAccessibleInterface *iface = accessible(e.object);
        QVERIFY2(iface, qPrintable(e.name));
        QCOMPARE(iface->role(), e.role);
        QCOMPARE(iface->text(QAccessible::Name), e.name);
    }
    // On the first tab the first format is chosen and the second is not.
    QVERIFY(accessible(w.FileType[0])->state().checked);
    QVERIFY(!accessible(w.FileType[1])->state().checked);
    QCOMPARE(actionsOf(accessible(w.cmdDownload)),
             QStringList{QAccessibleActionInterface::pressAction()});

    // The check box says whether it is checked.
    QAccessibleInterface *box = accessible(w.OptClipBoard);
    QVERIFY(box->state().checkable);
    QVERIFY(!box->state().checked);
    w.OptClipBoard->setSelectValue(true);
    QVERIFY(box->state().checked);

    // The list's entries with their marks.
    w.List->AddItem(u"http://www.youtube.com/watch?v=a"_s);
    // An entry's mark is its checked state, so selecting entry 0 must show as checked.
    w.List->setSelected(0, true);
    QAccessibleInterface *list = accessible(w.List);
    QVERIFY(list->childCount() >= 1);
    QAccessibleInterface *entry = nullptr;
    // The entry is found by name rather than by index, because the test only requires at least one
    // child.
    for (int i = 0; i < list->childCount(); ++i) {
        if (list->child(i)->text(QAccessible::Name) == u"http://www.youtube.com/watch?v=a")
            entry = list->child(i);
    }
    QVERIFY(entry);
    QVERIFY(entry->state().checkable);
    QVERIFY(entry->state().checked);

    // The ribbon: a tab list whose current tab is selected, the top-bar buttons, the
    // ribbon button and the window buttons, each where it shows on the screen.
    QAccessibleInterface *ribbon = accessible(w.Skin);
    // Eight children: 0 is the tab list, 1 Check Connection, 4 Info, 6 Minimise and 7 Close. The
    // others are not checked here.
    QCOMPARE(ribbon->childCount(), 8);
    QAccessibleInterface *tabs = ribbon->child(0);
    QCOMPARE(tabs->role(), QAccessible::PageTabList);
    QCOMPARE(tabs->text(QAccessible::Name), u"Video sites"_s);
    QCOMPARE(tabs->childCount(), 6);
    QCOMPARE(tabs->parent(), ribbon);
    const QStringList sites = {u"YouTube"_s, u"Google"_s,      u"Break"_s,
                               u"Putfile"_s, u"Dailymotion"_s, u"Any site"_s};
    for (int i = 0; i < 6; ++i) {
        QAccessibleInterface *tab = tabs->child(i);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), sites[i]);
        QCOMPARE(tab->state().selected, i == 0);
        QCOMPARE(tab->parent(), tabs);
        QCOMPARE(tabs->indexOfChild(tab), i);
        QVERIFY(tab->rect().isValid());
        // Hit-testing at the centre of each tab's rectangle must return that same tab, so the
        // reported geometry matches what is on screen.
        QCOMPARE(ribbon->childAt(tab->rect().center().x(), tab->rect().center().y()), tab);
    }
    QCOMPARE(ribbon->child(1)->text(QAccessible::Name), u"Check Connection"_s);
    QCOMPARE(ribbon->child(1)->role(), QAccessible::Button);
    QCOMPARE(ribbon->child(4)->text(QAccessible::Name), u"Info"_s);
    QCOMPARE(ribbon->child(4)->actionInterface()->keyBindingsForAction(
                 QAccessibleActionInterface::pressAction()),
             QStringList{u"Alt+I"_s});
    QCOMPARE(ribbon->child(6)->text(QAccessible::Name), u"Minimise"_s);
    QCOMPARE(ribbon->child(7)->text(QAccessible::Name), u"Close"_s);
    // The same objects on every query, as assistive technology keeps them.
    QCOMPARE(ribbon->child(0), tabs);
    QCOMPARE(tabs->child(3), accessible(w.Skin)->child(0)->child(3));

    // Selecting tab 5 in code moves the selected state, as a click would.
    w.Skin->selectTab(5);
    QVERIFY(!tabs->child(0)->state().selected);
    QVERIFY(tabs->child(5)->state().selected);
}

void TestDesktop::assistiveActionsDoWhatClicksDo()
{
    ContentWindow &w = *m_window;
    QAccessibleInterface *tabs = accessible(w.Skin)->child(0);
    // Tab index 2 is site 3: SelectedSite counts from 1, tab indexes from 0. The QTRY allows the
    // action to be handled after the call.
    tabs->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(m_world->state.SelectedSite, 3);
    QCOMPARE(w.Skin->currentTabIndex(), 2);

    accessible(w.Skin)->child(4)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(m_world->messages.shown.size(), 1);
    QCOMPARE(m_world->messages.shown[0].title, u"Info!"_s);

    QSignalSpy clicks(w.OptClipBoard, &SelectBox::Click);
    // The toggle action must emit Click exactly once and check the box, as a mouse click does.
    accessible(w.OptClipBoard)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_COMPARE(clicks.size(), 1);
    QVERIFY(w.OptClipBoard->SelectValue());

    w.txtUrl->setText(u"http://www.break.com/index/clip"_s);
    accessible(w.cmdDownload)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // Download takes the address in txtUrl and navigates the browser to it. The fake records the
    // call as "Navigate(...)".
    QTRY_VERIFY(m_world->browser.calls.contains(u"Navigate(http://www.break.com/index/clip)"_s));
}

void TestDesktop::tabsAndCommandsFromTheKeyboard()
{
    ContentWindow &w = *m_window;
    w.txtUrl->setFocus();
    QCOMPARE(w.Skin->currentTabIndex(), 0);
    // Ctrl+Tab and Ctrl+PageDown forward, wrapping; their reverses back.
    for (int expected : {1, 2, 3, 4, 5, 0}) {
        key(&w, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.Skin->currentTabIndex(), expected);
        QCOMPARE(m_world->state.SelectedSite, expected + 1);
    }
    // From tab 0, Ctrl+PageUp wraps back to tab 5.
    key(&w, Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(w.Skin->currentTabIndex(), 5);
    key(&w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.Skin->currentTabIndex(), 4);
    key(&w, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(w.Skin->currentTabIndex(), 5);
    // The Any site: Alt+6, with "*.mp4" its only format, chosen.
    key(&w, Qt::Key_1, Qt::AltModifier);
    key(&w, Qt::Key_6, Qt::AltModifier);
    QCOMPARE(m_world->state.SelectedSite, 6);
    // On the last tab only the mp4 format is enabled. Its Left value differs from that of the
    // disabled formats.
    for (int i = 0; i < FormatCount; ++i) {
        QCOMPARE(w.FileType[size_t(i)]->isEnabled(), i == FormatMp4);
        QCOMPARE(w.FileType[size_t(i)]->Left(), i == FormatMp4 ? 8880 : 8955);
    }
    // Alt+digit picks a tab; the site's formats follow as on a click.
    key(&w, Qt::Key_2, Qt::AltModifier);
    QCOMPARE(m_world->state.SelectedSite, 2);
    QVERIFY(w.FileType[1]->isEnabled());
    // Alt+digit changes the tab without taking the focus from the address box.
    QVERIFY(w.txtUrl->hasFocus()); // the typing place stays
    // The tab control itself: Left, Right, Home, End.
    w.Skin->setFocus(Qt::TabFocusReason);
    key(&w, Qt::Key_Right);
    QCOMPARE(w.Skin->currentTabIndex(), 2);
    key(&w, Qt::Key_End);
    QCOMPARE(w.Skin->currentTabIndex(), 5);
    key(&w, Qt::Key_Right);
    QCOMPARE(w.Skin->currentTabIndex(), 5);
    key(&w, Qt::Key_Home);
    QCOMPARE(w.Skin->currentTabIndex(), 0);

    // The top-bar commands and the window buttons, with tool tips that name their keys.
    const QString tip = w.Skin->elements().find(RibbonElementId::TBMouse, 3)->toolTip;
    QCOMPARE(tip, u"Info (Alt+I)"_s);
    key(&w, Qt::Key_I, Qt::AltModifier);
    QCOMPARE(m_world->messages.shown.size(), 1);
    QCOMPARE(m_world->messages.shown[0].title, u"Info!"_s);
    // Alt+F opens one address in the external browser.
    key(&w, Qt::Key_F, Qt::AltModifier);
    QCOMPARE(m_world->external.opened.size(), 1);
    QCOMPARE(w.Skin->elements().find(RibbonElementId::Endoff)->toolTip, u"Close (Ctrl+Q)"_s);
    // Ctrl+M minimises the content window, and frmMain is hidden along with it.
    key(&w, Qt::Key_M, Qt::ControlModifier);
    QVERIFY(w.isMinimized());
    QVERIFY(m_frame->frmMain()->isHidden());
    w.showNormal();
    QVERIFY(m_frame->frmMain()->isVisible());
    // Activation is asked for again after showNormal, since Ctrl+Q is sent through the window
    // handle and must reach the focused window.
    w.windowHandle()->requestActivate();
    QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
    QSignalSpy ended(m_frame, &MainFrame::ended);
    key(&w, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(ended.size(), 1);
}

void TestDesktop::everyTabStopShowsItsFocus()
{
    ContentWindow &w = *m_window;
    w.setFocus();
    // Tab from the window visits each stop once; each looks different with the focus.
    QList<QWidget *> visited;
    // At most 30 presses, stopping at the first repeat, so the loop ends however the chain cycles.
    // visited then holds each stop once, in Tab order.
    for (int i = 0; i < 30; ++i) {
        key(&w, Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (visited.contains(focused))
            break;
        visited.append(focused);
    }
    // From the window the ribbon is the first stop.
    QCOMPARE(visited.first(), w.Skin);
    const QList<QWidget *> stops = {w.Skin, w.txtUrl,       w.cmdDownload,
                                    w.List, w.OptClipBoard, w.cmdList[0]};
    for (QWidget *stop : stops)
        QVERIFY2(visited.contains(stop), stop->metaObject()->className());
    QVERIFY(!visited.contains(w.FileType[1])); // disabled on YouTube
    for (QWidget *stop : visited) {
        // Each stop is grabbed with the focus and again after the focus moves to the window, and
        // the two grabs must differ.
        stop->setFocus(Qt::TabFocusReason);
        const QImage focused = shot(stop);
        w.setFocus();
        QVERIFY2(shot(stop) != focused, stop->metaObject()->className());
    }

    // A button that takes the focus after a click shows the focus ring, not the pressed look.
    QTest::mouseClick(w.cmdSearch, Qt::LeftButton, {}, QPoint(20, 8));
    w.setFocus();
    w.cmdSearch->setFocus(Qt::TabFocusReason);
    // The click alone must not leave the pressed look. The pixel is compared once the focus
    // arrives by Tab.
    QCOMPARE(QColor(w.cmdSearch->image().pixel(30, 3)), QColor(255, 255, 253));
}

void TestDesktop::handedAddressChoosesItsTabAndIsRequested_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("site");
    // Site numbers run from 1 to 6 in tab order. An address on an unlisted host goes to 6.
    QTest::newRow("dailymotion") << u"http://www.dailymotion.com/video/x1AbC"_s << 5;
    QTest::newRow("google") << u"http://video.google.com/videoplay?docid=-88857116"_s << 2;
    // The host is matched without regard to case, and the address keeps its capitals in txtUrl.
    QTest::newRow("youtube, capitals kept") << u"https://www.YouTube.com/watch?v=AbC"_s << 1;
    QTest::newRow("any other page: the Any site") << u"https://video.example.org/watch/7"_s << 6;
}

void TestDesktop::handedAddressChoosesItsTabAndIsRequested()
{
    QFETCH(QString, address);
    QFETCH(int, site);
    ContentWindow &w = *m_window;
    // Starting on tab 3 means each row has to move the tab.
    w.Skin->selectTab(3);
    w.takeAddresses({address, u"http://www.break.com/index/later"_s});
    QCOMPARE(m_world->state.SelectedSite, site);
    QCOMPARE(w.Skin->currentTabIndex(), site - 1);
    QCOMPARE(w.txtUrl->text(), address);
    QVERIFY(m_world->messages.shown.isEmpty());
    // The navigation uses the encoded form of the address.
    QCOMPARE(m_world->browser.calls.last(),
             u"Navigate("_s + QString::fromUtf8(QUrl(address).toEncoded()) + u')');
    // The first is requested and listed on top; the others wait in the list.
    QCOMPARE(w.List->ListCount(), 2);
    QCOMPARE(w.List->List(0), address);
    QCOMPARE(w.List->List(1), u"http://www.break.com/index/later"_s);
}

void TestDesktop::droppedLinksAreRequested_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("address"); // empty: refused
    const QString yt = u"http://www.youtube.com/watch?v=Dropped1"_s;
    // A uri-list line loses its CR LF. Plain text loses its leading blanks, and only its first
    // line is taken.
    QTest::newRow("link") << u"text/uri-list"_s << (yt.toUtf8() + "\r\n") << yt;
    QTest::newRow("text") << u"text/plain"_s << ("  " + yt.toUtf8() + "\nmore") << yt;
    // Words without an address are refused, and so is a file URL.
    QTest::newRow("words") << u"text/plain"_s << QByteArray("cats and dogs") << QString();
    QTest::newRow("file") << u"text/uri-list"_s << QByteArray("file:///etc/passwd\r\n")
                          << QString();
}

void TestDesktop::droppedLinksAreRequested()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, data);
    QFETCH(QString, address);
    ContentWindow &w = *m_window;
    QMimeData mime;
    mime.setData(format, data);
    // The parsing is checked on its own first, then through real drag and drop events.
    QCOMPARE(ContentWindow::droppedAddress(mime), address);
    // Onto the address box, which hands drops to the window.
    QVERIFY(!w.txtUrl->acceptDrops());
    const QPoint at = w.txtUrl->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    // The enter is accepted only when an address will come of it. A refused drop leaves the box
    // empty and navigates nowhere.
    QCOMPARE(enter.isAccepted(), !address.isEmpty());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    QCOMPARE(w.txtUrl->text(), address);
    QCOMPARE(m_world->browser.calls.isEmpty(), address.isEmpty());
}

void TestDesktop::closeFromTheDesktopAsksWhileADownloadRuns()
{
    FixtureServer server;
    QVERIFY(server.listen());
    // The stalled response keeps the download Running for the whole first part of the test.
    FixtureResponse stalled = FixtureResponse::media(1 << 20, 7, "video/x-flv");
    stalled.stall = true;
    server.route(u"127.0.0.1"_s, u"/clip.flv"_s, stalled);
    MediaRequest request;
    request.url = QUrl(u"http://127.0.0.1:%1/clip.flv"_s.arg(server.port()));
    request.pageTitle = u"Clip"_s;
    request.extension = u"flv"_s;
    MediaDownload *download = m_world->saver.start(request);
    QCOMPARE(download->state(), MediaDownload::State::Running);

    QSignalSpy ended(m_frame, &MainFrame::ended);
    // The taskbar's Close on the content window, and Alt+F4 on the container: the close
    // at hand is refused, and the program asks.
    m_world->messages.answers = {MsgAnswer::No, MsgAnswer::No};
    // close returns false at once. The question comes afterwards, hence the QTRY.
    QVERIFY(!m_window->close());
    QTRY_COMPARE(m_world->messages.shown.size(), 1);
    QCOMPARE(m_world->messages.shown[0].text, u"A download is still running. Stop it and quit?"_s);
    QCOMPARE(m_world->messages.shown[0].buttons, MsgButtons::YesNo);
    QVERIFY(!m_frame->frmMain()->close());
    QTRY_COMPARE(m_world->messages.shown.size(), 2);
    QCOMPARE(ended.size(), 0);
    // After two No answers all three windows are still up and the download still runs.
    QVERIFY(m_window->isVisible() && m_frame->frmMain()->isVisible() &&
            m_frame->frmBorder()->isVisible());
    QCOMPARE(download->state(), MediaDownload::State::Running);

    m_world->messages.answers = {MsgAnswer::Yes};
    // With Yes, ended is emitted with 0 and the content window goes away, though this close call
    // itself also returns false.
    QVERIFY(!m_frame->frmBorder()->close());
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toInt(), 0);
    QVERIFY(!m_window->isVisible());

    // Without a download it ends at once, without a question.
    cleanup();
    init();
    QSignalSpy endedAtOnce(m_frame, &MainFrame::ended);
    m_window->close();
    QTRY_COMPARE(endedAtOnce.size(), 1);
    QVERIFY(m_world->messages.shown.isEmpty());
}

void TestDesktop::quittingFinishesALiveRecordingFirst()
{
    m_world->saver.addSaver(std::make_unique<LiveSaver>());
    MediaRequest request;
    request.url = QUrl(u"http://live.test/index.m3u8"_s);
    request.pageTitle = u"On air"_s;
    Download *recording = m_world->saver.save(request);
    QVERIFY(recording && recording->recordingLive());
    QSignalSpy ended(m_frame, &MainFrame::ended);
    m_world->messages.answers = {MsgAnswer::Yes};
    // The Yes stops the recording, but ended has to wait until the stop has finished it 300 ms
    // later.
    QVERIFY(!m_window->close());
    // Stopped, the recording is still being written: the program waits for it.
    QTRY_COMPARE(m_world->messages.shown.size(), 1);
    QCOMPARE(ended.size(), 0);
    // Right after the answer the recording is still Running. Only once ended fires is it Finished.
    QCOMPARE(recording->state(), Download::State::Running);
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(recording->state(), Download::State::Finished);
}

void TestDesktop::resizeFromOutsideIsPutBack()
{
    // As the window manager would: the platform window changes size, not the widget.
    m_frame->frmMain()->windowHandle()->resize(800, 600);
    m_window->windowHandle()->resize(900, 700);
    QTRY_COMPARE(m_frame->frmMain()->size(), QSize(670, 500));
    QTRY_COMPARE(m_window->size(), QSize(653, 463));
    QCOMPARE(m_frame->frmBorder()->size(), QSize(670, 500));
    // Equal minimum and maximum make the content window fixed in size.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
}

void TestDesktop::minimisedByTheDesktopTakesTheOthersAlong()
{
    // Minimising the content window hides the other two windows. Restoring it shows them again.
    m_window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(m_frame->frmMain()->isHidden());
    QVERIFY(m_frame->frmBorder()->isHidden());
    m_window->setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(m_frame->frmMain()->isVisible());
    QVERIFY(m_frame->frmBorder()->isVisible());
    // frmMain returns with an opacity of 60/255, about 0.235.
    QCOMPARE(m_frame->frmMain()->windowOpacity(), 60 / 255.0);
}

void TestDesktop::notificationsTellOfFinishedAndFailedDownloads()
{
    FixtureServer server;
    QVERIFY(server.listen());
    server.route(u"127.0.0.1"_s, u"/ok.flv"_s, FixtureResponse::media(4096, 3, "video/x-flv"));
    server.route(u"127.0.0.1"_s, u"/gone.flv"_s, FixtureResponse::error(404));
    FakeNotifications notifications;
    // The notifier turns the saver's finished and failed downloads into notify calls on the fake.
    DownloadNotifier notifier(m_world->saver, notifications);
    const auto start = [&](const QString &path, const QString &title) {
        MediaRequest r;
        r.url = QUrl(u"http://127.0.0.1:%1%2"_s.arg(server.port()).arg(path));
        r.pageTitle = title;
        r.extension = u"flv"_s;
        return m_world->saver.start(r);
    };
    start(u"/ok.flv"_s, u"Saved Clip"_s);
    QTRY_COMPARE(notifications.shown.size(), 1);
    QCOMPARE(notifications.shown[0].summary, u"Video saved"_s);
    // The body is the page title plus the extension. For a failure, an error text follows the file
    // name.
    QCOMPARE(notifications.shown[0].body, u"Saved Clip.flv"_s);
    QVERIFY(!notifications.shown[0].failure);
    start(u"/gone.flv"_s, u"Gone"_s);
    QTRY_COMPARE(notifications.shown.size(), 2);
    QCOMPARE(notifications.shown[1].summary, u"Download failed"_s);
    QVERIFY(notifications.shown[1].body.startsWith(u"Gone.flv: "_s));
    QVERIFY(notifications.shown[1].failure);
    // A cancelled one is the user's doing: nothing.
    MediaDownload *cancelled = start(u"/ok.flv"_s, u"Cancelled"_s);
    cancelled->cancel();
    // The wait gives a late notification time to arrive before checking that the count stayed at
    // 2.
    QTest::qWait(200);
    QCOMPARE(notifications.shown.size(), 2);
}

void TestDesktop::notificationsGoOverTheSessionBus()
{
    // A session bus of the test's own, with a notification service on it.
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    // Where a desktop's own session bus runs, its notification service is left alone.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("a session bus of a desktop is in use");
    QProcess bus;
    // --print-address=1 makes the daemon write its address to standard output, and the first line
    // is read.
    bus.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    QVERIFY(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Points this process's session bus at the new daemon, so FreedesktopNotifications talks to
    // it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    {
        // A separately named connection, so the service and the sender are different peers on the
        // bus.
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromUtf8(address), u"service"_s);
        QVERIFY(service.isConnected());
        NotificationService notifications;
        QVERIFY(service.registerObject(u"/org/freedesktop/Notifications"_s, &notifications,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(u"org.freedesktop.Notifications"_s));

        FreedesktopNotifications desktop;
        desktop.notify(u"Video saved"_s, u"Clip.flv"_s, false);
        desktop.notify(u"Download failed"_s, u"Gone.flv: not found"_s, true);
        QTRY_COMPARE(notifications.received.size(), 2);
        // The category hint follows the failure flag: transfer.complete for a saved video,
        // transfer.error for a failure.
        QCOMPARE(notifications.received[0],
                 u"Reelcatch|reelcatch|Video saved|Clip.flv|transfer.complete"_s);
        QCOMPARE(notifications.received[1],
                 u"Reelcatch|reelcatch|Download failed|Gone.flv: not found|transfer.error"_s);

        // No service: nothing is shown, and nothing waits for it.
        QVERIFY(service.unregisterService(u"org.freedesktop.Notifications"_s));
        QElapsedTimer clock;
        clock.start();
        desktop.notify(u"Video saved"_s, u"Later.flv"_s, false);
        // With the service gone, notify must return within a second rather than wait for a reply.
        QVERIFY(clock.elapsed() < 1000);
        QTest::qWait(200);
        QCOMPARE(notifications.received.size(), 2);
        QDBusConnection::disconnectFromBus(u"service"_s);
    }
    // The daemon is killed after the named connection is dropped, and its end is awaited.
    bus.kill();
    bus.waitForFinished();
}

void TestDesktop::secondLaunchHandsItsAddressesOver()
{
    QTemporaryDir runtime;
    const QString name = runtime.path() + u"/reelcatch.socket"_s;
    // Nobody listens yet: nothing is handed over.
    QVERIFY(!SingleInstance::handOver(name, {u"http://a"_s}, 500));

    SingleInstance first(name);
    QVERIFY(first.listen());
    QSignalSpy received(&first, &SingleInstance::addressesReceived);
    // The program itself, launched a second time with an address.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_RUNTIME_DIR points at the directory that holds the listener's socket, where the launched
    // program is expected to find it. The offscreen platform lets it start without a display.
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    second.setProcessEnvironment(env);
    const QString address = u"http://www.dailymotion.com/video/xHanded"_s;
    second.start(QStringLiteral(REELCATCH_BINARY), {address});
    // The first instance receives the address list, and the second launch then exits normally with
    // code 0.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 20000);
    QCOMPARE(received.first().first().toStringList(), QStringList{address});
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // Without an address: only come forward.
    second.start(QStringLiteral(REELCATCH_BINARY), {});
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 20000);
    QCOMPARE(received.last().first().toStringList(), QStringList{});
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    QCOMPARE(second.exitCode(), 0);

    // A socket left behind by a program that ended is taken over.
    SingleInstance::handOver(name, {}, 100);
    QTemporaryDir other;
    const QString stale = other.path() + u"/reelcatch.socket"_s;
    // An empty regular file stands at the socket path. listen must still succeed and take the path
    // over.
    QFile leftover(stale);
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    SingleInstance later(stale);
    QVERIFY(later.listen());
}

void TestDesktop::engineProxySwitchesFromTheEnvironment_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("switches");
    // no_proxy alone adds no switches.
    QTest::newRow("no proxy") << QStringList{u"no_proxy=localhost"_s} << QStringList{};
    // With only http_proxy set, https uses the same proxy.
    QTest::newRow("http only: https falls back to it")
        << QStringList{u"http_proxy=http://proxy:3128"_s}
        << QStringList{u"--proxy-server=http=http://proxy:3128;https=http://proxy:3128"_s};
    QTest::newRow("upper case, both")
        << QStringList{u"HTTP_PROXY=http://p:1"_s, u"HTTPS_PROXY=http://q:2"_s}
        << QStringList{u"--proxy-server=http=http://p:1;https=http://q:2"_s};
    // A name becomes itself plus a "*." form, and a leading dot becomes "*.". The blank after a
    // comma is trimmed. The address range, the wildcard and the host with a port are kept as they
    // are.
    QTest::newRow("no_proxy hosts and domains")
        << QStringList{u"http_proxy=http://p:1"_s,
                       u"no_proxy=localhost, .corp.example,example.org,10.0.0.0/8,*.lan,h:8080"_s}
        << QStringList{u"--proxy-server=http=http://p:1;https=http://p:1"_s,
                       u"--proxy-bypass-list=localhost;*.localhost;*.corp.example;example.org;"
                       "*.example.org;10.0.0.0/8;*.lan;h:8080"_s};
    QTest::newRow("NO_PROXY upper case")
        << QStringList{u"http_proxy=http://p:1"_s, u"NO_PROXY=intra"_s}
        << QStringList{u"--proxy-server=http=http://p:1;https=http://p:1"_s,
                       u"--proxy-bypass-list=intra;*.intra"_s};
    // no_proxy=* turns into the single --no-proxy-server switch.
    QTest::newRow("everything direct") << QStringList{u"http_proxy=http://p:1"_s, u"no_proxy=*"_s}
                                       << QStringList{u"--no-proxy-server"_s};
    // An entry with an inner blank is dropped, and the entry after it is kept.
    QTest::newRow("a blank would split the switch")
        << QStringList{u"http_proxy=http://p:1"_s, u"no_proxy=a b,c"_s}
        << QStringList{u"--proxy-server=http=http://p:1;https=http://p:1"_s,
                       u"--proxy-bypass-list=c;*.c"_s};
}

void TestDesktop::engineProxySwitchesFromTheEnvironment()
{
    QFETCH(QStringList, environment);
    QProcessEnvironment env;
    for (const QString &pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QTEST(EngineProxySwitches(env), "switches");
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
