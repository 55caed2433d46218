/*
 * Checks the static site table and engineAddress. Each row is checked for its caption, address
 * token, clipboard pattern, search prefix and suffix, enabled formats and chosen format. Other
 * slots check which extraction script a site and format select, and how an address is matched to a
 * site. The last check is how typed text becomes the address the engine loads, or an invalid QUrl
 * when refused. Keys 1 to 6 have rows and keys outside that range have none; row 6 is the one with
 * no script and no matching strings.
 */
#include "engineaddress.h"
#include "sitecatalogue.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSiteCatalogue final : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void outsideKeysHaveNoRow();
    void scriptsAreSingleLineAddresses();
    void scriptChoice_data();
    void scriptChoice();
    void addressTokens_data();
    void addressTokens();
    void clipboardPatternsAreCaseSensitive();
    void engineAddresses_data();
    void engineAddresses();
};

void TestSiteCatalogue::rows_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("search");
    // One character per format in enabledFormats order, '1' where the row allows it; chosen is an
    // index into that same array.
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<int>("chosen");
    // search: the address for the words "a b&c"
    QTest::newRow("youtube") << 1 << u"YouTube"_s << u"youtube.com/"_s << u"youtube.com/watch?v="_s
                             << u"http://www.youtube.com/results?search_query=a b&c"_s << u"1000"_s
                             << 0;
    QTest::newRow("google") << 2 << u"Google"_s << u"video.google.com/"_s
                            << u"video.google.com/videoplay?"_s
                            << u"http://video.google.com/videosearch?q=a b&c"_s << u"1101"_s << 0;
    // Row 3 chooses index 2, the only format it enables.
    QTest::newRow("break") << 3 << u"Break"_s << u"break.com/"_s << u"break.com/index/"_s
                           << u"http://my.break.com/Media/Search.aspx?m=videos&p=all&s=a b&c"_s
                           << u"0010"_s << 2;
    QTest::newRow("putfile") << 4 << u"Putfile"_s << u"media.putfile.com/"_s
                             << u"media.putfile.com/"_s
                             << u"http://www.putfile.com/search.php?txtKeywords=a b&c& type=v"_s
                             << u"1000"_s << 0;
    QTest::newRow("dailymotion") << 5 << u"Dailymotion"_s << u"dailymotion.com/video/"_s
                                 << u"dailymotion.com/video/"_s
                                 << u"http://www.dailymotion.com/visited/search/a b&c/1"_s
                                 << u"1000"_s << 0;
    // No token, pattern or search: any page is accepted, and none is recognised.
    QTest::newRow("any site") << 6 << u"Any site"_s << QString() << QString() << u"a b&c"_s
                              << u"0001"_s << 3;
}

void TestSiteCatalogue::rows()
{
    QFETCH(int, key);
    const SiteRow *row = SiteCatalogue::site(key);
    QVERIFY(row);
    QCOMPARE(row->key, key);
    QTEST(row->caption, "caption");
    QTEST(row->AddressToken, "token");
    QTEST(row->ClipboardPattern, "pattern");
    // Placing the words between prefix and suffix checks both halves at once; the space and '&'
    // appear as given, unescaped.
    QTEST(QString(row->SearchPrefix + u"a b&c"_s + row->SearchSuffix), "search");
    QString enabled;
    for (bool e : row->enabledFormats)
        enabled += e ? u'1' : u'0';
    QTEST(enabled, "enabled");
    QTEST(row->chosenFormat, "chosen");
    // The chosen format must be one the row enables.
    QVERIFY(row->enabledFormats[size_t(row->chosenFormat)]);
    // Only the Any site finds its video without a script.
    QCOMPARE(row->anyPage, key == SiteCatalogue::anyPageSite());
    // A row has a script for its chosen format exactly when it is not the any-page row.
    QCOMPARE(SiteCatalogue::script(key, row->chosenFormat) == nullptr, row->anyPage);
    // Tokens are stored lower-case, and addresses are not lowered before matching (see the
    // capitals row below).
    QCOMPARE(row->AddressToken, row->AddressToken.toLower());
}

void TestSiteCatalogue::outsideKeysHaveNoRow()
{
    // Zero, a negative key, the key just past the last row and a far key all give null, for every
    // format index.
    for (int key : {-1, 0, 7, 42}) {
        QVERIFY(!SiteCatalogue::site(key));
        for (int f = 0; f < FormatCount; ++f)
            QVERIFY(!SiteCatalogue::script(key, f));
    }
}

