// The file operations every saver shares, on names taken by files, folders and links,
// and the text made safe to show.
#include "displaytext.h"
#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Tests SafeFile's moves, creation, opening and numbered names, plus the printable() filter for
// shown text. init() gives each test function a fresh temporary directory, at() builds paths
// inside it, and write() and read() put and fetch file contents there. moveNeverReplaces runs
// every case twice, once through moveToFreeName and once through moveByLink, with the target name
// free or held by a file, folder, link or dangling link. Each run checks that the saved data lands
// under the expected name and that whatever held the name is left as it was.
class TestSafeFile final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void moveNeverReplaces_data();
    void moveNeverReplaces();
    void createAndOpenNeverFollowLinks();
    void numberedNames_data();
    void numberedNames();
    void printable_data();
    void printable();

private:
    // Joins a name to the current test's temporary directory, so m_dir must already be set by
    // init().
    QString at(const QString &name) const { return m_dir->path() + u'/' + name; }
    void write(const QString &name, const QByteArray &data)
    {
        QFile f(at(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Gives an empty array when the file cannot be opened, so a missing file never matches the
    // expected content.
    QByteArray read(const QString &name) const
    {
        QFile f(at(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Replaced in init() before every test function, so each one starts in an empty directory.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSafeFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSafeFile::moveNeverReplaces_data()
{
    QTest::addColumn<bool>("byLink");   // the way for file systems without RENAME_NOREPLACE
    QTest::addColumn<QString>("taken"); // what is at the name: "", file, folder, link, dangling
    QTest::addColumn<QString>("saved");
    for (const bool byLink : {false, true}) {
        const QByteArray way = byLink ? "link and unlink: " : "renameat2: ";
        // Only the free row keeps the name v.flv; every taken kind of entry pushes the save to "v
        // (1).flv".
        QTest::newRow(QByteArray(way + "free").constData()) << byLink << QString() << u"v.flv"_s;
        QTest::newRow(QByteArray(way + "a file").constData())
            << byLink << u"file"_s << u"v (1).flv"_s;
        QTest::newRow(QByteArray(way + "a folder").constData())
            << byLink << u"folder"_s << u"v (1).flv"_s;
        QTest::newRow(QByteArray(way + "a link").constData())
            << byLink << u"link"_s << u"v (1).flv"_s;
        QTest::newRow(QByteArray(way + "a dangling link").constData())
            << byLink << u"dangling"_s << u"v (1).flv"_s;
    }
}

void TestSafeFile::moveNeverReplaces()
{
    QFETCH(bool, byLink);
    QFETCH(QString, taken);
    QFETCH(QString, saved);
    write(u"v.flv.part"_s, "video");
    write(u"other"_s, "other");
    // The .part file is what gets moved, and "other" is the link target whose content must
    // survive. The dangling link points into a missing folder, so a file appearing there would
    // mean the move wrote through the link.
    if (taken == u"file")
        write(u"v.flv"_s, "old");
    else if (taken == u"folder")
        QVERIFY(QDir().mkdir(at(u"v.flv"_s)));
    else if (taken == u"link")
        QVERIFY(QFile::link(u"other"_s, at(u"v.flv"_s)));
    else if (taken == u"dangling")
        QVERIFY(QFile::link(u"gone/planted.desktop"_s, at(u"v.flv"_s)));

    if (byLink) {
        // This way reports EEXIST instead of replacing, and the test then picks the numbered name
        // itself.
        const int e = SafeFile::moveByLink(at(u"v.flv.part"_s), at(u"v.flv"_s));
        QCOMPARE(e, taken.isEmpty() ? 0 : EEXIST);
        if (e != 0)
            QCOMPARE(SafeFile::moveByLink(at(u"v.flv.part"_s), at(u"v (1).flv"_s)), 0);
    } else {
        QString error;
        // The 0 passed here is the number the search starts at. With v.flv taken, the result is
        // the path "v (1).flv".
        QCOMPARE(SafeFile::moveToFreeName(at(u"v.flv.part"_s), at(u"v.flv"_s), 0, &error),
                 at(saved));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QCOMPARE(read(saved), QByteArray("video"));
    QVERIFY(!QFile::exists(at(u"v.flv.part"_s)));
    QCOMPARE(read(u"other"_s), QByteArray("other"));
    if (taken == u"file")
        QCOMPARE(read(u"v.flv"_s), QByteArray("old"));
    QVERIFY(!QFile::exists(at(u"gone/planted.desktop"_s)));
}

void TestSafeFile::createAndOpenNeverFollowLinks()
{
    write(u"target"_s, "keep");
    QVERIFY(QFile::link(u"target"_s, at(u"link"_s)));
    QVERIFY(QFile::link(u"missing"_s, at(u"dangling"_s)));
    for (const QString &name : {u"link"_s, u"dangling"_s, u"target"_s}) {
        // Links and dangling links are refused just like the regular file, and taken() counts each
        // of them as occupied.
        QCOMPARE(SafeFile::createNew(at(name)), -1);
        QVERIFY(SafeFile::taken(at(name)));
    }
    // errno is read straight after the call because a later call could overwrite it.
    QCOMPARE(SafeFile::openExisting(at(u"link"_s)), -1);
    QCOMPARE(errno, ELOOP);
    QVERIFY(!QFile::exists(at(u"missing"_s)));
    QCOMPARE(read(u"target"_s), QByteArray("keep"));

    const int fd = SafeFile::createNew(at(u"new"_s));
    QVERIFY(fd >= 0);
    QVERIFY(SafeFile::writeAll(fd, "abc", 3));
    ::close(fd);
    // Writes through the reopened descriptor land after "abc", giving "abcdef".
    const int again = SafeFile::openExisting(at(u"new"_s));
    QVERIFY(again >= 0);
    QVERIFY(SafeFile::writeAll(again, "def", 3)); // at its end
    ::close(again);
    QCOMPARE(read(u"new"_s), QByteArray("abcdef"));
}

void TestSafeFile::numberedNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("numbered");
    // The number goes before the last dot, so "a.b.flv" with 2 becomes "a.b (2).flv". A name
    // without a dot gets it at the end, and 0 leaves the path as it is.
    QTest::newRow("0") << u"/d/Clip.flv"_s << 0 << u"/d/Clip.flv"_s;
    QTest::newRow("1") << u"/d/Clip.flv"_s << 1 << u"/d/Clip (1).flv"_s;
    QTest::newRow("dots in the name") << u"/d/a.b.flv"_s << 2 << u"/d/a.b (2).flv"_s;
    QTest::newRow("no extension") << u"/d/Clip"_s << 3 << u"/d/Clip (3)"_s;
}

void TestSafeFile::numberedNames()
{
    QFETCH(QString, path);
    QFETCH(int, n);
    QTEST(SafeFile::numbered(path, n), "numbered");
}

void TestSafeFile::printable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // r is U+FFFD. In the escape cases below, a whole sequence, from its ESC or 8-bit introducer
    // to its terminator, shrinks to one r.
    const QString r = QString(QChar(0xFFFD));
    QTest::newRow("plain, tabs and lines kept")
        << u"No video\tfound.\nTry again"_s << u"No video\tfound.\nTry again"_s;
    QTest::newRow("unicode kept") << u"Видео 東京 🎬"_s << u"Видео 東京 🎬"_s;
    QTest::newRow("window title (OSC ... BEL)") << u"a\x1b]0;owned\x07z"_s << u"a"_s + r + u"z"_s;
    QTest::newRow("clipboard (OSC 52 ... ST)")
        << u"a\x1b]52;c;ZXZpbA==\x1b\\z"_s << u"a"_s + r + u"z"_s;
    QTest::newRow("clear screen (CSI)") << u"a\x1b[2Jz"_s << u"a"_s + r + u"z"_s;
    QTest::newRow("8-bit CSI") << u"a\u009b31mz"_s << u"a"_s + r + u"z"_s;
    QTest::newRow("8-bit OSC up to ST") << u"a\u009d0;x\u009cz"_s << u"a"_s + r + u"z"_s;
    QTest::newRow("other escape") << u"a\x1b"
                                     "cz"_s
                                  << u"a"_s + r + u"z"_s;
    // Each of CR, BS, DEL and NUL becomes its own r, while tab and newline from the first row are
    // kept.
    QTest::newRow("carriage return, backspace, DEL, NUL")
        << u"a\rb\bc\x7f"
           "d"_s +
               QChar(0)
        << u"a"_s + r + u"b"_s + r + u"c"_s + r + u"d"_s + r;
    // With no terminator, everything from ESC to the end of the text becomes a single r.
    QTest::newRow("unterminated sequence") << u"a\x1b]0;never ends"_s << u"a"_s + r;
    // U+202E would make the rest display backwards, so it is replaced and "vlf.exe" shows as
    // written.
    QTest::newRow("text turned around") << u"clip\u202Evlf.exe"_s << u"clip"_s + r + u"vlf.exe"_s;
}

void TestSafeFile::printable()
{
    QFETCH(QString, text);
    QTEST(::printable(text), "shown");
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
