// reelcatch-get for a small fixture video, engine start included: wall time and the peak
// memory of its whole process tree, sampled every 5 ms.
//
//   bench-cli-run [--runs 5]
#include "../common/benchsetup.h"
#include "../common/processtree.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = countOption(app, u"runs"_s, 5);
    // Passing false means this process's traffic does not go through the fixture server. The child
    // program is given the proxy by --proxy instead.
    BenchSites sites(false);
    FixtureServer &server = sites.server;
    const FixtureVideo v = FixtureSites::video(u"youtube"_s);
    QTextStream out(stdout);
    QList<double> walls;
    QList<qint64> peaks;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        QProcess p;
        QElapsedTimer clock;
        qint64 peak = 0;
        QTimer sample;
        // Each 5 ms tick sums the resident size of the child's whole process tree and keeps the
        // largest total. processId() is 0 before the child starts and after it exits, so those
        // ticks add nothing.
        QObject::connect(&sample, &QTimer::timeout, &app, [&] {
            if (p.processId() > 0)
                peak = std::max(peak, ProcessTree::rssKiB(p.processId()));
        });
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        clock.start();
        p.start(QStringLiteral(REELCATCH_GET_PATH),
                {u"--proxy"_s, server.proxyUrl(), u"--output"_s, dir.path(), v.pageUrl});
        // The sampler starts after the child is started and only fires while loop.exec() runs.
        sample.start(5);
        loop.exec();
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        // One failed run ends the whole benchmark with exit code 1 and prints no figures.
        if (p.exitCode() != 0) {
            out << "run failed: " << p.readAllStandardError() << Qt::endl;
            return 1;
        }
        walls.append(wall);
        peaks.append(peak);
    }
    // Walls and peaks are sorted separately, so the median wall time and the median peak can come
    // from different runs.
    std::sort(walls.begin(), walls.end());
    std::sort(peaks.begin(), peaks.end());
    // The video size is printed in thousands of bytes, and the RSS figures, which are in KiB, are
    // divided by 1024 to give MiB.
    out << "reelcatch-get, " << v.size / 1000 << " kB video, " << walls.size()
        << " runs: wall median " << QString::number(walls[walls.size() / 2], 'f', 2) << " s (min "
        << QString::number(walls.first(), 'f', 2) << "), peak tree RSS median "
        << peaks[peaks.size() / 2] / 1024 << " MiB (max " << peaks.last() / 1024 << ")" << Qt::endl;
    return 0;
}