void TestSiteCatalogue::scriptsAreSingleLineAddresses()
{
    // scripts() must hold exactly this many entries, and each name must resolve.
    const QStringList names = {u"txtYouTubeFlv"_s, u"txtGoogleFlv"_s, u"txtGoogleAvi"_s,
                               u"txtGoogleMP4"_s,  u"txtBreakWmv"_s,  u"txtPutFile"_s,
                               u"txtDailyFlv"_s};
    QCOMPARE(SiteCatalogue::scripts().size(), names.size());
    for (const QString &name : names) {
        const ExtractionScript *s = SiteCatalogue::scriptByName(name);
        QVERIFY2(s, qPrintable(name));
        // Each script is a one-line javascript: address wrapping an anonymous function, so it can
        // be loaded as a navigation.
        QVERIFY(s->address.startsWith(u"javascript:(function () {"_s));
        QVERIFY2(!s->address.contains(u'\n') && !s->address.contains(u'\r'), qPrintable(name));
        // A line comment would swallow the rest of a one-line script.
        QVERIFY2(!s->address.contains(u"//"_s) || s->address.contains(u"'http://"_s),
                 qPrintable(name));
        // Looking a script up by its own address returns the same object, so no two scripts share
        // an address.
        QCOMPARE(SiteCatalogue::scriptByAddress(s->address), s);
    }
}

void TestSiteCatalogue::scriptChoice_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("extension");
    // Sites 1, 3 and 5 return their one script even for a format other than its own, and the
    // extension follows the script, not the format asked for.
    QTest::newRow("youtube any format") << 1 << int(FormatMp4) << u"txtYouTubeFlv"_s << u"flv"_s;
    QTest::newRow("google flv") << 2 << int(FormatFlv) << u"txtGoogleFlv"_s << u"flv"_s;
    QTest::newRow("google avi") << 2 << int(FormatAvi) << u"txtGoogleAvi"_s << u"avi"_s;
    QTest::newRow("google mp4") << 2 << int(FormatMp4) << u"txtGoogleMP4"_s << u"mp4"_s;
    // No script is a null pointer, compared here as empty strings.
    QTest::newRow("google wmv: none") << 2 << int(FormatWmv) << QString() << QString();
    QTest::newRow("break any format") << 3 << int(FormatFlv) << u"txtBreakWmv"_s << u"wmv"_s;
    QTest::newRow("putfile") << 4 << int(FormatFlv) << u"txtPutFile"_s << u"flv"_s;
    QTest::newRow("dailymotion") << 5 << int(FormatAvi) << u"txtDailyFlv"_s << u"flv"_s;
}

void TestSiteCatalogue::scriptChoice()
{
    QFETCH(int, key);
    QFETCH(int, format);
    QFETCH(QString, script);
    const ExtractionScript *s = SiteCatalogue::script(key, format);
    QCOMPARE(s ? s->name : QString(), script);
    QTEST(s ? s->extension : QString(), "extension");
}

void TestSiteCatalogue::addressTokens_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("site");
    QTest::newRow("youtube") << u"http://www.youtube.com/watch?v=abc"_s << 1;
    QTest::newRow("youtube bare") << u"youtube.com/watch?v=abc"_s << 1;
    QTest::newRow("google") << u"http://video.google.com/videoplay?docid=1"_s << 2;
    QTest::newRow("break other path") << u"http://www.break.com/pictures/x"_s << 3;
    QTest::newRow("putfile media host") << u"http://media.putfile.com/x"_s << 4;
    QTest::newRow("putfile web host") << u"http://www.putfile.com/x"_s << 0;
    QTest::newRow("dailymotion") << u"http://www.dailymotion.com/video/x1"_s << 5;
    QTest::newRow("dailymotion not video") << u"http://www.dailymotion.com/user/x1"_s << 0;
    // The address is not lowered, so an upper-case host matches nothing.
    QTest::newRow("capitals are not lowered here") << u"http://WWW.YOUTUBE.COM/watch"_s << 0;
    QTest::newRow("nothing") << u"http://example.com/"_s << 0;
}

void TestSiteCatalogue::addressTokens()
{
    QFETCH(QString, address);
    // 0 means no site matched.
    QTEST(SiteCatalogue::siteForAddress(address), "site");
}

