// Starts the real desktop handler with a stand-in browser, to show that an address
// reaches the browser whole and that no part of it is run as a command on the way.
// A program of its own because it changes the process environment.

#include "../common/fakes.h"
#include "desktopseams.h"
#include "externalbrowser.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestBrowserLaunch final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void addressArrivesWholeAndRunsNothing_data();
    void addressArrivesWholeAndRunsNothing();

private:
    QTemporaryDir m_dir;
    QString m_record;
};

void TestBrowserLaunch::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        QSKIP("xdg-open is not installed (Debian package xdg-utils)");
    QVERIFY(m_dir.isValid());

    // The stand-in records its arguments NUL-separated and renames the file into place
    // once it is complete, so that the test never reads half a record.
    m_record = m_dir.filePath(QStringLiteral("arguments"));
    const QString script = m_dir.filePath(QStringLiteral("browser.sh"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + m_record.toUtf8() + ".part' && mv '" +
               m_record.toUtf8() + ".part' '" + m_record.toUtf8() + "'\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // Without a display or a known desktop, xdg-open hands the address to $BROWSER.
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DESKTOP",
          "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
          "LXQT_SESSION_CONFIG", "DBUS_SESSION_BUS_ADDRESS"})
        qunsetenv(name);
    qputenv("BROWSER", script.toLocal8Bit());
}

void TestBrowserLaunch::addressArrivesWholeAndRunsNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("mustNotExist");

    const QString d = m_dir.path();
    const QStringList traps{d + QStringLiteral("/x"), d + QStringLiteral("/y"),
                            d + QStringLiteral("/z"), d + QStringLiteral("/w")};
    QTest::newRow("search words with shell syntax")
        << QStringLiteral("http://example.invalid/search?q=\"; touch ") + traps[0] +
               QStringLiteral("; \" $(touch ") + traps[1] + QStringLiteral(") `touch ") + traps[2] +
               QStringLiteral("` ' ; touch ") + traps[3] + QStringLiteral(" ; ' $(id) %s & | > <")
        << traps;
    QTest::newRow("mail address") << QStringLiteral("mailto:feedback@example.invalid")
                                  << QStringList();
}

void TestBrowserLaunch::addressArrivesWholeAndRunsNothing()
{
    QFETCH(QString, address);
    QFETCH(QStringList, mustNotExist);
    QFile::remove(m_record);

    FakeMousePointer pointer;
    DesktopUrlOpener desktop;
    SystemExternalBrowser browser(pointer, &desktop);
    browser.OpenInExternalBrowser(address, true);
    QCOMPARE(pointer.busy, 0);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 15000);
    for (const QString &trap : mustNotExist)
        QVERIFY2(!QFile::exists(trap), qPrintable(trap + QStringLiteral(" was created")));
    QFile record(m_record);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QList<QByteArray> arguments = record.readAll().split('\0');
    QCOMPARE(arguments.takeLast(), QByteArray()); // after the last terminator
    QCOMPARE(arguments.size(), 1);
    // Encoded as an address, whole: nothing of it was split off or run.
    QCOMPARE(QString::fromUtf8(arguments[0]), QString::fromUtf8(QUrl(address).toEncoded()));
}

QTEST_MAIN(TestBrowserLaunch)
#include "tst_browserlaunch.moc"
