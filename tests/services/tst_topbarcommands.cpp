/*
 * Checks TopBarCommands, which maps top-bar keys to a message box, a connectivity probe or an
 * address opened in the external browser. A Rig wires one command object to three fakes that
 * record boxes shown, probes made and addresses opened. Each test asserts on the channel it
 * expects and checks that the other two stayed empty. The remaining tests show that the connection
 * check leaves AppState's offline gate untouched, and that the built-in addresses parse as strict
 * http URLs.
 */
#include "../common/fakes.h"
#include "appstate.h"
#include "connectivity.h"
#include "topbarcommands.h"

#include <QTest>
#include <QUrl>

namespace {

// The fakes are declared before commands, so they exist when commands is built from them. Members
// are destroyed in reverse order, so the fakes outlive it.
struct Rig {
    FakeMessageBoxes boxes;
    FakeConnectivity connectivity;
    FakeExternalBrowser browser;
    TopBarCommands commands{boxes, connectivity, browser};
};

} // namespace

class TestTopBarCommands final : public QObject {
    Q_OBJECT

private slots:
    void messages_data();
    void messages();
    void launches_data();
    void launches();
    void unknownKeysAndCategoriesDoNothing_data();
    void unknownKeysAndCategoriesDoNothing();
    void checkConnectionLeavesTheGateAlone_data();
    void checkConnectionLeavesTheGateAlone();
    void addressesAreWellFormed();
};

void TestTopBarCommands::messages_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("probes");

    // Key "1" probes connectivity once and words its box by the result. The other keys must not
    // probe, so their rows expect 0.
    QTest::newRow("1 connected") << "1" << true << "You are connected to the WORLD WIDE WEB!"
                                 << "..." << 1;
    QTest::newRow("1 not connected") << "1" << false << "You are Not connected!"
                                     << "..." << 1;
    QTest::newRow("2 update check") << "2" << true << "Does not work in this version!"
                                    << "Oops!" << 0;
    // The about text breaks its lines with CR LF.
    QTest::newRow("4 about box")
        << "4" << true
        << "Reelcatch 2 [beta]\r\n\r\nEmail: feedback@reelcatch.org\r\nWebSite: "
           "http://www.reelcatch.org"
        << "Info!" << 0;
}

void TestTopBarCommands::messages()
{
    QFETCH(QString, key);
    QFETCH(bool, connected);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(int, probes);

    Rig rig;
    rig.connectivity.connected = connected;
    rig.commands.RunTopBarCommand(key);

    QCOMPARE(rig.boxes.shown.size(), 1);
    QCOMPARE(rig.boxes.shown[0].text, text);
    QCOMPARE(rig.boxes.shown[0].title, title);
    QCOMPARE(rig.boxes.shown[0].icon, MsgIcon::Information);
    QCOMPARE(rig.boxes.shown[0].buttons, MsgButtons::Ok);
    // Counts probes, so a key that should only show text cannot also touch the network check.
    QCOMPARE(rig.connectivity.calls, probes);
    QVERIFY(rig.browser.opened.isEmpty());
}

void TestTopBarCommands::launches_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("shown");

    // Key "3" opens a mail address with shown false. The forum page is opened shown, and the flag
    // reaches the browser as given.
    QTest::newRow("feed back: mail, hidden") << "3"
                                             << "mailto:feedback@reelcatch.org" << false;
    QTest::newRow("forum: shown") << "forum"
                                  << "http://www.reelcatch.org/forum/index.php" << true;
    QTest::newRow("flv player: hidden")
        << "flv"
        << "http://ftp.sunet.se/pub/simtelnet/win95/mmedmisc/flvplayer_setup.exe" << false;
}

void TestTopBarCommands::launches()
{
    QFETCH(QString, what);
    QFETCH(QString, address);
    QFETCH(bool, shown);

    Rig rig;
    // The row's what picks one of the two direct methods, or else passes it to RunTopBarCommand as
    // a key.
    if (what == u"forum")
        rig.commands.OpenForumPage();
    else if (what == u"flv")
        rig.commands.GetFlvPlayer();
    else
        rig.commands.RunTopBarCommand(what);

    QCOMPARE(rig.browser.opened.size(), 1);
    QCOMPARE(rig.browser.opened[0].address, address);
    QCOMPARE(rig.browser.opened[0].shown, shown);
    QVERIFY(rig.boxes.shown.isEmpty());
    QCOMPARE(rig.connectivity.calls, 0);
}

void TestTopBarCommands::unknownKeysAndCategoriesDoNothing_data()
{
    QTest::addColumn<QString>("key");
    // Only exact keys act: an empty key, keys outside 1 to 4, a padded "1" and a caption all do
    // nothing.
    QTest::newRow("empty") << "";
    QTest::newRow("0") << "0";
    QTest::newRow("5") << "5";
    QTest::newRow("padded") << " 1";
    QTest::newRow("caption instead of key") << "Info";
}

void TestTopBarCommands::unknownKeysAndCategoriesDoNothing()
{
    QFETCH(QString, key);
    Rig rig;
    rig.commands.RunTopBarCommand(key);
    // The same strings are tried as a category command under "1", and they must do nothing there
    // either.
    rig.commands.RunCategoryCommand(QStringLiteral("1"), key);
    QVERIFY(rig.boxes.shown.isEmpty());
    QVERIFY(rig.browser.opened.isEmpty());
    QCOMPARE(rig.connectivity.calls, 0);
}

void TestTopBarCommands::checkConnectionLeavesTheGateAlone_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("not yet accepted: the next request still asks") << false;
    QTest::newRow("accepted: the next request still goes on unasked") << true;
}

void TestTopBarCommands::checkConnectionLeavesTheGateAlone()
{
    QFETCH(bool, accepted);
    Rig rig;
    AppState state;
    state.OfflineAccepted = accepted;

    // The fake is left unconnected here, as the expected text shows. The probe reports that, yet
    // OfflineAccepted keeps the row's value.
    rig.commands.RunTopBarCommand(QStringLiteral("1"));
    QCOMPARE(rig.boxes.shown.value(0).text, QStringLiteral("You are Not connected!"));
    QCOMPARE(state.OfflineAccepted, accepted);

    rig.boxes.shown.clear();
    // The queued No answers a question if one is asked. An accepted gate returns true without a
    // box. Otherwise one question is shown, and the No makes it return false.
    rig.boxes.answers = {MsgAnswer::No};
    QCOMPARE(ConfirmConnection(state, rig.connectivity, rig.boxes), accepted);
    QCOMPARE(rig.boxes.shown.size(), accepted ? 0 : 1);
}

void TestTopBarCommands::addressesAreWellFormed()
{
    for (const QString &address : {ReelcatchAddress::webSite(), ReelcatchAddress::forumPage(),
                                   ReelcatchAddress::flvPlayerInstaller()}) {
        // Strict mode rejects malformed characters. Each address must also be http with a
        // non-empty host.
        const QUrl url(address, QUrl::StrictMode);
        QVERIFY2(url.isValid() && url.scheme() == u"http" && !url.host().isEmpty(),
                 qPrintable(address));
    }
    // The web site address has no path, and the forum page is on the same host.
    QCOMPARE(QUrl(ReelcatchAddress::webSite()).path(), QString());
    QCOMPARE(QUrl(ReelcatchAddress::forumPage()).host(), QUrl(ReelcatchAddress::webSite()).host());
}

QTEST_GUILESS_MAIN(TestTopBarCommands)
#include "tst_topbarcommands.moc"