void TestSiteCatalogue::clipboardPatternsAreCaseSensitive()
{
    const SiteRow *breakRow = SiteCatalogue::site(3);
    const QString indexPage = u"see http://www.break.com/index/funny.html !"_s;
    // For row 3 the clipboard pattern is narrower than the token: an index page matches both,
    // while another path matches only the token.
    QVERIFY(indexPage.contains(breakRow->ClipboardPattern));
    QVERIFY(indexPage.contains(breakRow->AddressToken));
    QVERIFY(!u"http://www.break.com/pictures/x"_s.contains(breakRow->ClipboardPattern));
    // Pattern matching is case-sensitive too.
    QVERIFY(
        !u"http://WWW.YouTube.com/watch?v=x"_s.contains(SiteCatalogue::site(1)->ClipboardPattern));
}

void TestSiteCatalogue::engineAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("loaded"); // empty: refused
    QTest::newRow("http") << u"http://www.youtube.com/watch?v=x"_s
                          << u"http://www.youtube.com/watch?v=x"_s;
    QTest::newRow("https") << u"https://www.youtube.com/watch?v=x"_s
                           << u"https://www.youtube.com/watch?v=x"_s;
    QTest::newRow("schemeless") << u"www.youtube.com/watch?v=x"_s
                                << u"http://www.youtube.com/watch?v=x"_s;
    QTest::newRow("ftp-like host name")
        << u"ftp.example.com/watch"_s << u"http://ftp.example.com/watch"_s;
    // A host with a port is not taken for a scheme.
    QTest::newRow("host with port")
        << u"localhost:8080/watch"_s << u"http://localhost:8080/watch"_s;
    // Leading and trailing blanks are trimmed first.
    QTest::newRow("blanks around")
        << u"  youtube.com/watch?v=x "_s << u"http://youtube.com/watch?v=x"_s;
    // An upper-case scheme is accepted and lowered.
    QTest::newRow("capital scheme") << u"HTTP://youtube.com/"_s << u"http://youtube.com/"_s;
    // Only http and https load; any other scheme is refused, whatever the rest contains, a site
    // token included.
    QTest::newRow("javascript") << u"javascript:alert(document.cookie)//youtube.com/"_s
                                << QString();
    QTest::newRow("javascript capitals") << u"JavaScript:alert(1)"_s << QString();
    QTest::newRow("file") << u"file:///etc/passwd?youtube.com/"_s << QString();
    QTest::newRow("data") << u"data:text/html,<script>alert(1)</script>youtube.com/"_s << QString();
    QTest::newRow("view-source") << u"view-source:http://youtube.com/"_s << QString();
    QTest::newRow("about") << u"about:blank"_s << QString();
    QTest::newRow("ftp") << u"ftp://youtube.com/x"_s << QString();
    // An http address with no host is refused.
    QTest::newRow("no host") << u"http:///watch"_s << QString();
    // Each entry is both the row name and the typed text, adding more schemes that must all be
    // refused.
    for (const char *scheme :
         {"blob:http://youtube.com/x", "filesystem:http://youtube.com/temporary/x",
          "ws://youtube.com/", "wss://youtube.com/", "chrome://settings/youtube.com/",
          "chrome-error://chromewebdata/", "qrc:/scripts/youtube.com/", "mailto:a@youtube.com/",
          "devtools://devtools/youtube.com/", "chrome-extension://x/youtube.com/",
          "intent://youtube.com/#Intent;end", "jar:http://youtube.com/!/x"})
        QTest::newRow(scheme) << QString::fromLatin1(scheme) << QString();
    // An embedded NUL is percent-encoded in the loaded address rather than refused.
    QTest::newRow("NUL inside") << u"http://www.youtube.com/watch?v=a\0b"_s.replace(
                                       u"\\0"_s, QString(QChar(0)))
                                << u"http://www.youtube.com/watch?v=a%00b"_s;
    // A port is not a scheme: the address bar reads this as a host and port too.
    QTest::newRow("host:port, not tel:") << u"tel:123"_s << u"http://tel:123"_s;
    // An invisible direction mark is kept, encoded as its three UTF-8 bytes.
    QTest::newRow("right-to-left mark") << u"http://www.youtube.com/watch?v=\u200Fab"_s
                                        << u"http://www.youtube.com/watch?v=%E2%80%8Fab"_s;
    // Text of blanks only is refused.
    QTest::newRow("empty") << u"   "_s << QString();
}

void TestSiteCatalogue::engineAddresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, loaded);
    const QUrl url = engineAddress(typed);
    // toEncoded gives the percent-encoded form, which is why the NUL and the direction mark appear
    // escaped in the expected text.
    QCOMPARE(url.isValid() ? QString::fromUtf8(url.toEncoded()) : QString(), loaded);
}

QTEST_GUILESS_MAIN(TestSiteCatalogue)
#include "tst_sitecatalogue.moc"
