/*
 * Checks LocalAddress against a table of addresses: isLocal must judge whether a URL's host is on
 * this machine or its private network, whatever form the address is written in. refusal must turn
 * down a local address only when the page asking for it is not local itself. Rows on either side
 * of a range's edge, and names that merely resemble localhost, fix where the line falls.
 */
#include "localaddress.h"

#include <QTest>
#include <QUrl>

class LocalAddressTest : public QObject {
    Q_OBJECT

private slots:
    void judgesTheHost_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("local");
        QTest::newRow("loopback") << "http://127.0.0.1:8080/a.ts" << true;
        // Any address in the loopback /8 counts as local, not just the first one.
        QTest::newRow("loopback elsewhere in /8") << "http://127.9.8.7/" << true;
        // The short, hexadecimal and single-number rows spell loopback in forms an IPv4 parser
        // still accepts, so the host must be judged by its value, not its text.
        QTest::newRow("short form") << "http://127.1/" << true;
        QTest::newRow("hex form") << "http://0x7f.0.0.1/" << true;
        QTest::newRow("one number") << "http://2130706433/" << true;
        QTest::newRow("unspecified") << "http://0.0.0.0:9/" << true;
        QTest::newRow("10/8") << "http://10.1.2.3/" << true;
        QTest::newRow("172.16/12") << "http://172.31.255.1/" << true;
        // The block just past 172.16/12, which ends at 172.31, so this row marks the edge of that
        // range.
        QTest::newRow("just past 172.16/12") << "http://172.32.0.1/" << false;
        QTest::newRow("192.168/16") << "http://192.168.1.1/" << true;
        QTest::newRow("link-local v4") << "http://169.254.169.254/latest" << true;
        QTest::newRow("shared 100.64/10") << "http://100.100.0.1/" << true;
        QTest::newRow("localhost") << "http://localhost:631/" << true;
        QTest::newRow("localhost, capitals") << "http://LocalHost/" << true;
        QTest::newRow("sub.localhost") << "http://admin.localhost/" << true;
        QTest::newRow("v6 loopback") << "http://[::1]:8080/" << true;
        QTest::newRow("v6 unspecified") << "http://[::]/" << true;
        QTest::newRow("v6 link-local") << "http://[fe80::1]/" << true;
        QTest::newRow("v6 unique-local") << "http://[fd12:3456::1]/" << true;
        // An IPv4 address carried inside IPv6 is judged as the IPv4 address it holds.
        QTest::newRow("v4-mapped loopback") << "http://[::ffff:127.0.0.1]/" << true;
        QTest::newRow("public v4") << "http://93.184.216.34/" << false;
        QTest::newRow("public v6") << "http://[2001:db8::1]/" << false;
        QTest::newRow("name") << "https://cdn.example.org/v.mp4" << false;
        // A name is local only when it is localhost or ends in a dot followed by localhost, not
        // when it merely ends in those letters.
        QTest::newRow("name ending in localhost") << "http://notlocalhost/" << false;
        // A URL without a host is never judged local.
        QTest::newRow("no host") << "data:video/mp4;base64,AAAA" << false;
    }
    void judgesTheHost()
    {
        QFETCH(QString, url);
        QFETCH(bool, local);
        QCOMPARE(LocalAddress::isLocal(QUrl(url)), local);
    }

    // The loopback resource is refused from a public page, with a message naming its host. A page
    // on a private address may reach it, and a public media address is never refused; both of
    // those give an empty string.
    void refusesOnlyWhatThePageDidNotComeFrom()
    {
        const QUrl secret(QStringLiteral("http://127.0.0.1:9000/secret"));
        const QString refused =
            LocalAddress::refusal(secret, QUrl(QStringLiteral("http://www.example.org/watch")));
        QVERIFY2(refused.contains(u"127.0.0.1"), qPrintable(refused));

        QCOMPARE(LocalAddress::refusal(secret, QUrl(QStringLiteral("http://192.168.1.5/nas"))),
                 QString());
        QCOMPARE(LocalAddress::refusal(QUrl(QStringLiteral("https://cdn.example.org/v.ts")),
                                       QUrl(QStringLiteral("http://www.example.org/"))),
                 QString());
    }
};

QTEST_GUILESS_MAIN(LocalAddressTest)
#include "tst_localaddress.moc"
