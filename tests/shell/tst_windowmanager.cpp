// The program itself under a window manager with a taskbar (icewm), in a real X server:
// one taskbar entry, the three windows kept stacked through minimise, restore and raise,
// a resize from outside refused, the frame dragged as one, and a close through the window
// manager ending the program. Driven as a person's desktop would, with wmctrl and xdotool.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QStringList windowList(const QString &property)
{
    const QString out = run(u"xprop"_s, {u"-root"_s, property});
    const qsizetype hash = out.indexOf(u'#');
    if (hash < 0)
        return {};
    QStringList ids;
    for (const QString &id : out.mid(hash + 1).split(u',', Qt::SkipEmptyParts))
        ids << id.trimmed();
    return ids;
}

QString xprop(const QString &id, const QString &name)
{
    return run(u"xprop"_s, {u"-id"_s, id, name});
}

struct Placed {
    QRect rect;
    bool viewable = false;
};

Placed placed(const QString &id)
{
    const QString out = run(u"xwininfo"_s, {u"-id"_s, id});
    const auto number = [&out](const QString &label) {
        const QRegularExpressionMatch m = QRegularExpression(label + u":\\s+(-?\\d+)"_s).match(out);
        return m.captured(1).toInt();
    };
    return {QRect(number(u"Absolute upper-left X"_s), number(u"Absolute upper-left Y"_s),
                  number(u"Width"_s), number(u"Height"_s)),
            out.contains(u"IsViewable"_s)};
}

} // namespace

class TestWindowManager final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneTaskbarEntryAndAnIcon();
    void minimiseRestoreAndRaiseKeepTheStack();
    void resizeFromOutsideIsPutBack();
    void clickOnTheFrameLeavesItInPlaceAndUnderTheContent();
    void dragMovesTheFrameAsOne();
    void windowManagerMoveTakesTheFrameAlong();
    void altTabKnowsOneWindow();
    void closeThroughTheWindowManagerEndsTheProgram();

private:
    bool windowsFound();
    QStringList stacking() const;
    QString activeWindow() const;
    bool inOrder() const;

    QProcess m_wm;
    QProcess m_program;
    QTemporaryDir m_home;
    QString m_container, m_border, m_content;
};

