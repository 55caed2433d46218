// Soak run: many consecutive requests through the window (example buttons, "Get", tabs,
// formats and Download) against the fixture sites, with the real engine. Every file must
// arrive with the right bytes, no request may get stuck, and the memory of the whole
// process tree after the run must stay within 10 % of its level after the first 10.
//
//   bench-soak [--requests 200]        (offscreen, or under xvfb-run)
#include "../../tests/common/windowdriver.h"
#include "../common/benchsetup.h"
#include "../common/processtree.h"
#include "engineenvironment.h"
#include "requestlist.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTextStream>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Shared stdout stream for per-request problem lines and the final summary.
QTextStream out(stdout);

} // namespace

int main(int argc, char *argv[])
{
    EngineEnvironment::prepare(true);
    QApplication app(argc, argv);
    // Number of requests comes from --requests, default 200.
    const int requests = countOption(app, u"requests"_s, 200);
    BenchSites sites;
    QTemporaryDir dir;
    WindowDriver driver(dir.path());
    if (!driver.load())
        return 1;
    ContentWindow &w = driver.window();

    const QList<FixtureVideo> videos = FixtureSites::videos();
    const FixtureVideo youtube = FixtureSites::video(u"youtube"_s);
    const FixtureVideo googleFlv = FixtureSites::video(u"google flv"_s);
    // This stays 0 if fewer than 10 requests run, and growth is then reported as 0.
    qint64 rssAfter10 = 0;
    int failures = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < requests; ++i) {
        // Requests cycle through videos.size() + 3 kinds: one Download per fixture video, then
        // example 0, example 1 and Get. With 4 videos the cycle is 7: i = 4 is example 0, i = 6 is
        // Get, and i = 7 returns to video 0.
        const int kind = i % (int(videos.size()) + 3);
        FixtureVideo expected;
        QString how;
        if (kind < videos.size()) {
            expected = videos[kind];
            how = u"Download "_s + expected.name;
            driver.chooseSite(expected.site);
            // The format is chosen only for site 2.
            if (expected.site == 2)
                driver.chooseFormat(expected.format);
            driver.download(expected.pageUrl);
        } else if (kind == videos.size()) {
            expected = youtube;
            how = u"example 0"_s;
            driver.chooseSite(1);
            driver.click(w.isButton1[0]);
        } else if (kind == videos.size() + 1) {
            expected = googleFlv;
            how = u"example 1"_s;
            driver.chooseSite(2);
            driver.click(w.isButton1[1]);
        } else {
            // "Get" on the entry of the last YouTube request.
            expected = youtube;
            how = u"Get"_s;
            driver.chooseSite(1);
            // The loop does not break, so the last matching entry is selected; the entry exists
            // because example 0 earlier in the same cycle requested it.
            for (int e = 0; e < w.List->ListCount(); ++e)
                if (w.List->List(e) == youtube.pageUrl)
                    w.List->setListIndex(e);
            driver.click(w.cmdList[0]);
        }
        // Waits up to 60 s; a null result is reported as stuck.
        Download *d = driver.waitForSave(60000);
        QString problem;
        if (!d)
            problem = u"stuck"_s;
        else if (d->state() != MediaDownload::State::Finished)
            problem = u"failed: "_s + d->errorText();
        else {
            QFile file(d->path());
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != expected.bytes())
                problem = u"wrong bytes in "_s + d->path();
            // The file is removed whether or not its bytes matched, so saved files do not pile up
            // over the run.
            file.remove();
        }
        // Any shown message counts as a problem even when the bytes were right; clearing it keeps
        // it out of the next request's report.
        if (!driver.messages.shown.isEmpty()) {
            problem += u" messages: "_s + driver.messages.texts().join(u" / "_s);
            driver.messages.shown.clear();
        }
        if (!problem.isEmpty()) {
            ++failures;
            out << "request " << i + 1 << " (" << how << "): " << problem << Qt::endl;
        }
        if (i + 1 == 10) {
            // A predicate that is never true makes this a one-second pause before memory is
            // sampled.
            waitUntil([] { return false; }, 1000);
            rssAfter10 = ProcessTree::rssKiB(getpid());
        }
    }
    waitUntil([] { return false; }, 1000);
    const qint64 rssEnd = ProcessTree::rssKiB(getpid());
    // Percent growth from the 10-request level, e.g. 400000 KiB to 430000 KiB gives +7.5 %.
    const double growth =
        rssAfter10 > 0 ? double(rssEnd - rssAfter10) * 100.0 / double(rssAfter10) : 0;
    out << requests << " requests in " << clock.elapsed() / 1000.0 << " s, " << failures
        << " failed; list holds " << w.List->ListCount() << " entries" << Qt::endl;
    out << "process tree RSS after 10: " << rssAfter10 / 1024 << " MiB, after " << requests << ": "
        << rssEnd / 1024 << " MiB (" << (growth >= 0 ? "+" : "") << QString::number(growth, 'f', 1)
        << " %)" << Qt::endl;
    // Exit 0 only with no failed request and growth of at most 10 %.
    return failures == 0 && growth <= 10.0 ? 0 : 1;
}
