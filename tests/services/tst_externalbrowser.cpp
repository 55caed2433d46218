#include "../common/fakes.h"
#include "externalbrowser.h"
#include "registry.h"

#include <QTest>

#include <stdexcept>

namespace {

class FakeRegistry final : public Registry {
public:
    QString ReadRegistryValue(RegistryRoot root, const QString &keyPath,
                              const QString &valueName) override
    {
        lastRoot = root;
        lastKeyPath = keyPath;
        lastValueName = valueName;
        return value;
    }
    QString value;
    RegistryRoot lastRoot = RegistryRoot::CurrentUser;
    QString lastKeyPath;
    QString lastValueName = QStringLiteral("(not asked)");
};

class FakeLauncher final : public ProcessLauncher {
public:
    explicit FakeLauncher(const FakeMousePointer &pointer)
        : m_pointer(pointer)
    {
    }
    struct Launch {
        QString program;
        QStringList arguments;
        bool showWindow;
        int busyAtLaunch;
    };
    bool startDetached(const QString &program, const QStringList &arguments,
                       bool showWindow) override
    {
        launches.append({program, arguments, showWindow, m_pointer.busy});
        if (fail)
            throw std::runtime_error("no such program");
        return true;
    }
    QList<Launch> launches;
    bool fail = false;

private:
    const FakeMousePointer &m_pointer;
};

struct Rig {
    FakeRegistry registry;
    FakeMousePointer pointer;
    FakeLauncher launcher{pointer};
    SystemExternalBrowser browser;
    explicit Rig(QString desktopOpener)
        : browser(registry, launcher, pointer, std::move(desktopOpener))
    {
    }
};

const QString xdgOpen = QStringLiteral("/usr/bin/xdg-open");

} // namespace

class TestExternalBrowser final : public QObject {
    Q_OBJECT

private slots:
    void asksForTheRegisteredBrowserCommand();
    void choosesTheProgram_data();
    void choosesTheProgram();
    void passesTheAddressAsOneArgument_data();
    void passesTheAddressAsOneArgument();
    void refusesAnAddressThatLooksLikeAnOption();
    void failedLaunchRestoresThePointer();
};

void TestExternalBrowser::asksForTheRegisteredBrowserCommand()
{
    Rig rig(xdgOpen);
    rig.browser.OpenInExternalBrowser(QStringLiteral("http://example.org/"), true);
    QCOMPARE(rig.registry.lastRoot, RegistryRoot::ClassesRoot);
    QCOMPARE(rig.registry.lastKeyPath,
             QStringLiteral("Applications\\iexplore.exe\\shell\\open\\command"));
    QCOMPARE(rig.registry.lastValueName, QString());
}

void TestExternalBrowser::choosesTheProgram_data()
{
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("desktopOpener");
    QTest::addColumn<QString>("expectedProgram"); // empty: nothing is started

    const QString ie = QStringLiteral(R"("C:\Program Files\Internet Explorer\IEXPLORE.EXE" %1)");
    const QString iePath = QStringLiteral(R"(c:\program files\internet explorer\iexplore.exe)");
    const QString unquoted = QStringLiteral(R"(C:\IE\iexplore.exe %1)");

    QTest::newRow("registered browser, lower-cased") << ie << xdgOpen << iePath;
    QTest::newRow("registered browser, no desktop opener") << ie << QString() << iePath;
    QTest::newRow("nothing registered: desktop opener") << QString() << xdgOpen << xdgOpen;
    QTest::newRow("unquoted path: desktop opener") << unquoted << xdgOpen << xdgOpen;
    QTest::newRow("unquoted path, no desktop opener") << unquoted << QString() << QString();
    QTest::newRow("no browser at all") << QString() << QString() << QString();
}

void TestExternalBrowser::choosesTheProgram()
{
    QFETCH(QString, registered);
    QFETCH(QString, desktopOpener);
    QFETCH(QString, expectedProgram);

    for (const bool show : {true, false}) {
        Rig rig(desktopOpener);
        rig.registry.value = registered;
        rig.browser.OpenInExternalBrowser(QStringLiteral("http://example.org/"), show);

        if (expectedProgram.isEmpty()) {
            QVERIFY(rig.launcher.launches.isEmpty());
        } else {
            QCOMPARE(rig.launcher.launches.size(), 1);
            const auto &launch = rig.launcher.launches[0];
            QCOMPARE(launch.program, expectedProgram);
            QCOMPARE(launch.showWindow, show);
            QCOMPARE(launch.busyAtLaunch, 1);
        }
        QCOMPARE(rig.pointer.busyCalls, 1);
        QCOMPARE(rig.pointer.busy, 0);
    }
}

void TestExternalBrowser::passesTheAddressAsOneArgument_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("search with shell words")
        << QStringLiteral(R"(http://example.org/search?q="; touch /tmp/x; " $(id) `id` 'a b')");
    QTest::newRow("mail address") << QStringLiteral("mailto:feedback@example.org");
    QTest::newRow("blanks and a newline") << QStringLiteral("http://example.org/a b\nc");
}

void TestExternalBrowser::passesTheAddressAsOneArgument()
{
    QFETCH(QString, address);
    Rig rig(xdgOpen);
    rig.browser.OpenInExternalBrowser(address, true);
    QCOMPARE(rig.launcher.launches.size(), 1);
    QCOMPARE(rig.launcher.launches[0].arguments, QStringList{address});
}

void TestExternalBrowser::refusesAnAddressThatLooksLikeAnOption()
{
    Rig rig(xdgOpen);
    rig.browser.OpenInExternalBrowser(QStringLiteral("--version"), true);
    QVERIFY(rig.launcher.launches.isEmpty());
    QCOMPARE(rig.pointer.busy, 0);
}

void TestExternalBrowser::failedLaunchRestoresThePointer()
{
    Rig rig(xdgOpen);
    rig.launcher.fail = true;
    rig.browser.OpenInExternalBrowser(QStringLiteral("http://example.org/"), false);
    QCOMPARE(rig.launcher.launches.size(), 1);
    QCOMPARE(rig.pointer.busyCalls, 1);
    QCOMPARE(rig.pointer.busy, 0);
}

QTEST_GUILESS_MAIN(TestExternalBrowser)
#include "tst_externalbrowser.moc"