void TestWindowManager::initTestCase()
{
    for (const char *tool : {"icewm", "xprop", "xwininfo", "wmctrl", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(u"%1 is not installed; the window manager test needs icewm, "
                             "x11-utils, wmctrl and xdotool"_s.arg(QString::fromLatin1(tool))));
    }
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server (run under xvfb-run)");
    m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_wm.start(u"icewm"_s, {});
    QTRY_VERIFY_WITH_TIMEOUT(
        run(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains(u"window id"_s),
        15000);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QDir(m_home.path()).mkpath(u"run"_s);
    QFile::setPermissions(m_home.path() + u"/run"_s,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(u"HOME"_s, m_home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, m_home.path() + u"/.config"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, m_home.path() + u"/run"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.remove(u"QT_SCALE_FACTOR"_s);
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(QStringLiteral(REELCATCH_BINARY), {});
    QVERIFY(m_program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(windowsFound(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(placed(m_content).viewable && placed(m_container).viewable &&
                                 placed(m_border).viewable,
                             10000);
    QTest::qWait(300);
    QDir().mkpath(QStringLiteral(ARTIFACT_DIR));
    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(ARTIFACT_DIR) +
                                                         u"/window-manager.png"_s);
}

void TestWindowManager::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
    if (m_wm.state() != QProcess::NotRunning) {
        m_wm.terminate();
        if (!m_wm.waitForFinished(3000))
            m_wm.kill();
    }
}

// The program's three windows among those the window manager manages, told apart by
// size and title.
bool TestWindowManager::windowsFound()
{
    const QString pid = QString::number(m_program.processId());
    m_container.clear();
    m_border.clear();
    m_content.clear();
    for (const QString &id : windowList(u"_NET_CLIENT_LIST"_s)) {
        if (!xprop(id, u"_NET_WM_PID"_s).contains(u"= "_s + pid))
            continue;
        const QSize size = placed(id).rect.size();
        const bool titled = xprop(id, u"WM_NAME"_s).contains(u"\"Reelcatch\""_s);
        if (size == QSize(653, 463))
            m_content = id;
        else if (size == QSize(670, 500) && titled)
            m_container = id;
        else if (size == QSize(670, 500))
            m_border = id;
    }
    return !m_container.isEmpty() && !m_border.isEmpty() && !m_content.isEmpty();
}

QString TestWindowManager::activeWindow() const
{
    const QStringList active = windowList(u"_NET_ACTIVE_WINDOW"_s);
    return active.isEmpty() ? QString() : active.first();
}

QStringList TestWindowManager::stacking() const
{
    return windowList(u"_NET_CLIENT_LIST_STACKING"_s);
}

void TestWindowManager::oneTaskbarEntryAndAnIcon()
{
    // A taskbar lists the managed windows that do not ask to be skipped, and icewm also
    // those that demand attention (as a window raising itself does there).
    const QString pid = QString::number(m_program.processId());
    QStringList entries;
    for (const QString &id : windowList(u"_NET_CLIENT_LIST"_s)) {
        const QString state = xprop(id, u"_NET_WM_STATE"_s);
        if (xprop(id, u"_NET_WM_PID"_s).contains(u"= "_s + pid) &&
            (!state.contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s) ||
             state.contains(u"_NET_WM_STATE_DEMANDS_ATTENTION"_s)))
            entries << id;
    }
    QCOMPARE(entries, QStringList{m_content});
    for (const QString &id : {m_container, m_border})
        QVERIFY(xprop(id, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_SKIP_PAGER"_s));
    QVERIFY(xprop(m_content, u"WM_NAME"_s).contains(u"\"Reelcatch\""_s));
    QVERIFY(xprop(m_content, u"_NET_WM_ICON"_s).contains(u"Icon ("_s));
}

// The container lowest, then the border, the content window on top.
bool TestWindowManager::inOrder() const
{
    const QStringList order = stacking(); // bottom first
    const qsizetype c = order.indexOf(m_container), b = order.indexOf(m_border),
                    i = order.indexOf(m_content);
    return c >= 0 && c < b && b < i;
}

void TestWindowManager::minimiseRestoreAndRaiseKeepTheStack()
{
    QTRY_VERIFY(inOrder());
    // Minimised from outside (the taskbar does so): the others go too.
    QCOMPARE(run(u"xdotool"_s, {u"windowminimize"_s, m_content}), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!placed(m_content).viewable && !placed(m_container).viewable &&
                                 !placed(m_border).viewable,
                             5000);
    // Restored from the taskbar: all three back, the content window on top.
    run(u"wmctrl"_s, {u"-i"_s, u"-a"_s, m_content});
    QTRY_VERIFY_WITH_TIMEOUT(placed(m_content).viewable && placed(m_container).viewable &&
                                 placed(m_border).viewable,
                             5000);
    QTRY_VERIFY_WITH_TIMEOUT(inOrder(), 5000);
    // The keyboard is the content window's again, not a frame window's that came back.
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), m_content, 5000);
    QTest::qWait(500);
    QCOMPARE(activeWindow(), m_content);

    // Another program's window over the frame, then the program raised from the taskbar.
    QWidget other;
    other.setWindowTitle(u"Other program"_s);
    other.setGeometry(placed(m_container).rect.adjusted(-20, -20, 20, 20));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    const QString otherId = u"0x"_s + QString::number(other.winId(), 16);
    run(u"wmctrl"_s, {u"-i"_s, u"-a"_s, otherId});
    QTRY_VERIFY_WITH_TIMEOUT(stacking().indexOf(m_content) < stacking().indexOf(otherId), 5000);
    run(u"wmctrl"_s, {u"-i"_s, u"-a"_s, m_content});
    QTRY_VERIFY2_WITH_TIMEOUT(inOrder() &&
                                  stacking().indexOf(otherId) < stacking().indexOf(m_container),
                              qPrintable(stacking().join(u' ') + u" other "_s + otherId + u" c "_s +
                                         m_container + u" b "_s + m_border + u" i "_s + m_content),
                              5000);
    // Kept off the taskbar all along.
    for (const QString &id : {m_container, m_border})
        QVERIFY(!xprop(id, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_DEMANDS_ATTENTION"_s));
}

void TestWindowManager::resizeFromOutsideIsPutBack()
{
    run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, m_container, u"-e"_s, u"0,-1,-1,800,600"_s});
    run(u"xdotool"_s, {u"windowsize"_s, m_content, u"800"_s, u"600"_s});
    run(u"xdotool"_s, {u"windowsize"_s, m_border, u"300"_s, u"200"_s});
    QTest::qWait(500);
    QTRY_COMPARE_WITH_TIMEOUT(placed(m_container).rect.size(), QSize(670, 500), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(placed(m_content).rect.size(), QSize(653, 463), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(placed(m_border).rect.size(), QSize(670, 500), 5000);
}

void TestWindowManager::dragMovesTheFrameAsOne()
{
    // The container's margin below the content window, dragged with the left button.
    const QRect start = placed(m_container).rect;
    const QPoint grip = start.topLeft() + QPoint(300, 493);
    const QPoint to = grip + QPoint(60, 40);
    run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(grip.x()),
                       QString::number(grip.y()), u"mousedown"_s, u"1"_s});
    for (int step = 1; step <= 4; ++step) {
        const QPoint p = grip + (to - grip) * step / 4;
        run(u"xdotool"_s,
            {u"mousemove"_s, u"--sync"_s, QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(50);
    }
    run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    QTRY_COMPARE_WITH_TIMEOUT(placed(m_container).rect.topLeft(), start.topLeft() + (to - grip),
                              5000);
    // The others on it, the content window 120 twips in from the left and 380 down.
    const QPoint origin = placed(m_container).rect.topLeft();
    QTRY_COMPARE_WITH_TIMEOUT(placed(m_border).rect.topLeft(), origin, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(placed(m_content).rect.topLeft(), origin + QPoint(8, 25), 5000);
    // The content window has the focus, and nothing asks for attention.
    QTRY_VERIFY_WITH_TIMEOUT(
        xprop(m_content, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_FOCUSED"_s), 5000);
    for (const QString &id : {m_container, m_border, m_content})
        QVERIFY(!xprop(id, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_DEMANDS_ATTENTION"_s));
}

void TestWindowManager::windowManagerMoveTakesTheFrameAlong()
{
    // Moved by the window manager alone, as its keys or a window list move a window.
    const QRect container = placed(m_container).rect;
    const QPoint offset = placed(m_content).rect.topLeft() - container.topLeft();
    const QPoint to = placed(m_content).rect.topLeft() + QPoint(-70, 45);
    run(u"xdotool"_s,
        {u"windowmove"_s, m_content, QString::number(to.x()), QString::number(to.y())});
    QTRY_COMPARE_WITH_TIMEOUT(placed(m_content).rect.topLeft(), to, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(placed(m_container).rect.topLeft(), to - offset, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(placed(m_border).rect.topLeft(), to - offset, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(inOrder(), 5000);
}

void TestWindowManager::altTabKnowsOneWindow()
{
    // Whatever Alt+Tab picks, the frame's windows never take the keyboard.
    run(u"wmctrl"_s, {u"-i"_s, u"-a"_s, m_content});
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), m_content, 5000);
    for (int i = 0; i < 3; ++i) {
        run(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"alt+Tab"_s});
        QTest::qWait(400);
        QCOMPARE(activeWindow(), m_content);
    }
    QTRY_VERIFY_WITH_TIMEOUT(inOrder(), 5000);
}

void TestWindowManager::clickOnTheFrameLeavesItInPlaceAndUnderTheContent()
{
    // A quick click on the container's margin: the window manager raises the container, and
    // a move begun on the press would stay stuck to the pointer once the button is up.
    const QRect start = placed(m_container).rect;
    const QPoint grip = start.topLeft() + QPoint(300, 493);
    run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(grip.x()),
                       QString::number(grip.y()), u"click"_s, u"1"_s});
    QTest::qWait(200);
    const QPoint away = grip + QPoint(-150, -200);
    run(u"xdotool"_s,
        {u"mousemove"_s, u"--sync"_s, QString::number(away.x()), QString::number(away.y())});
    QTest::qWait(500);
    QCOMPARE(placed(m_container).rect.topLeft(), start.topLeft());
    QTRY_VERIFY_WITH_TIMEOUT(inOrder(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        xprop(m_content, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_FOCUSED"_s), 5000);
}

void TestWindowManager::closeThroughTheWindowManagerEndsTheProgram()
{
    run(u"wmctrl"_s, {u"-i"_s, u"-c"_s, m_content});
    QVERIFY2(m_program.waitForFinished(15000), "the program still runs");
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
}

QTEST_MAIN(TestWindowManager)
#include "tst_windowmanager.moc"
