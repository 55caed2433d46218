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
} // namespace

class TestSettingsStore final : public QObject {
    Q_OBJECT
private slots:
    void missingFileGivesDefaultsAndCreatesNothing();
    void writesTheIniFileWhereUsersLookForIt();
    void brokenFilesGiveDefaults_data();
    void brokenFilesGiveDefaults();
};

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
