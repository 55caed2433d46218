// Time from the watch page's load finishing to the media request reaching the server, on
// the headless road (the engine in-process, the fixture server on loopback).
//
//   bench-page-to-media [--runs 20]
#include "../../tests/common/fakes.h"
#include "../common/benchsetup.h"
#include "engineenvironment.h"
#include "mediasaver.h"
#include "messageboxes.h"
#include "requestrun.h"
#include "webenginebrowser.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    EngineEnvironment::prepare(true);
    QGuiApplication app(argc, argv);
    const int runs = countOption(app, u"runs"_s, 20);
    // With the default setting this process's traffic goes through the fixture server, so the
    // in-process engine reaches the fixture host names.
    BenchSites sites;
    FixtureServer &server = sites.server;
    FakeMessageBoxes messages;
    WebEngineBrowser browser(messages);
    QTemporaryDir dir;
    MediaSaver saver(dir.path());
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);

    QList<qint64> delays;
    for (int i = 0; i < runs; ++i) {
        RunOptions options;
        options.timeout = std::chrono::seconds(30);
        RequestRun fetch(browser, saver, options);
        qint64 loadedAt = -1;
        qint64 mediaAt = -1;
        // The load time is read from the server's own clock, the same clock that stamps recorded
        // requests, so the two times can be subtracted directly.
        auto c1 =
            QObject::connect(&browser, &Browser::pageLoaded, &app, [&](Browser::LoadResult r) {
                // Only the first successful load in a run is kept. Later loads, such as frames or
                // reloads, do not move loadedAt.
                if (r == Browser::LoadResult::Succeeded && loadedAt < 0)
                    loadedAt = server.msecsSinceStart();
            });
        auto c2 = QObject::connect(&server, &FixtureServer::requestReceived, &app,
                                   [&](const RecordedRequest &r) {
                                       // Only the first request for this video's media target
                                       // counts.
                                       if (r.target == v.mediaTarget && mediaAt < 0)
                                           mediaAt = r.msecsSinceStart;
                                   });
        QEventLoop loop;
        QObject::connect(&fetch, &RequestRun::finished, &loop, &QEventLoop::quit);
        fetch.start({QUrl(v.pageUrl), v.site, v.format});
        loop.exec();
        // Both connections outlive this iteration. Without these disconnects, later signals would
        // write into this iteration's destroyed locals.
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        // A run that misses either moment is left out. The difference is negative when the media
        // request reaches the server before the page reports it has loaded.
        if (loadedAt >= 0 && mediaAt >= 0)
            delays.append(mediaAt - loadedAt);
    }
    std::sort(delays.begin(), delays.end());
    QTextStream out(stdout);
    // If no run produced both timestamps, a message is printed and the program exits with 1.
    if (delays.isEmpty()) {
        out << "no run completed" << Qt::endl;
        return 1;
    }
    out << "page loaded -> media request, ms over " << delays.size() << " runs: median "
        << delays[delays.size() / 2] << ", min " << delays.first() << ", max " << delays.last()
        << Qt::endl;
    return 0;
}
