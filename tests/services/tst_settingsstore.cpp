// The per-user settings file: where it lives, what it holds, and files that are broken.
#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString App = u"Reelcatch"_s;
const QString Section = u"Settings"_s;
// What the program has always written for ClipBoard Watch on and Auto Downloader off.
const QByteArray StoredFile = "[Settings]\nOptAutoDownload=False\nOptClipBoardWatch=True\n";
} // namespace

class TestSettingsStore final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void theUsersFileIsWrittenAndReadAsBefore();
    void missingFileGivesDefaultsAndCreatesNothing();
    void writesTheIniFileWhereUsersLookForIt();
    void brokenFilesGiveDefaults_data();
    void brokenFilesGiveDefaults();

private:
    QTemporaryDir m_home;
};

void TestSettingsStore::initTestCase()
{
    // Before any settings are opened: Qt reads the config folder once.
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
}

void TestSettingsStore::theUsersFileIsWrittenAndReadAsBefore()
{
    IniSettingsStore store;
    const QString path = m_home.path() + u"/Reelcatch/Reelcatch.conf"_s;
    QCOMPARE(store.filePath(App), path);
    QCOMPARE(store.read(App, Section, u"OptClipBoardWatch"_s, u"False"_s), u"False"_s);
    QVERIFY(!QFile::exists(path));

    store.write(App, Section, u"OptClipBoardWatch"_s, u"True"_s);
    store.write(App, Section, u"OptAutoDownload"_s, u"False"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), StoredFile);
    file.close();

    // A file stored by an earlier version reads back the same.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(StoredFile);
    file.close();
    IniSettingsStore later;
    QCOMPARE(later.read(App, Section, u"OptClipBoardWatch"_s, u"False"_s), u"True"_s);
    QCOMPARE(later.read(App, Section, u"OptAutoDownload"_s, u"True"_s), u"False"_s);
}

void TestSettingsStore::missingFileGivesDefaultsAndCreatesNothing()
{
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    QCOMPARE(store.read(App, Section, u"OptClipBoardWatch"_s, u"False"_s), u"False"_s);
    QCOMPARE(QDir(config.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestSettingsStore::writesTheIniFileWhereUsersLookForIt()
{
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    store.write(App, Section, u"OptClipBoardWatch"_s, u"True"_s);
    store.write(App, Section, u"OptAutoDownload"_s, u"False"_s);
    QCOMPARE(store.filePath(App), config.path() + u"/Reelcatch/Reelcatch.conf"_s);
    QFile file(store.filePath(App));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("[Settings]\n"), text.constData());
    QVERIFY(text.contains("OptClipBoardWatch=True\n"));
    QVERIFY(text.contains("OptAutoDownload=False\n"));
    QCOMPARE(IniSettingsStore(config.path()).read(App, Section, u"OptClipBoardWatch"_s, u"False"_s),
             u"True"_s);
}

void TestSettingsStore::brokenFilesGiveDefaults_data()
{
    QTest::addColumn<QByteArray>("content"); // "<dir>": a folder where the file should be
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01Settings]\n\x80=\x81", 16);
    QTest::newRow("not valid UTF-8") << QByteArray("[Settings]\nOptClipBoardWatch=\xc3\x28\xa0\n");
    QTest::newRow("a folder") << QByteArray("<dir>");
    QTest::newRow("empty") << QByteArray();
}

void TestSettingsStore::brokenFilesGiveDefaults()
{
    QFETCH(QByteArray, content);
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    QVERIFY(QDir(config.path()).mkpath(App));
    if (content == "<dir>") {
        QVERIFY(QDir().mkpath(store.filePath(App)));
    } else {
        QFile file(store.filePath(App));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Whatever comes back is not "True", so the option starts unchecked.
    QVERIFY(store.read(App, Section, u"OptClipBoardWatch"_s, u"False"_s) != u"True"_s);
    // Writing over it neither crashes nor throws; a folder stays a folder.
    store.write(App, Section, u"OptClipBoardWatch"_s, u"True"_s);
    if (content == "<dir>")
        QVERIFY(QFileInfo(store.filePath(App)).isDir());
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
