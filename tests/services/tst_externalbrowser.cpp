/*
 * Checks SystemExternalBrowser against a fake mouse pointer and a fake URL opener. Rig builds both
 * fakes and hands them to the browser, or passes nullptr in place of the opener. Each test calls
 * OpenInExternalBrowser and then checks which URLs reached the opener, whether the pointer was
 * busy during the open, and that every showBusy was undone afterwards. That last check also covers
 * a refused address and a throwing opener.
 */
#include "../common/fakes.h"
#include "externalbrowser.h"

#include <QTest>

#include <stdexcept>

namespace {

// Records each URL and the pointer's busy count at that moment, and throws when fail is set.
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
        if (fail)
            throw std::runtime_error("no handler");
        return true;
    }
    QList<QUrl> opened;
    int busyAtOpen = 0;
    bool fail = false;

private:
    const FakeMousePointer &m_pointer;
};

// Members initialise in declaration order. pointer must exist before desktop binds to it, and both
// must exist before browser receives them.
struct Rig {
    FakeMousePointer pointer;
    FakeUrlOpener desktop{pointer};
    SystemExternalBrowser browser;
    // Passing nullptr gives the browser no desktop handler.
    explicit Rig(bool withDesktop = true)
        : browser(pointer, withDesktop ? &desktop : nullptr)
    {
    }
};

} // namespace

class TestExternalBrowser final : public QObject {
    Q_OBJECT

private slots:
    void opensWithTheDesktopsHandler_data();
    void opensWithTheDesktopsHandler();
    void refusesAnAddressThatLooksLikeAnOption();
    void failedLaunchRestoresThePointer();
};

void TestExternalBrowser::opensWithTheDesktopsHandler_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("withDesktop");
    QTest::newRow("a page") << QStringLiteral("http://example.org/") << true;
    QTest::newRow("search with shell words")
        << QStringLiteral(R"(http://example.org/search?q="; touch /tmp/x; " $(id) `id` 'a b')")
        << true;
    QTest::newRow("mail address") << QStringLiteral("mailto:feedback@example.org") << true;
    QTest::newRow("blanks and a newline") << QStringLiteral("http://example.org/a b\nc") << true;
    QTest::newRow("no desktop handler: nothing") << QStringLiteral("http://example.org/") << false;
}

void TestExternalBrowser::opensWithTheDesktopsHandler()
{
    QFETCH(QString, address);
    QFETCH(bool, withDesktop);
    // Shown or hidden alike: a desktop browser opens its window where it likes.
    for (const bool show : {true, false}) {
        Rig rig(withDesktop);
        rig.browser.OpenInExternalBrowser(address, show);
        // The address goes whole, as one URL.
        QCOMPARE(rig.desktop.opened, withDesktop ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
        if (withDesktop)
            QCOMPARE(rig.desktop.busyAtOpen, 1);
        // The pointer goes busy once and is restored even when there is no handler.
        QCOMPARE(rig.pointer.busyCalls, 1);
        QCOMPARE(rig.pointer.busy, 0);
    }
}

void TestExternalBrowser::refusesAnAddressThatLooksLikeAnOption()
{
    Rig rig;
    // An address with leading dashes never reaches the opener, and the pointer ends normal.
    rig.browser.OpenInExternalBrowser(QStringLiteral("--version"), true);
    QCOMPARE(rig.desktop.opened, QList<QUrl>{});
    QCOMPARE(rig.pointer.busy, 0);
}

void TestExternalBrowser::failedLaunchRestoresThePointer()
{
    Rig rig;
    rig.desktop.fail = true;
    // The call must return normally although the opener throws, with the busy count back to 0.
    rig.browser.OpenInExternalBrowser(QStringLiteral("http://example.org/"), false);
    QCOMPARE(rig.desktop.opened.size(), 1);
    QCOMPARE(rig.pointer.busyCalls, 1);
    QCOMPARE(rig.pointer.busy, 0);
}

QTEST_GUILESS_MAIN(TestExternalBrowser)
#include "tst_externalbrowser.moc"
