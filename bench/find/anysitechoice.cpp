// How soon the Any site finder chooses: from the start of a request to the first byte of
// the chosen video reaching the server, for a page that plays nothing by itself, one that
// autoplays its only video, one that plays an advert first, and an HLS page. The engine
// runs in-process, the fixture server on loopback, answering at once and 100 ms late.
//
//   bench-anysite-choice [--runs 10]
#include "../../tests/common/fakes.h"
#include "../common/benchsetup.h"
#include "engineenvironment.h"
#include "mediasaver.h"
#include "modernsites.h"
#include "requestrun.h"
#include "sitecatalogue.h"
#include "streammedia.h"
#include "webenginebrowser.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct Figures {
    QList<qint64> firstByte;
    QString failure;
};

QString spread(QList<qint64> ms)
{
    if (ms.isEmpty())
        return u"no run completed"_s;
    std::sort(ms.begin(), ms.end());
    return u"median "_s + QString::number(ms[ms.size() / 2]) + u" ms (min "_s +
           QString::number(ms.first()) + u", max "_s + QString::number(ms.last()) + u')';
}

} // namespace

int main(int argc, char *argv[])
{
    EngineEnvironment::prepare(true);
    QGuiApplication app(argc, argv);
    const int runs = countOption(app, u"runs"_s, 10);
    const QString media = QStringLiteral(REELCATCH_STREAM_BENCH_MEDIA);
    if (const QString error = StreamMedia::make(media); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    BenchSites sites;
    FixtureServer &server = sites.server;
    ModernSites::install(server, media);
    FakeMessageBoxes messages;
    WebEngineBrowser browser(messages);
    QTextStream out(stdout);

    const QList<std::pair<QString, QString>> pages = {
        {u"plain video element"_s, u"/watch/plain"_s},
        {u"autoplays its video"_s, u"/watch/autoplay"_s},
        {u"advert first (5 s)"_s, u"/watch/advert"_s},
        {u"HLS master"_s, u"/watch/hls"_s},
    };
    // Near, and far: every answer 100 ms late, as from a server across the world.
    for (const int delay : {0, 100}) {
        server.setDefaultDelayMs(delay);
        for (const auto &[name, path] : pages) {
            Figures f;
            for (int i = 0; i < runs; ++i) {
                QTemporaryDir dir;
                MediaSaver saver(dir.path());
                RunOptions options;
                options.timeout = std::chrono::seconds(60);
                RequestRun run(browser, saver, options);
                QElapsedTimer clock;
                qint64 firstByte = -1;
                QEventLoop loop;
                QObject::connect(&run, &RequestRun::downloadStarted, &loop, [&](Download *d) {
                    QObject::connect(d, &Download::progress, &loop, [&](qint64 received) {
                        if (received > 0 && firstByte < 0)
                            firstByte = clock.elapsed();
                    });
                });
                QObject::connect(&run, &RequestRun::finished, &loop,
                                 [&](const RequestRun::Result &r) {
                                     if (r.outcome != RequestRun::Outcome::Saved)
                                         f.failure = r.text;
                                     loop.quit();
                                 });
                clock.start();
                run.start(
                    {QUrl(ModernSites::pageUrl(path)), SiteCatalogue::anyPageSite(), FormatMp4});
                loop.exec();
                if (firstByte >= 0)
                    f.firstByte.append(firstByte);
            }
            out << name << u", answers "_s << delay << u" ms late: request to first byte, "_s
                << spread(f.firstByte) << u" over "_s << f.firstByte.size() << u" runs"_s
                << (f.failure.isEmpty() ? QString() : u"; failed: "_s + f.failure) << Qt::endl;
        }
    }
    return 0;
}
