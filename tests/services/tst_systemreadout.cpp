/*
 * Checks SystemReadout, which builds one status line from a clock time and the machine's memory
 * figures. Also checks the parser for meminfo-style text and the host source of those figures. The
 * readout is driven by two fakes: FakeSystemInfo supplies the version check and the memory figures
 * and counts memory queries, and FakeMessageBoxes records each box shown. The rows fix how bytes
 * become whole kibibytes grouped in threes, and how the time follows the locale. They also fix
 * that a failed version query shows one box and stops before any memory query.
 */
#include "../common/fakes.h"
#include "systemreadout.h"

#include <QTest>

namespace {

// Binary units, so rows can be written as 512 * MiB. Being quint64, they keep 2048 * GiB from
// overflowing.
constexpr quint64 KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

} // namespace

class TestSystemReadout final : public QObject {
    Q_OBJECT

private slots:
    void describeSystem_data();
    void describeSystem();
    void failedVersionQueryEndsTheProgram();
    void line_data();
    void line();
    void lineChangesEverySecond();
    void parseMemInfo_data();
    void parseMemInfo();
    void hostFiguresOnThisMachine();
};

void TestSystemReadout::describeSystem_data()
{
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("available");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    const auto en = QStringLiteral("en_US");
    // Bytes are divided by 1024 and shown with a K: 512 MiB is 536,870,912 bytes, and 536,870,912
    // / 1024 = 524,288K.
    QTest::newRow("512 MiB")
        << 512 * MiB << 256 * MiB << en
        << "Total Physical Memory: 524,288K | Available Physical Memory: 262,144K";
    // 3 GiB is 3,221,225,472 bytes, beyond a signed 32-bit int. The odd byte of 2 GiB + 1 is
    // dropped: 2,147,483,649 / 1024 = 2,097,152, remainder 1.
    QTest::newRow("3 GiB is positive")
        << 3 * GiB << 2 * GiB + 1 << en
        << "Total Physical Memory: 3,145,728K | Available Physical Memory: 2,097,152K";
    // 24 GiB is 25,769,803,776 bytes, past 32 bits. Divided by 1024 it gives 25,165,824K.
    QTest::newRow("24 GiB, past 32 bits")
        << 24 * GiB << 17 * GiB << en
        << "Total Physical Memory: 25,165,824K | Available Physical Memory: 17,825,792K";
    // 2048 GiB / 1024 = 2,147,483,648K, ten digits, and the grouping carries on across all of
    // them.
    QTest::newRow("2 TiB, more digits than the pattern")
        << 2048 * GiB << 4 * GiB << en
        << "Total Physical Memory: 2,147,483,648K | Available Physical Memory: 4,194,304K";
    // Zero available gives nothing between the label and the K, not "0K".
    QTest::newRow("nothing available") << 512 * MiB << quint64(0) << en
                                       << "Total Physical Memory: 524,288K | Available "
                                          "Physical Memory: K";
    // 2047 bytes / 1024 = 1 with the remainder dropped. 1023 bytes gives 0, which shows as empty
    // like the row above.
    QTest::newRow("remainders dropped, under 1K is empty")
        << 2 * KiB - 1 << KiB - 1 << en
        << "Total Physical Memory: 1K | Available Physical Memory: K";
    // 999 gets no separator and 1000 gets one, so grouping starts at four digits.
    QTest::newRow("no grouping below a thousand")
        << 999 * KiB << 1000 * KiB << en
        << "Total Physical Memory: 999K | Available Physical Memory: 1,000K";
    // The group separator comes from the locale, a point for German, while the groups stay at
    // three digits.
    QTest::newRow("German groups with points")
        << 3 * GiB << 512 * MiB << QStringLiteral("de_DE")
        << "Total Physical Memory: 3.145.728K | Available Physical Memory: 524.288K";
    // Hindi groups as 1,23,45,678 by its own rule; the figure keeps groups of three.
    QTest::newRow("groups of three in every locale")
        << 12345678 * KiB << 1234 * KiB << QStringLiteral("hi_IN")
        << "Total Physical Memory: 12,345,678K | Available Physical Memory: 1,234K";
}

void TestSystemReadout::describeSystem()
{
    QFETCH(quint64, total);
    QFETCH(quint64, available);
    QFETCH(QString, locale);
    QFETCH(QString, expected);

    FakeSystemInfo info;
    info.memory = {total, available};
    FakeMessageBoxes boxes;
    SystemReadout readout(info, boxes);
    // This test leaves versionOk as it is and expects a value and no message box.
    QCOMPARE(readout.DescribeSystem(QLocale(locale)), std::optional<QString>(expected));
    QVERIFY(boxes.shown.isEmpty());
}

