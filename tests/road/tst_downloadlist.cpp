// The downloads list without a window: what it reads back after a restart, how a run's
// end becomes a row, the texts of its columns, and the queue of waiting requests.
#include "../common/browserfake.h"
#include "downloadlist.h"
#include "mediasaver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Phase = DownloadList::Phase;

// Checks DownloadList as a model on its own: rows are read from and written to a JSON file, a
// followed RequestRun turns into a row that tracks its phase and failure words, the column texts
// come from a row's byte or second counts, and rows added as waiting are handed out oldest first.
// Most tests build rows by writing a JSON file into the shared temporary directory and calling
// load(); one drives a run with the fake browser. The checks then read rows back through row(),
// the can* queries and the text methods.
class TestDownloadList final : public QObject {
    Q_OBJECT
private slots:
    void unfinishedRowsComeBackStopped_data();
    void unfinishedRowsComeBackStopped();
    void unreadableFileLeavesAnEmptyList();
    void failedLoadIsKeptWithItsWords();
    void columnTexts_data();
    void columnTexts();
    void waitingRequestsStartOldestFirst();

private:
    // One directory for the whole test object; each test or data row writes a file named after its
    // phase, its data tag or its case, so rows do not read each other's files.
    QTemporaryDir m_dir;
};

void TestDownloadList::unfinishedRowsComeBackStopped_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("resumable");
    QTest::addColumn<bool>("retry");
    // A save under way kept its ".part": resumed. A search had nothing yet: retried.
    QTest::newRow("saving") << u"saving"_s << int(Phase::Stopped) << true << false;
    // Nothing was saved before the restart, so there is no part to resume and only a retry
    // remains.
    QTest::newRow("looking") << u"looking"_s << int(Phase::Stopped) << false << true;
    QTest::newRow("waiting") << u"waiting"_s << int(Phase::Stopped) << false << true;
    QTest::newRow("saved stays saved") << u"saved"_s << int(Phase::Saved) << false << false;
    // A failed row keeps its phase and stays retryable, unlike a saved one.
    QTest::newRow("failed stays failed") << u"failed"_s << int(Phase::Failed) << false << true;
    // Phase text the list does not know is read as Stopped and offered for retry.
    QTest::newRow("an unknown phase") << u"exploded"_s << int(Phase::Stopped) << false << true;
}

void TestDownloadList::unfinishedRowsComeBackStopped()
{
    QFETCH(QString, phase);
    const QString file = m_dir.filePath(phase + u".json"_s);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Three rows: the first carries the phase under test and its counts, the second has an empty
    // id and the third an empty page, so only the first can survive the load.
    f.write(R"([{"id":"a","page":"http://www.example.org/v","site":6,"format":3,"title":"Clip",
                 "path":"/nowhere/Clip.mp4","phase":")" +
            phase.toUtf8() + R"(","received":1000,"total":4000},
               {"id":"","page":"http://www.example.org/no-id","phase":"saved"},
               {"id":"b","page":"","phase":"saved"}])");
    f.close();
    DownloadList list(file);
    QVERIFY(list.load());
    // Rows no one could ask for again are left out.
    QCOMPARE(list.rowCount(), 1);
    QTEST(int(list.row(0).phase), "after");
    QTEST(list.canResume(0), "resumable");
    QTEST(list.canRetry(0), "retry");
    QCOMPARE(list.row(0).site, 6);
    QCOMPARE(list.row(0).format, 3);
    QVERIFY(!list.canStop(0)); // nothing of it runs in this program
    QVERIFY(!list.canOpen(0)); // its file is not there

    // Written back as read.
    QVERIFY(list.save());
    // A second list on the same file shows the save kept the phase and the resumable flag the
    // first load worked out.
    DownloadList again(file);
    QVERIFY(again.load());
    QCOMPARE(again.rowCount(), 1);
    QCOMPARE(again.row(0).phase, list.row(0).phase);
    QCOMPARE(again.row(0).resumable, list.row(0).resumable);
}

void TestDownloadList::unreadableFileLeavesAnEmptyList()
{
    const QString file = m_dir.filePath(u"broken.json"_s);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    DownloadList list(file);
    // The result of load() on text that is not JSON is not checked here, only that no rows come of
    // it.
    list.load();
    QCOMPARE(list.rowCount(), 0);
    DownloadList missing(m_dir.filePath(u"none.json"_s));
    // A file that does not exist makes load() return false.
    QVERIFY(!missing.load());
    QCOMPARE(missing.rowCount(), 0);
}

