// Start-up and the frame behaviours of the three windows, with fakes for the world.
#include "../common/shellworld.h"
#include "acpribbon.h"
#include "appstate.h"
#include "checklistbox.h"
#include "contentwindow.h"
#include "desktopseams.h"
#include "imagebutton.h"
#include "mainframe.h"
#include "mediasaver.h"
#include "selectbox.h"
#include "translucency.h"
#include "twips.h"
#include "windows.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

using World = ShellWorld;

// Qt Test suite for MainFrame: each private slot is one test, and a slot with a _data partner runs
// once per row that partner adds. Each test builds its own World of fakes, so no state is carried
// from one test to the next.
class TestMainFrame final : public QObject {
    Q_OBJECT
private slots:
    void startUpState();
    void optionsFromTheStore_data();
    void optionsFromTheStore();
    void firstRunWritesNothing();
    void windowsAndTaskbar();
    void placesAndDrag_data();
    void placesAndDrag();
    void sizeIsPinned();
    void borderLetsTheMouseThroughItsRedPart();
    void translucency();
    void minimiseAndRestore();
    void closeEndsTheProgram();
    void readout();
    void failedVersionQueryEndsTheProgram();
    void messageBoxesShowPlainText();
    void clipboardTextIsKeptCurrent_data();
    void clipboardTextIsKeptCurrent();
};

void TestMainFrame::startUpState()
{
    World w;
    // Non-default values are set before Load, so the comparisons below show that Load overwrites
    // them rather than merely leaving defaults in place.
    w.state.SelectedSite = 4;
    w.state.RequestPending = true;
    MainFrame &f = w.make();
    QVERIFY(f.Load());
    ContentWindow &c = *f.frmInside();
    QCOMPARE(w.state.SelectedSite, 1);
    QCOMPARE(w.state.RequestPending, false);
    QCOMPARE(w.state.OfflineAccepted, false);
    QVERIFY(w.state.SelectedCategory.isEmpty());
    // Only the first format button is enabled and placed at 8880; every other one is expected to
    // be disabled and at 8955.
    for (int i = 0; i < FormatCount; ++i) {
        QCOMPARE(c.FileType[size_t(i)]->isEnabled(), i == 0);
        QCOMPARE(c.FileType[size_t(i)]->Left(), i == 0 ? 8880 : 8955);
    }
    QCOMPARE(c.List->ListCount(), 0);
    QCOMPARE(c.List->ListIndex(), -1);
    QCOMPARE(c.Skin->TabCount(), 6);
    QCOMPARE(c.Skin->TopCount(), 4);
    QCOMPARE(c.Skin->CurrentTab(), u"1"_s);
    QCOMPARE(c.Skin->Caption(), u"Reelcatch 2"_s);
    QCOMPARE(c.Skin->TabCaptions()[2], u"Break"_s);
    QCOMPARE(c.Skin->TopCaptions()[3], u"Info"_s);
    QVERIFY(c.ImgRed->isHidden());
    // The web-fetch timer stays idle after start-up, while the clipboard and CPU timers already
    // run, the CPU one once per second.
    QVERIFY(!c.TmrWebGet->isActive());
    QVERIFY(c.tmrClipBoard->isActive());
    QVERIFY(c.TmrCPU->isActive());
    QCOMPARE(c.TmrCPU->interval(), 1000);
    // Empty browser and message logs show that Load opens no page and shows no box.
    QVERIFY(w.browser.calls.isEmpty());
    QVERIFY(w.messages.shown.isEmpty());
}

void TestMainFrame::optionsFromTheStore_data()
{
    QTest::addColumn<QString>("clipboardWatch");
    QTest::addColumn<QString>("autoDownload");
    QTest::addColumn<bool>("watchChecked");
    QTest::addColumn<bool>("autoChecked");
    // A null QString means the key is left out of the store entirely. Only the exact "True" checks
    // a box; "1" and the control-character row both read as unchecked.
    QTest::newRow("missing") << QString() << QString() << false << false;
    QTest::newRow("true") << u"True"_s << u"True"_s << true << true;
    QTest::newRow("false") << u"False"_s << u"False"_s << false << false;
    QTest::newRow("garbage") << u"\x01yes?"_s << u"1"_s << false << false;
}

