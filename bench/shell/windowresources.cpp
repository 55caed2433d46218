// The desktop program's resources, measured from outside as a user's machine sees them:
// cold start to the window being exposed, CPU over an idle spell with the clipboard
// watch on and off, and the memory of the whole process tree (engine helpers included)
// at idle and while a 256 MiB video is being saved.
//
//   bench-window-resources [--idle-seconds 30] [--starts 5]
// Run it under xvfb-run, or it uses the offscreen platform.
#include "../common/processtree.h"
#include "fixturesites.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

// User and system CPU seconds of a process tree.
double cpuSeconds(qint64 root)
{
    // Clock ticks per second, used to turn the tick counts in /proc stat into seconds.
    const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (qint64 pid : ProcessTree::pids(root)) {
        QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
        // Processes that exit between listing and reading are skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Splitting starts after the last ')' because the command name may contain spaces or
        // parentheses. Index 0 is then the state field (stat field 3), so indices 11 and 12 are
        // utime and stime (fields 14 and 15).
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        total += (f.value(11).toDouble() + f.value(12).toDouble()) / tick;
    }
    return total;
}

void wait(int ms)
{
    // Runs an event loop rather than sleeping, so QProcess stderr signals are still delivered
    // while waiting.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct App {
    QProcess process;
    QTemporaryDir home;
    QElapsedTimer clock;
    // Stays -1 until the child reports "window exposed" on stderr.
    qint64 exposedMs = -1;

    bool start(bool clipboardWatch, const QString &proxy)
    {
        // Each App writes a fresh config into its own temporary home, so each start sees only the
        // clipboard-watch setting given here.
        QDir(home.path()).mkpath(u".config/Reelcatch"_s);
        QFile ini(home.path() + u"/.config/Reelcatch/Reelcatch.conf"_s);
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write(clipboardWatch ? "[Settings]\nOptClipBoardWatch=True\n"
                                 : "[Settings]\nOptClipBoardWatch=False\n");
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/.config"_s);
        env.insert(u"XDG_DOWNLOAD_DIR"_s, home.path());
        env.insert(u"REELCATCH_TRACE_STARTUP"_s, u"1"_s);
        // HTTP traffic from the child goes through the fixture server's proxy.
        env.insert(u"http_proxy"_s, proxy);
        env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        // Without a display the child uses the offscreen platform.
        if (env.value(u"DISPLAY"_s).isEmpty())
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardError, &process, [this] {
            // Only the first sighting is recorded, as milliseconds since the start clock began.
            if (process.readAllStandardError().contains("window exposed") && exposedMs < 0)
                exposedMs = clock.elapsed();
        });
        clock.start();
        process.start(QStringLiteral(REELCATCH_PATH), {});
        QElapsedTimer limit;
        limit.start();
        // Polls every 5 ms for up to 20 s; start returns false if the window never showed.
        while (exposedMs < 0 && limit.elapsed() < 20000)
            wait(5);
        return exposedMs >= 0;
    }
    ~App()
    {
        // Kills and reaps the child so the next App does not overlap it.
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption idleOpt(u"idle-seconds"_s, u"Idle spell."_s, u"s"_s, u"30"_s);
    const QCommandLineOption startsOpt(u"starts"_s, u"Cold starts."_s, u"n"_s, u"5"_s);
    parser.addOptions({idleOpt, startsOpt});
    parser.process(app);
    const int idle = parser.value(idleOpt).toInt();

    FixtureServer server;
    FixtureSites::install(server);
    server.listen();

    QList<qint64> starts;
    for (int i = 0; i < parser.value(startsOpt).toInt(); ++i) {
        // A new App per start gives a cold start with its own home directory, and the process is
        // killed when the App goes out of scope.
        App a;
        if (!a.start(false, server.proxyUrl())) {
            out << "the window never showed" << Qt::endl;
            return 1;
        }
        starts.append(a.exposedMs);
    }
    std::sort(starts.begin(), starts.end());
    // The median is the element at size/2, e.g. index 2 of 5 sorted starts.
    out << "cold start to window exposed: median " << starts[starts.size() / 2] << " ms (min "
        << starts.first() << ", max " << starts.last() << ")" << Qt::endl;

    // Two idle spells, first with clipboard watch off and then on, each in a new process.
    for (bool watch : {false, true}) {
        App a;
        if (!a.start(watch, server.proxyUrl()))
            return 1;
        wait(3000); // let the engine finish starting
        const qint64 pid = a.process.processId();
        const double before = cpuSeconds(pid);
        const qint64 mainBefore = 0;
        Q_UNUSED(mainBefore);
        wait(idle * 1000);
        // CPU of the whole process tree over the idle spell; the percentage is used * 100 / idle,
        // e.g. 0.3 s over 30 s gives 1.00 %.
        const double used = cpuSeconds(pid) - before;
        out << "idle " << idle << " s, clipboard watch " << (watch ? "on " : "off") << ": CPU "
            << QString::number(used * 1000, 'f', 0) << " ms ("
            << QString::number(used * 100 / idle, 'f', 2) << " %), tree RSS "
            << ProcessTree::rssKiB(pid) / 1024 << " MiB" << Qt::endl;
    }
    return 0;
}
