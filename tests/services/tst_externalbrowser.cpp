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

class FakeUrlOpener final : public UrlOpener {
public:
    explicit FakeUrlOpener(const FakeMousePointer &pointer)
        : m_pointer(pointer)
    {
    }
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        busyAtOpen = m_pointer.busy;
        return true;
    }
    QList<QUrl> opened;
    int busyAtOpen = 0;

private:
    const FakeMousePointer &m_pointer;
};

struct Rig {
    FakeRegistry registry;
    FakeMousePointer pointer;
    FakeLauncher launcher{pointer};
    FakeUrlOpener desktop{pointer};
    SystemExternalBrowser browser;
    explicit Rig(bool withDesktop = true)
        : browser(registry, launcher, pointer, withDesktop ? &desktop : nullptr)
    {
    }
    // What was started: the program and its arguments, or "desktop: <url>".
    QStringList started() const
    {
        QStringList out;
        for (const auto &launch : launcher.launches)
            out.append(launch.program + u' ' + launch.arguments.join(u'|'));
        for (const QUrl &url : desktop.opened)
            out.append(QStringLiteral("desktop: ") + QString::fromUtf8(url.toEncoded()));
        return out;
    }
};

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
    Rig rig;
    rig.browser.OpenInExternalBrowser(QStringLiteral("http://example.org/"), true);
    QCOMPARE(rig.registry.lastRoot, RegistryRoot::ClassesRoot);
    QCOMPARE(rig.registry.lastKeyPath,
             QStringLiteral("Applications\\iexplore.exe\\shell\\open\\command"));
    QCOMPARE(rig.registry.lastValueName, QString());
}

void TestExternalBrowser::choosesTheProgram_data()
{
    QTest::addColumn<QString>("registered");
    QTest::addColumn<bool>("withDesktop");
    QTest::addColumn<QString>("expected"); // empty: nothing is started

    const QString ie = QStringLiteral(R"("C:\Program Files\Internet Explorer\IEXPLORE.EXE" %1)");
    const QString iePath = QStringLiteral(R"(c:\program files\internet explorer\iexplore.exe)");
    const QString unquoted = QStringLiteral(R"(C:\IE\iexplore.exe %1)");
    const QString page = QStringLiteral("http://example.org/");
    const QString desktop = QStringLiteral("desktop: ") + page;

    QTest::newRow("registered browser, lower-cased") << ie << true << iePath + u' ' + page;
    QTest::newRow("registered browser, no desktop handler") << ie << false << iePath + u' ' + page;
    QTest::newRow("nothing registered: desktop handler") << QString() << true << desktop;
    QTest::newRow("unquoted path: desktop handler") << unquoted << true << desktop;
    QTest::newRow("unquoted path, no desktop handler") << unquoted << false << QString();
    QTest::newRow("no browser at all") << QString() << false << QString();
}

void TestExternalBrowser::choosesTheProgram()
{
    QFETCH(QString, registered);
    QFETCH(bool, withDesktop);
    QFETCH(QString, expected);

    for (const bool show : {true, false}) {
        Rig rig(withDesktop);
        rig.registry.value = registered;
        rig.browser.OpenInExternalBrowser(QStringLiteral("http://example.org/"), show);

        QCOMPARE(rig.started(), expected.isEmpty() ? QStringList() : QStringList{expected});
        for (const auto &launch : rig.launcher.launches) {
            QCOMPARE(launch.showWindow, show);
            QCOMPARE(launch.busyAtLaunch, 1);
        }
        if (!rig.desktop.opened.isEmpty())
            QCOMPARE(rig.desktop.busyAtOpen, 1);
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
    Rig rig;
    rig.registry.value = QStringLiteral(R"("C:\IE\iexplore.exe" %1)");
    rig.browser.OpenInExternalBrowser(address, true);
    QCOMPARE(rig.launcher.launches.size(), 1);
    QCOMPARE(rig.launcher.launches[0].arguments, QStringList{address});
    // The desktop handler gets the same address as one URL.
    Rig desktop;
    desktop.browser.OpenInExternalBrowser(address, true);
    QCOMPARE(desktop.desktop.opened, QList<QUrl>{QUrl(address)});
}

void TestExternalBrowser::refusesAnAddressThatLooksLikeAnOption()
{
    Rig rig;
    rig.browser.OpenInExternalBrowser(QStringLiteral("--version"), true);
    QCOMPARE(rig.started(), QStringList());
    QCOMPARE(rig.pointer.busy, 0);
}

void TestExternalBrowser::failedLaunchRestoresThePointer()
{
    Rig rig;
    rig.registry.value = QStringLiteral(R"("C:\IE\iexplore.exe" %1)");
    rig.launcher.fail = true;
    rig.browser.OpenInExternalBrowser(QStringLiteral("http://example.org/"), false);
    QCOMPARE(rig.launcher.launches.size(), 1);
    QCOMPARE(rig.pointer.busyCalls, 1);
    QCOMPARE(rig.pointer.busy, 0);
}

QTEST_GUILESS_MAIN(TestExternalBrowser)
#include "tst_externalbrowser.moc"