void TestDownloadList::failedLoadIsKeptWithItsWords()
{
    const QString file = m_dir.filePath(u"failed.json"_s);
    FakeBrowser browser;
    MediaSaver saver(m_dir.path());
    DownloadList list(file);
    // The run gets the fake browser and a saver rooted in the temporary directory; following it
    // gives the list a row at once, in the Looking phase, before any address is known.
    RequestRun run(browser, saver, {});
    list.follow(&run);
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.row(0).phase, Phase::Looking);
    run.start({QUrl(u"http://www.example.org/missing"_s), 6, 3});
    QCOMPARE(list.row(0).page, QUrl(u"http://www.example.org/missing"_s));
    QVERIFY(list.canStop(0));
    // The failure is set on the fake before pageLoaded is emitted, so the run sees a 404 when it
    // handles the signal.
    browser.failure = {404, true};
    emit browser.pageLoaded(Browser::LoadResult::Failed, u"the server answered 404 Not Found"_s);
    QCOMPARE(list.row(0).phase, Phase::Failed);
    // The failure words follow "Failed: " with their first letter raised: "the server answered…"
    // becomes "The server answered…".
    QCOMPARE(list.statusText(0), u"Failed: The server answered 404 Not Found"_s);
    QVERIFY(list.canRetry(0));

    // list never calls save(), so the failed row reached the file by itself; a fresh list reads
    // the same status text.
    DownloadList read(file);
    QVERIFY(read.load());
    QCOMPARE(read.statusText(0), list.statusText(0));
    QSignalSpy again(&read, &DownloadList::againAsked);
    // Asking again emits againAsked with the row's page and site as a RunTarget, then drops the
    // row and rewrites the file without it.
    read.again(0);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0][0].value<RunTarget>().page, QUrl(u"http://www.example.org/missing"_s));
    QCOMPARE(again[0][0].value<RunTarget>().site, 6);
    // The new request brings its own row; this one has gone, in the file too.
    QCOMPARE(read.rowCount(), 0);
    DownloadList after(file);
    after.load();
    QCOMPARE(after.rowCount(), 0);
}

void TestDownloadList::columnTexts_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("left");
    // 1048576 bytes is 1.0 MiB and 4194304 is 4.0 MiB, so a quarter is received and the percent is
    // "25 %".
    QTest::newRow("file, size known")
        << uR"("phase":"saving","received":1048576,"total":4194304)"_s << u"1.0 MiB of 4.0 MiB"_s
        << u"25 %"_s << QString();
    // A total of -1 means the size is unknown: only the received amount is shown, with no percent.
    QTest::newRow("file, size unknown")
        << uR"("phase":"saving","received":1048576,"total":-1)"_s << u"1.0 MiB"_s << QString()
        << QString();
    // For a stream the seconds count instead of bytes: 30 of 120 s shows as "30 s of 2 min" and
    // gives 25 %.
    QTest::newRow("stream, by its seconds")
        << uR"("phase":"saving","received":1000,"secondsDone":30,"secondsTotal":120)"_s
        << u"30 s of 2 min"_s << u"25 %"_s << QString();
    // Small sizes are given in bytes; a saved row with 10 of 10 gives 100 %.
    QTest::newRow("saved") << uR"("phase":"saved","received":10,"total":10)"_s
                           << u"10 bytes of 10 bytes"_s << u"100 %"_s << QString();
}

void TestDownloadList::columnTexts()
{
    QFETCH(QString, row);
    // The data tag names the file, so each row reads its own.
    const QString file = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".json"_s);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The row's fields are wrapped with an id and a page, without which the load would drop the
    // row.
    f.write((uR"([{"id":"a","page":"http://www.example.org/v",)"_s + row + u"}]"_s).toUtf8());
    f.close();
    DownloadList list(file);
    QVERIFY(list.load());
    QTEST(list.sizeText(0), "size");
    QTEST(list.percentText(0), "percent");
    // No rate after a restart: no time left is made up.
    QTEST(list.timeLeftText(0), "left");
    QCOMPARE(list.rateText(0), QString());
    QCOMPARE(list.columnCount(), DownloadList::ColumnCount);
    // The model's Size column cell gives the same text as sizeText().
    QCOMPARE(list.data(list.index(0, DownloadList::SizeColumn)).toString(), list.sizeText(0));
}

void TestDownloadList::waitingRequestsStartOldestFirst()
{
    // An empty path: no file stands behind this list.
    DownloadList list({});
    // Counts removals, so the last check can tell a row that was taken from one that was merely
    // stopped.
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    list.addWaiting({QUrl(u"http://a.example/1"_s), 6, 3});
    list.addWaiting({QUrl(u"http://a.example/2"_s), 6, 3});
    QCOMPARE(list.row(0).page, QUrl(u"http://a.example/2"_s)); // newest on top
    QCOMPARE(list.statusText(0), u"Waiting: Waits for a save to end"_s);
    QVERIFY(list.canStop(0));
    // takeWaiting() hands out the oldest waiting request, the bottom row, and removes that row.
    QCOMPARE(list.takeWaiting()->page, QUrl(u"http://a.example/1"_s));
    // A waiting row stopped by a person does not start.
    list.stop(0);
    QCOMPARE(list.row(0).phase, Phase::Stopped);
    QVERIFY(!list.takeWaiting());
    QCOMPARE(removed.size(), 1);
}

QTEST_MAIN(TestDownloadList)
#include "tst_downloadlist.moc"
