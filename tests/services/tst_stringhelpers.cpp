/*
 * Checks rGetString, which returns the text between the loop-th occurrence of a before marker and
 * the after marker that follows it, through one data-driven test. Each row gives the inputs, the
 * expected piece, and the values the caller's main, before and after variables must hold once the
 * call returns, because the rows expect case-ignoring calls to lower-case them in place. Together
 * the rows fix the edge cases: occurrences counted without overlap, zero and negative counts,
 * markers that are missing, out of order or empty, and an empty main text.
 */
#include "stringhelpers.h"

#include <QTest>

class TestStringHelpers final : public QObject {
    Q_OBJECT

private slots:
    void rGetString_data();
    void rGetString();
};

void TestStringHelpers::rGetString_data()
{
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("loop");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QString>("expected");
    // The caller's variables after the call.
    QTest::addColumn<QString>("mainAfter");
    QTest::addColumn<QString>("beforeAfter");
    QTest::addColumn<QString>("afterAfter");

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // The markers for a quoted program path: a double quote opens it, and a double quote followed
    // by a blank closes it.
    const QString q = s("\""), qb = s("\" ");

    const QString command = s(R"("C:\Program Files\Internet Explorer\IEXPLORE.EXE" %1)");
    // With case ignored the piece comes back lower-cased, and main is expected lower-cased as a
    // whole, the %1 placeholder included.
    QTest::newRow("quoted program path and a placeholder")
        << command << q << qb << 1 << false
        << s(R"(c:\program files\internet explorer\iexplore.exe)") << command.toLower() << q << qb;
    // There is no opening quote, so there is no occurrence and the result is empty, yet main is
    // still lower-cased because case is ignored.
    QTest::newRow("unquoted program path") << s(R"(C:\IE\iexplore.exe %1)") << q << qb << 1 << false
                                           << QString() << s(R"(c:\ie\iexplore.exe %1)") << q << qb;
    // The closing marker needs a blank after the quote, so a quote at the very end of the text
    // does not close the piece.
    QTest::newRow("closing quote not followed by a blank")
        << s(R"("C:\IE\iexplore.exe")") << q << qb << 1 << false << QString()
        << s(R"("c:\ie\iexplore.exe")") << q << qb;

    const QString two = s("<b>one</b> and <b>two</b>");
    const QString b = s("<b>"), eb = s("</b>");
    // Counting starts at 1: loop 1 picks "one", 2 picks "two", and 3 runs past the last occurrence
    // and gives an empty string.
    QTest::newRow("first of two") << two << b << eb << 1 << true << s("one") << two << b << eb;
    QTest::newRow("second of two") << two << b << eb << 2 << true << s("two") << two << b << eb;
    QTest::newRow("third of two") << two << b << eb << 3 << true << QString() << two << b << eb;
    // Zero and negative counts select nothing. They do not fall back to the first occurrence.
    QTest::newRow("occurrence 0") << two << b << eb << 0 << true << QString() << two << b << eb;
    QTest::newRow("occurrence -1") << two << b << eb << -1 << true << QString() << two << b << eb;

    // "aa" in "aaaaa": counted without overlap it occurs at 1 and 3, not at 1, 2, 3, 4.
    const QString as = s("aaaaa|"), aa = s("aa"), bar = s("|");
    // After the second "aa" (the third and fourth characters) the piece runs up to "|", which
    // leaves the fifth "a". A third search finds no "aa" before the bar.
    QTest::newRow("occurrences do not overlap, 2nd")
        << as << aa << bar << 2 << true << s("a") << as << aa << bar;
    QTest::newRow("occurrences do not overlap, 3rd")
        << as << aa << bar << 3 << true << QString() << as << aa << bar;

    const QString mixed = s("Say <B>Hello</B> World");
    // The text has "<B>…</B>" while the markers are "<b>" and "</B>". With case ignored they still
    // match, and the caller's after marker is expected back as "</b>".
    QTest::newRow("case ignored: matches and lower-cases the caller's texts")
        << mixed << b << s("</B>") << 1 << false << s("hello") << mixed.toLower() << b << eb;
    QTest::newRow("case ignored: markers lower-cased too")
        << s("Say <b>Hello</b>") << s("<B>") << s("</B>") << 1 << false << s("hello")
        << s("say <b>hello</b>") << b << eb;
    // With case matched, "<b>" does not find "<B>". The result is empty and none of the three
    // texts change.
    QTest::newRow("case matched: different case does not match")
        << mixed << b << eb << 1 << true << QString() << mixed << b << eb;
    QTest::newRow("case matched: piece keeps its case")
        << s("Say <b>Hello</b>") << b << eb << 1 << true << s("Hello") << s("Say <b>Hello</b>") << b
        << eb;
    // Lower-casing happens even when the count selects nothing.
    QTest::newRow("lower-cased even when the occurrence is 0")
        << mixed << s("<B>") << s("</B>") << 0 << false << QString() << mixed.toLower() << b << eb;

    // Adjacent markers leave an empty piece, which gives the same value as no match at all.
    QTest::newRow("closing marker right after the opening one")
        << s("x<b></b>y") << b << eb << 1 << true << QString() << s("x<b></b>y") << b << eb;
    QTest::newRow("missing closing marker")
        << s("x<b>text") << b << eb << 1 << true << QString() << s("x<b>text") << b << eb;
    QTest::newRow("missing opening marker")
        << s("text</b>") << b << eb << 1 << true << QString() << s("text</b>") << b << eb;
    // The closing marker is searched for only after the opening one, so an earlier "</b>" does not
    // count.
    QTest::newRow("closing marker only before the opening one")
        << s("</b>x<b>y") << b << eb << 1 << true << QString() << s("</b>x<b>y") << b << eb;
    // The search for the closing "|" starts after the opening one, so "a|b|c" gives "b".
    QTest::newRow("same marker on both sides")
        << s("a|b|c") << bar << bar << 1 << true << s("b") << s("a|b|c") << bar << bar;
    QTest::newRow("empty main text")
        << QString() << b << eb << 1 << false << QString() << QString() << b << eb;
    // An empty closing marker matches right where the piece begins, so the piece is empty.
    QTest::newRow("empty closing marker: found where the piece starts")
        << s("x<b>y") << b << QString() << 1 << true << QString() << s("x<b>y") << b << QString();
    // An empty opening marker matches at the start of the text, so everything up to the first "|"
    // comes back.
    QTest::newRow("empty opening marker: found at the start")
        << s("abc|d") << QString() << bar << 1 << true << s("abc") << s("abc|d") << QString()
        << bar;
}

void TestStringHelpers::rGetString()
{
    QFETCH(QString, main);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, loop);
    QFETCH(bool, matchCase);
    QFETCH(QString, expected);

    // The row's int is narrowed to qint16 for the call. All counts used here, -1 to 3, fit.
    QCOMPARE(::rGetString(main, before, after, qint16(loop), matchCase), expected);
    // QTEST reads the local variables after the call, so these three lines check what the helper
    // did to its arguments.
    QTEST(main, "mainAfter");
    QTEST(before, "beforeAfter");
    QTEST(after, "afterAfter");
}

QTEST_GUILESS_MAIN(TestStringHelpers)
#include "tst_stringhelpers.moc"
