// The window's page watcher: from the watch page's load finishing to the media request
// reaching the server, through the real window and engine (the watcher polls the
// browser, so this includes its beat).
//
//   bench-watcher-latency [--runs 20]
#include "../../tests/common/windowdriver.h"
#include "../common/benchsetup.h"
#include "../common/processtree.h"
#include "engineenvironment.h"
#include "webenginebrowser.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    EngineEnvironment::prepare(true);
    QApplication app(argc, argv);
    const int runs = countOption(app, u"runs"_s, 20);
    BenchSites sites;
    FixtureServer &server = sites.server;
    QTemporaryDir dir;
    WindowDriver driver(dir.path());
    if (!driver.load())
        return 1;
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    QTextStream out(stdout);

    // The first Download right after the window shows: the engine starts on demand.
    QElapsedTimer first;
    first.start();
    driver.download(v.pageUrl);
    if (!driver.waitForSave())
        return 1;
    out << "first Download after start-up, saved in " << first.elapsed() << " ms" << Qt::endl;

    QList<qint64> delays;
    for (int i = 0; i < runs; ++i) {
        qint64 loadedAt = -1, mediaAt = -1;
        auto c1 = QObject::connect(driver.browser.engine(), &Browser::pageLoaded, &app,
                                   [&](Browser::LoadResult r) {
                                       if (r == Browser::LoadResult::Succeeded && loadedAt < 0)
                                           loadedAt = server.msecsSinceStart();
                                   });
        auto c2 = QObject::connect(&server, &FixtureServer::requestReceived, &app,
                                   [&](const RecordedRequest &r) {
                                       if (r.target == v.mediaTarget && mediaAt < 0)
                                           mediaAt = r.msecsSinceStart;
                                   });
        driver.download(v.pageUrl);
        Download *d = driver.waitForSave();
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        if (d && loadedAt >= 0 && mediaAt >= 0)
            delays.append(mediaAt - loadedAt);
        if (d)
            QFile::remove(d->path());
    }
    std::sort(delays.begin(), delays.end());
    if (delays.isEmpty())
        return 1;
    out << "page loaded -> media request through the window, ms over " << delays.size()
        << " runs: median " << delays[delays.size() / 2] << ", min " << delays.first() << ", max "
        << delays.last() << Qt::endl;

    // Memory of the whole process tree at rest, and at its peak while a 256 MiB video is
    // saved through the window (the fixture server shares this process).
    waitUntil([] { return false; }, 1000);
    const qint64 idle = ProcessTree::rssKiB(getpid());
    const FixtureVideo big = FixtureSites::bigVideo(256ll * 1024 * 1024);
    FixtureSites::installBig(server, big.size);
    qint64 peak = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, &app,
                     [&] { peak = std::max(peak, ProcessTree::rssKiB(getpid())); });
    sample.start(20);
    driver.download(big.pageUrl);
    Download *d = driver.waitForSave(120000);
    sample.stop();
    if (!d || d->state() != MediaDownload::State::Finished)
        return 1;
    QFile::remove(d->path());
    out << "process tree RSS: at rest " << idle / 1024 << " MiB, peak while saving 256 MiB "
        << peak / 1024 << " MiB" << Qt::endl;
    return 0;
}
