/*
 * Drives the connectivity code through fakes and canned route-table text. ConfirmConnection is
 * called once per GateStep, with the fake probe's result and one queued user answer set before
 * each call. After each call the test checks the return value, whether a box appeared and
 * AppState.OfflineAccepted, and that state carries over into the next attempt.
 * HasUsableDefaultRoute is checked against route-table text and a lookup built from a fixed
 * interface map. SystemConnectivity is only checked for giving the same answer twice in a row.
 */
#include "../common/fakes.h"
#include "appstate.h"
#include "connectivity.h"

#include <QMap>
#include <QTest>

namespace {

// One attempt through the gate: what the system answers, what the user would answer,
// and what the gate must do.
struct GateStep {
    // Value the fake probe returns for this attempt.
    bool connected;
    // Queued as the only answer for this attempt; it is never read when the gate asks nothing.
    MsgAnswer answer;
    bool expectGoOn;
    // True when exactly one box must be shown, false when none may be.
    bool expectAsked;
    // Expected value of state.OfflineAccepted after the call.
    bool expectAccepted;
};

} // namespace

// Lets the QTest columns and QFETCH carry GateStep and lists of it.
Q_DECLARE_METATYPE(GateStep)
Q_DECLARE_METATYPE(QList<GateStep>)

class TestConnectivity final : public QObject {
    Q_OBJECT

private slots:
    void confirmConnection_data();
    void confirmConnection();
    void confirmConnectionAsksTheExactQuestion();
    void defaultRoute_data();
    void defaultRoute();
    void systemProbeAnswersOnThisMachine();
};

void TestConnectivity::confirmConnection_data()
{
    QTest::addColumn<bool>("initiallyAccepted");
    QTest::addColumn<QList<GateStep>>("steps");

    const auto Yes = MsgAnswer::Yes, No = MsgAnswer::No;
    QTest::newRow("connected: goes on, asks nothing")
        << false << QList<GateStep>{{true, No, true, false, false}};
    QTest::newRow("connected: ends an earlier offline spell")
        << true << QList<GateStep>{{true, No, true, false, false}};
    QTest::newRow("offline, No: stops and asks again next time")
        << false
        << QList<GateStep>{{false, No, false, true, false}, {false, No, false, true, false}};
    QTest::newRow("offline, Yes: later attempts go on unasked")
        << false
        << QList<GateStep>{{false, Yes, true, true, true},
                           {false, No, true, false, true},
                           {false, No, true, false, true}};
    // Attempt one is accepted offline. The connected attempt two resets OfflineAccepted to false,
    // so the offline attempt three is asked again, and its No stops it.
    QTest::newRow("offline again after a connected attempt asks again")
        << false
        << QList<GateStep>{{false, Yes, true, true, true},
                           {true, No, true, false, false},
                           {false, No, false, true, false}};
    // OfflineAccepted is already true, so the gate goes on unasked even though the probe reports
    // offline.
    QTest::newRow("already accepted elsewhere: no question")
        << true << QList<GateStep>{{false, No, true, false, true}};
}

void TestConnectivity::confirmConnection()
{
    QFETCH(bool, initiallyAccepted);
    QFETCH(QList<GateStep>, steps);

    AppState state;
    state.OfflineAccepted = initiallyAccepted;
    FakeConnectivity connectivity;
    FakeMessageBoxes boxes;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const GateStep &step = steps[i];
        connectivity.connected = step.connected;
        // Clearing before each attempt makes the shown count belong to this attempt alone.
        boxes.shown.clear();
        // Assigning rather than appending drops any answer left unused by an earlier attempt.
        boxes.answers = {step.answer};
        // Names the attempt, counting from 1, in any failure message.
        const QByteArray where = "attempt " + QByteArray::number(i + 1);

        const bool goOn = ConfirmConnection(state, connectivity, boxes);

        QVERIFY2(goOn == step.expectGoOn, where);
        QVERIFY2(boxes.shown.size() == (step.expectAsked ? 1 : 0), where);
        QVERIFY2(state.OfflineAccepted == step.expectAccepted, where);
    }
    // The probe must run exactly once per attempt, even when offline was already accepted and no
    // question follows.
    QCOMPARE(connectivity.calls, steps.size());
}

void TestConnectivity::confirmConnectionAsksTheExactQuestion()
{
    AppState state;
    // connected defaults to false, so the gate meets an offline system and must ask.
    FakeConnectivity connectivity;
    FakeMessageBoxes boxes;
    boxes.answers = {MsgAnswer::No};
    ConfirmConnection(state, connectivity, boxes);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text,
             QStringLiteral("There is no active connection, continue anyway?"));
    QCOMPARE(boxes.shown[0].title, QStringLiteral("Continue?"));
    QCOMPARE(boxes.shown[0].icon, MsgIcon::Exclamation);
    QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
}

void TestConnectivity::defaultRoute_data()
{
    QTest::addColumn<QByteArray>("routeTable");
    QTest::addColumn<bool>("expected");

    // The heading line must not be read as a route.
    const QByteArray heading =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // Fields are tab-separated. This row has destination and mask all zero; the subnet row below
    // does not.
    const QByteArray eth0Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray eth0Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";

    QTest::newRow("default route on eth0, up") << heading + eth0Default + eth0Subnet << true;
    // The result must not depend on where the default row sits in the table.
    QTest::newRow("default route listed after others")
        << heading + eth0Subnet + eth0Default << true;
    QTest::newRow("only loopback")
        << heading + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                     "lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n"
        << false;
    QTest::newRow("no default route") << heading + eth0Subnet << false;
    QTest::newRow("default route on an interface that is down")
        << heading + "eth1\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        << false;
    QTest::newRow("default route on an interface that is gone")
        << heading + "ppp9\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        << false;
    // Identical to the good eth0 row except for the flags field.
    QTest::newRow("default route not flagged up")
        << heading + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
        << false;
    // A zero destination alone is not enough; the mask must be zero too.
    QTest::newRow("destination zero but a narrower mask")
        << heading + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"
        << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Malformed bytes must yield false rather than a match.
    QTest::newRow("garbage") << QByteArray("\x01\xff garbage\n\n eth0 zz yy xx 1 2 3 4 5 6\n")
                             << false;
    // A row with fewer fields than the heading is rejected.
    QTest::newRow("truncated default line") << heading + "eth0\t00000000\t010200C0\t0003\n"
                                            << false;
}

void TestConnectivity::defaultRoute()
{
    QFETCH(QByteArray, routeTable);
    QFETCH(bool, expected);

    // eth1 differs from eth0 only in its second value, and lo differs in its third. Rows on eth1
    // and lo expect false.
    const QMap<QString, NetworkInterfaceState> interfaces{
        {QStringLiteral("eth0"), {true, true, false}},
        {QStringLiteral("eth1"), {true, false, false}},
        {QStringLiteral("lo"), {true, true, true}},
    };
    // Names absent from the map, such as ppp9, get a default-constructed state.
    const InterfaceLookup lookup = [&](const QString &name) {
        return interfaces.value(name, NetworkInterfaceState{});
    };
    QCOMPARE(HasUsableDefaultRoute(routeTable, lookup), expected);
}

void TestConnectivity::systemProbeAnswersOnThisMachine()
{
    // Whatever the machine's network, the probe answers and keeps answering the same way
    // while nothing changes.
    SystemConnectivity probe;
    // No particular value is required, only that it is repeatable.
    const bool first = probe.IsConnected();
    QCOMPARE(probe.IsConnected(), first);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestConnectivity)
#include "tst_connectivity.moc"