void TestSystemReadout::failedVersionQueryEndsTheProgram()
{
    FakeSystemInfo info;
    // The version query fails while memory figures are still on offer, so the test can show that
    // they go unread.
    info.versionOk = false;
    info.memory = {512 * MiB, 256 * MiB};
    FakeMessageBoxes boxes;
    SystemReadout readout(info, boxes);

    // A failed query gives no line at all, not a line with empty figures.
    QVERIFY(!readout.Line(QTime(12, 0), QLocale(QLocale::English)).has_value());
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Error Getting Version Information"));
    QCOMPARE(boxes.shown[0].title, defaultMessageTitle());
    QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
    QCOMPARE(boxes.shown[0].buttons, MsgButtons::Ok);
    // No memory query was made: the version check runs first and stops the readout.
    QCOMPARE(info.memoryQueries, 0);
}

void TestSystemReadout::line_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");

    // The memory part is joined after the time with " | ". Its figures are those of the 512 MiB /
    // 256 MiB fake set in line().
    const QString memory =
        QStringLiteral(" | Total Physical Memory: 524,288K | Available Physical Memory: 262,144K");
    // Twelve-hour locale: the hour has no leading zero and is followed by AM or PM.
    QTest::newRow("US afternoon") << "en_US" << QTime(15, 4, 5)
                                  << QStringLiteral("3:04:05 PM") + memory;
    QTest::newRow("US morning") << "en_US" << QTime(9, 0, 0)
                                << QStringLiteral("9:00:00 AM") + memory;
    // Twenty-four-hour locale: a leading zero-free 15 and no AM/PM.
    QTest::newRow("British") << "en_GB" << QTime(15, 4, 5) << QStringLiteral("15:04:05") + memory;
    // Chinese puts the time zone first in its long format.
    QTest::newRow("Chinese") << "zh_CN" << QTime(15, 4, 5) << QStringLiteral("15:04:05") + memory;
}

void TestSystemReadout::line()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, expected);

    FakeSystemInfo info;
    info.memory = {512 * MiB, 256 * MiB};
    FakeMessageBoxes boxes;
    SystemReadout readout(info, boxes);
    const std::optional<QString> line = readout.Line(time, QLocale(locale));
    QVERIFY(line.has_value());
    QCOMPARE(*line, expected);
}

void TestSystemReadout::lineChangesEverySecond()
{
    FakeSystemInfo info;
    info.memory = {512 * MiB, 256 * MiB};
    FakeMessageBoxes boxes;
    SystemReadout readout(info, boxes);
    // Lines one second apart must differ in each locale, the C locale included, so each time
    // format used shows seconds.
    for (const char *name : {"en_US", "de_DE", "fr_FR", "ja_JP", "fi_FI", "C"}) {
        const QLocale locale(QString::fromLatin1(name));
        QVERIFY2(readout.Line(QTime(10, 20, 30), locale) != readout.Line(QTime(10, 20, 31), locale),
                 name);
    }
}

void TestSystemReadout::parseMemInfo_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("available");

    // Values are in kB and multiplied by 1024: 25,165,824 kB × 1024 = 24 GiB. MemFree and Buffers
    // are ignored.
    QTest::newRow("24 GiB machine") << QByteArray("MemTotal:       25165824 kB\n"
                                                  "MemFree:         1000000 kB\n"
                                                  "MemAvailable:   17825792 kB\n"
                                                  "Buffers:          123456 kB\n")
                                    << 24 * GiB << 17 * GiB;
    // Without a MemAvailable line the available figure is 0. MemFree is not used in its place.
    QTest::newRow("no MemAvailable line")
        << QByteArray("MemTotal: 524288 kB\nMemFree: 1 kB\n") << 512 * MiB << quint64(0);
    // A non-numeric value, binary bytes and an empty field all parse to 0 rather than failing.
    QTest::newRow("garbage") << QByteArray("MemTotal: lots\n\x01\x02\nMemAvailable:\n")
                             << quint64(0) << quint64(0);
    QTest::newRow("empty") << QByteArray() << quint64(0) << quint64(0);
}

void TestSystemReadout::parseMemInfo()
{
    QFETCH(QByteArray, meminfo);
    const MemoryStatus status = ParseMemInfo(meminfo);
    QTEST(status.totalPhysicalBytes, "total");
    QTEST(status.availablePhysicalBytes, "available");
}

void TestSystemReadout::hostFiguresOnThisMachine()
{
    // Reads the real machine, so the test only checks what holds on any host: a successful version
    // query, a positive total, and available not above total.
    HostSystemInfo host;
    QVERIFY(host.QueryVersion());
    const MemoryStatus status = host.QueryMemory();
    QVERIFY(status.totalPhysicalBytes > 0);
    QVERIFY(status.availablePhysicalBytes <= status.totalPhysicalBytes);
}

QTEST_GUILESS_MAIN(TestSystemReadout)
#include "tst_systemreadout.moc"