void TestMainFrame::optionsFromTheStore()
{
    QFETCH(QString, clipboardWatch);
    QFETCH(QString, autoDownload);
    World w;
    // isNull, not isEmpty, decides the insert, so the "missing" row stays distinct from a stored
    // empty string.
    if (!clipboardWatch.isNull())
        w.settings.values.insert(u"Reelcatch/Settings/OptClipBoardWatch"_s, clipboardWatch);
    if (!autoDownload.isNull())
        w.settings.values.insert(u"Reelcatch/Settings/OptAutoDownload"_s, autoDownload);
    MainFrame &f = w.make();
    // The spy exists before Load, so any Click emitted while the option is restored would be
    // counted; zero means restoring does not fire the click handler.
    QSignalSpy clicks(f.frmInside()->OptClipBoard, &SelectBox::Click);
    QVERIFY(f.Load());
    QTEST(f.frmInside()->OptClipBoard->SelectValue(), "watchChecked");
    QTEST(f.frmInside()->OptAutoDownload->SelectValue(), "autoChecked");
    QCOMPARE(clicks.size(), 0);
    // Reading the options must not write anything back to the store.
    QCOMPARE(w.settings.writes, QStringList());
}

void TestMainFrame::firstRunWritesNothing()
{
    QTemporaryDir config;
    // A real IniSettingsStore in a temporary directory replaces the fake, so the disk itself shows
    // whether start-up creates files.
    IniSettingsStore store(config.path());
    World w;
    MainFrame f(ShellServices{w.state, w.messages, w.connectivity, w.pump, store, w.clipboard,
                              w.external, w.system, w.browser, w.saver});
    QVERIFY(f.Load());
    QVERIFY(!f.frmInside()->OptClipBoard->SelectValue());
    // The directory is still empty after Load, so defaults are not saved on a first run.
    QCOMPARE(QDir(config.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // A settings file of binary garbage reads as the defaults.
    QVERIFY(QDir(config.path()).mkpath(u"Reelcatch"_s));
    QFile garbage(store.filePath(u"Reelcatch"_s));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // The explicit length keeps the bytes after the embedded NUL, which a plain char-pointer
    // constructor would stop at.
    garbage.write(QByteArray("\xff\xfe\x00[Settings\n=\x01\x02OptClipBoardWatch", 32));
    garbage.close();
    // When the file yields nothing usable, read returns its last argument, the default.
    QCOMPARE(store.read(u"Reelcatch"_s, u"Settings"_s, u"OptClipBoardWatch"_s, u"False"_s),
             u"False"_s);
}

void TestMainFrame::windowsAndTaskbar()
{
    World w;
    MainFrame &f = w.make();
    QVERIFY(f.Load());
    // Only the content window is a normal window, so it alone gets a taskbar entry.
    QCOMPARE(f.frmInside()->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QCOMPARE(f.frmMain()->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QCOMPARE(f.frmBorder()->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QCOMPARE(f.frmInside()->windowTitle(), u"Reelcatch"_s);
    QVERIFY(f.frmInside()->isVisible());
    QVERIFY(f.frmMain()->isVisible());
    QVERIFY(f.frmBorder()->isVisible());
    // The fake system's total memory is shown in kilobytes with comma grouping.
    QVERIFY(f.frmMain()->Label1->text().contains(u" | Total Physical Memory: 524,288K | "_s));
}

void TestMainFrame::placesAndDrag_data()
{
    QTest::addColumn<Qt::MouseButtons>("buttons");
    QTest::addColumn<bool>("moves");
    // Only a plain left button drags; the chorded left-and-right row must not move, so holding the
    // left bit alone is not enough.
    QTest::newRow("left") << Qt::MouseButtons(Qt::LeftButton) << true;
    QTest::newRow("right") << Qt::MouseButtons(Qt::RightButton) << false;
    QTest::newRow("left and right") << (Qt::LeftButton | Qt::RightButton) << false;
    QTest::newRow("none") << Qt::MouseButtons(Qt::NoButton) << false;
}

void TestMainFrame::placesAndDrag()
{
    QFETCH(Qt::MouseButtons, buttons);
    QFETCH(bool, moves);
    World w;
    MainFrame &f = w.make();
    QVERIFY(f.Load());
    const QPoint start = f.frmMain()->pos();
    QCOMPARE(start, QPoint(twipsToNearestPixel(2490), twipsToNearestPixel(1590)));
    // The content window sits 100 by 380 twips from the main frame, and the border shares the main
    // frame's origin.
    QCOMPARE(f.frmInside()->pos() - start,
             QPoint(twipsToNearestPixel(100), twipsToNearestPixel(380)));
    QCOMPARE(f.frmBorder()->pos(), start);

    // Press at (30, 10), then move to (70, 35): a drag shifts the frame by the difference, (40,
    // 25).
    f.DragPress(QPointF(30, 10));
    f.DragFrame(buttons, QPointF(70, 35));
    const QPoint now = f.frmMain()->pos();
    QCOMPARE(now, moves ? start + QPoint(40, 25) : start);
    if (moves) {
        // After a drag the horizontal offset is 120 twips rather than the 100 used at start-up,
        // while the vertical one stays 380.
        QCOMPARE(f.frmInside()->pos() - now,
                 QPoint(twipsToNearestPixel(120), twipsToNearestPixel(380)));
        QCOMPARE(f.frmBorder()->pos(), now);
    }
}

void TestMainFrame::sizeIsPinned()
{
    World w;
    MainFrame &f = w.make();
    QVERIFY(f.Load());
    // A 900 by 700 request is ignored because the main frame is pinned at 670 by 500. The content
    // window is that size less 250 by 550 twips, its Label1 fills it, and the border matches the
    // main frame.
    f.frmMain()->resize(900, 700);
    QCOMPARE(f.frmMain()->size(), QSize(670, 500));
    QCOMPARE(f.frmInside()->size(),
             QSize(670 - twipsToNearestPixel(250), 500 - twipsToNearestPixel(550)));
    QCOMPARE(f.frmInside()->Label1->size(), f.frmInside()->size());
    QCOMPARE(f.frmBorder()->size(), QSize(670, 500));
}

void TestMainFrame::borderLetsTheMouseThroughItsRedPart()
{
    World w;
    MainFrame &f = w.make();
    QVERIFY(f.Load());
    const QRegion mask = f.frmBorder()->mask();
    QVERIFY(!mask.isEmpty());
    // Edge points lie inside the mask while the centre and (20, 20) do not, so the area that takes
    // input is a band along the edges narrower than 20 pixels at the top-left.
    QVERIFY(mask.contains(QPoint(0, 0)));
    QVERIFY(mask.contains(QPoint(669, 250)));
    QVERIFY(mask.contains(QPoint(335, 499)));
    QVERIFY(!mask.contains(QPoint(335, 250)));
    QVERIFY(!mask.contains(QPoint(20, 20)));
    // borderPicture is static. Only two pixels are sampled: a grey corner and a red centre, the
    // red matching the part the mask leaves out.
    const QImage picture = BorderWindow::borderPicture();
    QCOMPARE(picture.size(), QSize(154, 130));
    QCOMPARE(picture.pixel(0, 0), qRgb(225, 225, 225));
    QCOMPARE(picture.pixel(77, 65), qRgb(255, 0, 0));
}

void TestMainFrame::translucency()
{
    World w;
    MainFrame &f = w.make();
    QVERIFY(f.Load());
    // Load sets opacity to 60 out of 255, about 0.235.
    QCOMPARE(f.frmMain()->windowOpacity(), 60 / 255.0);
    QVERIFY(w.messages.shown.isEmpty());
    // 300 lies outside 0 to 255 and leaves the opacity unchanged. Together with the -1 call on the
    // border this yields two messages; only the first is checked: an overflow text with no icon
    // and an OK button.
    SetTranslucent(f.frmMain(), 300, w.messages);
    QCOMPARE(f.frmMain()->windowOpacity(), 60 / 255.0);
    SetTranslucent2(f.frmBorder(), -1, w.messages);
    QCOMPARE(w.messages.shown.size(), 2);
    QCOMPARE(w.messages.shown[0].text, u"Overflow Source : Reelcatch"_s);
    QCOMPARE(w.messages.shown[0].icon, MsgIcon::None);
    QCOMPARE(w.messages.shown[0].buttons, MsgButtons::Ok);
}

void TestMainFrame::minimiseAndRestore()
{
    World w;
    MainFrame &f = w.make();
    QVERIFY(f.Load());
    // Minimising the content window hides the other two windows, and showNormal brings them back
    // with the 60/255 opacity kept.
    f.frmInside()->MinimiseWindow();
    QVERIFY(f.frmInside()->isMinimized());
    QVERIFY(f.frmMain()->isHidden());
    QVERIFY(f.frmBorder()->isHidden());
    f.frmInside()->showNormal();
    QVERIFY(!f.frmInside()->isMinimized());
    QVERIFY(f.frmMain()->isVisible());
    QVERIFY(f.frmBorder()->isVisible());
    QCOMPARE(f.frmMain()->windowOpacity(), 60 / 255.0);
}

void TestMainFrame::closeEndsTheProgram()
{
    World w;
    MainFrame &f = w.make();
    QVERIFY(f.Load());
    // Before closing, the pinned size shows as a maximum size of 670 by 500.
    QCOMPARE(f.frmMain()->maximumSize(), QSize(670, 500));
    QSignalSpy ended(&f, &MainFrame::ended);
    // CloseProgram emits ended exactly once with code 0 and hides the windows.
    f.frmInside()->CloseProgram();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toInt(), 0);
    QVERIFY(!f.frmInside()->isVisible());
    QVERIFY(!f.frmMain()->isVisible());
    // The size limits that pinning replaced are back.
    QCOMPARE(f.frmMain()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

void TestMainFrame::readout()
{
    World w;
    MainFrame &f = w.make();
    QVERIFY(f.Load());
    // 24 << 30 bytes is 25,769,803,776; divided by 1024 that gives 25,165,824 K. A zero available
    // figure prints as an empty number before K.
    w.system.memory = {24ull << 30, 0};
    f.readoutTick();
    const QString line = f.frmMain()->Label1->text();
    QVERIFY2(
        line.endsWith(u" | Total Physical Memory: 25,165,824K | Available Physical Memory: K"_s),
        qPrintable(line));
    // After each tick the label is sized to its hint, so longer text is not clipped.
    QCOMPARE(f.frmMain()->Label1->size(), f.frmMain()->Label1->sizeHint());
}

void TestMainFrame::failedVersionQueryEndsTheProgram()
{
    World w;
    // A version query that fails before Load makes Load return false after exactly one message.
    w.system.versionOk = false;
    MainFrame &f = w.make();
    QVERIFY(!f.Load());
    QCOMPARE(w.messages.texts(), QStringList{u"Error Getting Version Information"_s});

    // A second World covers a failure after a good start-up. Invoking the CPU timer's timeout
    // directly avoids the one-second wait, and ended carries code 1.
    World later;
    MainFrame &g = later.make();
    QVERIFY(g.Load());
    QSignalSpy ended(&g, &MainFrame::ended);
    later.system.versionOk = false;
    QVERIFY(QMetaObject::invokeMethod(g.frmInside()->TmrCPU, "timeout"));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toInt(), 1);
}

void TestMainFrame::messageBoxesShowPlainText()
{
    // This uses the real QMessageBox implementation. show runs a modal loop, so the zero-delay
    // timer queued here fires inside that loop, reads the active box and clicks No to end it.
    WidgetMessageBoxes boxes;
    QString shownText;
    Qt::TextFormat format = Qt::RichText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownText = box->text();
        format = box->textFormat();
        icon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    // Tags and & must appear literally because the box uses plain text, and Exclamation maps to
    // QMessageBox::Warning.
    const MsgAnswer answer = boxes.show(u"<b>No video</b> & <i>more</i>"_s, u"Continue?"_s,
                                        MsgIcon::Exclamation, MsgButtons::YesNo);
    QCOMPARE(answer, MsgAnswer::No);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shownText, u"<b>No video</b> & <i>more</i>"_s);
    QCOMPARE(icon, QMessageBox::Warning);
}

void TestMainFrame::clipboardTextIsKeptCurrent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("address") << QByteArray("http://www.youtube.com/watch?v=x")
                             << u"http://www.youtube.com/watch?v=x"_s;
    // The literal is split so that \xa0 and the b after it are not read as one hex escape.
    // Decoding gives a, U+FFFD for \xc3 (which cannot lead into "("), then "(", then U+FFFD for
    // the lone \xa0, then b.
    QTest::newRow("not valid UTF-8") << QByteArray("a\xc3"
                                                   "\x28\xa0"
                                                   "b")
                                     << u"a\uFFFD(\uFFFDb"_s;
    // A 10 MiB payload checks that large text comes through whole.
    QTest::newRow("10 MB") << QByteArray(10 * 1024 * 1024, 'v') << QString(10 * 1024 * 1024, u'v');
}

void TestMainFrame::clipboardTextIsKeptCurrent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    DesktopClipboard clipboard;
    auto *data = new QMimeData;
    data->setData(u"text/plain;charset=utf-8"_s, bytes);
    // setMimeData takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    QCOMPARE(clipboard.text(), text);
    // Reading it again is the kept copy: the same shared text, no new read.
    QCOMPARE(clipboard.text().constData(), clipboard.text().constData());
    // Setting an empty string also clears the system clipboard's text.
    clipboard.setText(QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
}

// QTEST_MAIN creates the QApplication that widgets need; the moc include supplies the meta-object
// for the Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
