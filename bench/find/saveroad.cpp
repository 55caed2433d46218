// The save road end to end, side by side: curl, wget, reelcatch-get and the window save
// the same video from the same local server in another process, Debian's nginx (run here
// with a configuration of its own on a high port) or the project's fixture server. For
// each file size: wall time (median of the runs), rate after subtracting the fixed cost
// of a tiny video, peak memory, and the requests each save made.
//
//   bench-save-road [--sizes 64,1024,2048] [--runs 3] [--servers nginx,fixture]
//                   [--folders disk,tmpfs] [--window]
//
// Runs as root (nginx keeps its single process as root). The output folder "disk" is
// under the current folder; "tmpfs" is under /dev/shm, which shows the program's own
// speed without the disk's.
#include "../../tests/common/windowdriver.h"
#include "../common/processtree.h"
#include "engineenvironment.h"
#include "fixturesites.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One stdout stream is shared by every function here.
QTextStream out(stdout);

// Both ports are fixed so that the nginx configuration, the fixture server's --port option and
// proxy() all use the same number on 127.0.0.1.
constexpr qint64 MiB = 1024 * 1024;
constexpr quint16 NginxPort = 18480;
constexpr quint16 FixturePort = 18481;

// One save by one tool. seconds stays -1 unless the saved file arrived whole, and requests stays
// -1 when the server keeps no log.
struct Sample {
    double seconds = -1; // -1: failed
    qint64 treePeakKiB = 0;
    qint64 mainPeakKiB = 0;
    double cpuSeconds = 0;     // user and system time of the tool (its process tree)
    qint64 longestStallMs = 0; // the window's event loop, for window runs
    int requests = -1;         // at the server, when it keeps a log
};

// An empty list gives -1 here, so rateText prints "-" for a tool that never succeeded. medianOf,
// below, gives 0 instead.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v[v.size() / 2];
}

qint64 medianOf(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// VmHWM is the kernel's record of the most memory this one process has had resident. If the
// process has already gone, 0 is returned.
qint64 peakOf(qint64 pid)
{
    QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// CPU time so far of this process, or of its finished children (and theirs).
double cpuOf(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Written data is flushed before each timed run, so writeback from the previous save does not slow
// the next one.
void syncDisk()
{
    QProcess::execute(u"sync"_s, {});
}

// A server in a process of its own, with the watch page of each video and its media.
class Server {
public:
    // The server process is killed and reaped when its object is destroyed, so no server outlives
    // the benchmark.
    virtual ~Server()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    virtual QString name() const = 0;
    // Serves the video of this many bytes as "big", and a tiny one.
    virtual bool serve(qint64 size) = 0;
    virtual QString pageUrl(bool big) const = 0;
    virtual QString mediaUrl(bool big) const = 0;
    virtual QString title(bool big) const = 0;
    virtual qint64 size(bool big) const = 0;
    quint16 port() const { return m_port; }
    QString proxy() const { return u"http://127.0.0.1:"_s + QString::number(m_port); }
    qint64 pid() const { return m_process.processId(); }
    // Requests logged so far, or -1 when the server keeps no log.
    virtual int requestCount() const { return -1; }

protected:
    QProcess m_process;
    quint16 m_port = 0;
};

class NginxServer final : public Server {
public:
    // Debian's nginx is in /usr/sbin, which a user's PATH may lack.
    static QString nginxProgram()
    {
        const QString found = QStandardPaths::findExecutable(u"nginx"_s);
        return found.isEmpty() ? QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s})
                               : found;
    }

    explicit NginxServer(const QString &root)
        : m_root(root)
    {
        m_port = NginxPort;
    }
    QString name() const override { return u"nginx"_s; }

    // Pages and media are written on every call, but an nginx that is already running is kept. It
    // serves files straight from disk, so a new size only needs its new files.
    bool serve(qint64 size) override
    {
        m_size = size;
        if (!QDir().mkpath(m_root + u"/www/pages"_s) || !QDir().mkpath(m_root + u"/www/media"_s) ||
            !QDir().mkpath(m_root + u"/tmp"_s))
            return false;
        if (!writeVideo(u"tiny"_s, TinySize) || !writeVideo(bigId(), size))
            return false;
        if (m_process.state() == QProcess::Running)
            return true;
        QFile conf(m_root + u"/nginx.conf"_s);
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        const QByteArray r = m_root.toUtf8();
        // With daemon and master_process off, m_process is nginx itself. The access log writes one
        // line per request, and requestCount counts those lines. /watch serves pages/<v>.html, and
        // /get_video serves media/<video_id>.flv.
        conf.write("daemon off;\nmaster_process off;\nworker_processes 1;\n"
                   "error_log " +
                   r + "/error.log;\npid " + r +
                   "/nginx.pid;\n"
                   "events { worker_connections 256; }\n"
                   "http {\n"
                   "  log_format road '$request $status $body_bytes_sent';\n"
                   "  access_log " +
                   r +
                   "/access.log road;\n"
                   "  client_body_temp_path " +
                   r + "/tmp; proxy_temp_path " + r +
                   "/tmp;\n"
                   "  fastcgi_temp_path " +
                   r + "/tmp; uwsgi_temp_path " + r +
                   "/tmp;\n"
                   "  scgi_temp_path " +
                   r +
                   "/tmp;\n"
                   "  sendfile on; tcp_nopush on;\n"
                   "  server {\n"
                   "    listen 127.0.0.1:" +
                   QByteArray::number(m_port) +
                   ";\n"
                   "    root " +
                   r +
                   "/www;\n"
                   "    location = /watch { default_type text/html; "
                   "try_files /pages/$arg_v.html =404; }\n"
                   "    location = /get_video { default_type video/x-flv; "
                   "try_files /media/$arg_video_id.flv =404; }\n"
                   "  }\n}\n");
        conf.close();
        // -p makes m_root nginx's prefix, so relative paths resolve inside the work folder.
        m_process.start(nginxProgram(), {u"-c"_s, conf.fileName(), u"-p"_s, m_root});
        if (!m_process.waitForStarted())
            return false;
        // Up when it answers.
        for (int i = 0; i < 100; ++i) {
            if (QProcess::execute(u"curl"_s, {u"-sf"_s, u"-o"_s, u"/dev/null"_s, u"-x"_s, proxy(),
                                              pageUrl(false)}) == 0)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString pageUrl(bool big) const override
    {
        // The big video's id comes from its size; for example, 1024 MiB gives watch?v=m1024.
        return u"http://www.youtube.com/watch?v="_s + (big ? bigId() : u"tiny"_s);
    }
    QString mediaUrl(bool big) const override
    {
        return u"http://www.youtube.com/get_video?video_id="_s + (big ? bigId() : u"tiny"_s) +
               u"&t=x"_s;
    }
    QString title(bool big) const override { return u"Bench "_s + (big ? bigId() : u"tiny"_s); }
    qint64 size(bool big) const override { return big ? m_size : TinySize; }
    int requestCount() const override
    {
        QFile log(m_root + u"/access.log"_s);
        // The start-up probes are logged too, but each run counts only the requests made after its
        // own "before" reading.
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : -1;
    }

private:
    // The tiny video is used to measure the fixed cost of a save, which is later subtracted from
    // the big save.
    static constexpr qint64 TinySize = 300017;
    // Any size that is not a whole number of MiB is rounded down in the id; for example, 64 MiB
    // gives "m64".
    QString bigId() const { return u"m"_s + QString::number(m_size / MiB); }
    bool writeVideo(const QString &id, qint64 size)
    {
        QFile page(m_root + u"/www/pages/"_s + id + u".html"_s);
        if (!page.open(QIODevice::WriteOnly))
            return false;
        // The page carries the video id in a swfArgs script variable and uses "Bench <id>" as its
        // title, matching title().
        page.write("<!DOCTYPE html><html><head><title>Bench " + id.toUtf8() +
                   "</title><script>var swfArgs = \"video_id=" + id.toUtf8() +
                   "&l=1&t=x&f=1\";</script></head><body></body></html>");
        const QString path = m_root + u"/www/media/"_s + id + u".flv"_s;
        // A media file that already has the right size is kept, so gigabytes are not rewritten for
        // each server start or folder.
        if (QFileInfo(path).size() == size)
            return true;
        QFile media(path);
        if (!media.open(QIODevice::WriteOnly))
            return false;
        // An 8 MiB block is generated once and written again and again, with the last write cut
        // short. For example, 20 MiB is written as 8, 8 and 4 MiB.
        const QByteArray block = FixtureServer::generatedBytes(61, 0, 8 * MiB);
        for (qint64 done = 0; done < size; done += block.size())
            media.write(block.constData(), std::min<qint64>(block.size(), size - done));
        return true;
    }

    QString m_root;
    qint64 m_size = 0;
};

class FixtureProgram final : public Server {
public:
    FixtureProgram() { m_port = FixturePort; }
    QString name() const override { return u"fixture server"_s; }
    bool serve(qint64 size) override
    {
        // The big size is passed on the server's command line, so each new size needs a fresh
        // server process.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        m_size = size;
        m_process.start(
            QCoreApplication::applicationDirPath() +
                u"/../../tests/fixtures/reelcatch-fixture-server"_s,
            {u"--port"_s, QString::number(m_port), u"--big-mib"_s, QString::number(size / MiB)});
        // The server counts as ready once it prints anything, with a 10 s limit.
        return m_process.waitForReadyRead(10000);
    }
    QString pageUrl(bool big) const override
    {
        return big ? FixtureSites::bigVideo(m_size).pageUrl
                   : FixtureSites::video(u"youtube"_s).pageUrl;
    }
    QString mediaUrl(bool big) const override
    {
        const FixtureVideo v =
            big ? FixtureSites::bigVideo(m_size) : FixtureSites::video(u"youtube"_s);
        return u"http://"_s + v.mediaHost + v.mediaTarget;
    }
    QString title(bool big) const override
    {
        return big ? FixtureSites::bigVideo(m_size).title : FixtureSites::video(u"youtube"_s).title;
    }
    qint64 size(bool big) const override
    {
        return big ? m_size : FixtureSites::video(u"youtube"_s).size;
    }

private:
    qint64 m_size = 0;
};

// Runs a program to its end, sampling the memory of its process tree.
Sample runProgram(const QString &program, const QStringList &args, const QString &output,
                  qint64 expected, const Server &server)
{
    // Disk writes are flushed before the request count and the clock are read. Every 5 ms the
    // sampler records the peak tree RSS and the main process's VmHWM.
    syncDisk();
    const int before = server.requestCount();
    Sample s;
    QProcess p;
    QEventLoop loop;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &loop, [&] {
        if (p.processId() <= 0)
            return;
        s.treePeakKiB = std::max(s.treePeakKiB, ProcessTree::rssKiB(p.processId()));
        s.mainPeakKiB = std::max(s.mainPeakKiB, peakOf(p.processId()));
    });
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    // The child CPU time is a difference of RUSAGE_CHILDREN readings. It counts this tool once
    // QProcess has reaped it, plus any descendants the tool itself waited for.
    const double cpuBefore = cpuOf(RUSAGE_CHILDREN);
    clock.start();
    p.start(program, args);
    sampler.start(5);
    // If the program cannot start, the loop is skipped and the failed-start state makes the checks
    // below report a failure.
    if (p.waitForStarted())
        loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    s.cpuSeconds = cpuOf(RUSAGE_CHILDREN) - cpuBefore;
    QString saved = output;
    // An empty output path means the tool names the file it saved on its standard output.
    if (saved.isEmpty())
        saved = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // A save counts only with exit code 0 and a file of exactly the expected size. Anything else
    // prints up to 300 bytes of the tool's error output.
    if (p.exitCode() == 0 && QFileInfo(saved).size() == expected)
        s.seconds = seconds;
    else
        out << "  " << program << " failed: " << p.readAllStandardError().left(300) << Qt::endl;
    // The saved file is deleted after every run, so each run writes a new file.
    QFile::remove(saved);
    if (before >= 0)
        s.requests = server.requestCount() - before;
    return s;
}

struct Runner {
    Server &server;
    QString folder;
    std::unique_ptr<WindowDriver> window;
    QSet<qint64> serverPids;

    Sample curl(bool big)
    {
        return runProgram(u"curl"_s,
                          {u"-s"_s, u"-o"_s, folder + u"/curl.flv"_s, u"-x"_s, server.proxy(),
                           server.mediaUrl(big)},
                          folder + u"/curl.flv"_s, server.size(big), server);
    }
    Sample wget(bool big)
    {
        return runProgram(u"wget"_s,
                          {u"-q"_s, u"-O"_s, folder + u"/wget.flv"_s, u"-e"_s, u"use_proxy=yes"_s,
                           u"-e"_s, u"http_proxy="_s + server.proxy(), server.mediaUrl(big)},
                          folder + u"/wget.flv"_s, server.size(big), server);
    }
    Sample get(bool big)
    {
        // The output path is left empty because reelcatch-get picks the file name inside the
        // folder and prints it.
        return runProgram(
            QCoreApplication::applicationDirPath() + u"/../../src/cli/reelcatch-get"_s,
            {u"--proxy"_s, server.proxy(), u"--output"_s, folder, server.pageUrl(big)}, {},
            server.size(big), server);
    }
    // The window in this process: from the click to the saved file. Memory is sampled
    // in a thread of its own, so that sampling never holds up the window's event loop,
    // whose longest pause is measured by a 5 ms beat.
    Sample inWindow(bool big)
    {
        syncDisk();
        const int before = server.requestCount();
        Sample s;
        std::atomic<bool> sampling = true;
        std::atomic<qint64> treePeak = 0;
        const qint64 serverPid = server.pid();
        // This process's tree includes server processes it started, such as the fixture server.
        // Their processes are left out, so only the window and the engine's helper processes are
        // counted.
        std::thread sampler([&] {
            while (sampling) {
                const QList<qint64> servers = ProcessTree::pids(serverPid);
                qint64 total = 0;
                for (qint64 pid : ProcessTree::pids(getpid()))
                    if (!servers.contains(pid))
                        total += ownRssKiB(pid);
                // Only this thread writes treePeak, so reading it, taking the larger value and
                // storing it cannot lose an update.
                treePeak = std::max<qint64>(treePeak, total);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QElapsedTimer beat;
        beat.start();
        QTimer beater;
        // Each tick records the time since the previous one. A 5 ms tick that arrives 40 ms late
        // records 40.
        QObject::connect(&beater, &QTimer::timeout, &beater,
                         [&] { s.longestStallMs = std::max(s.longestStallMs, beat.restart()); });
        QElapsedTimer clock;
        const double cpuBefore = cpuOf(RUSAGE_SELF);
        clock.start();
        beater.start(5);
        window->download(server.pageUrl(big));
        // The window has up to 900000 ms (15 minutes) to finish the save.
        Download *d = window->waitForSave(900000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        s.cpuSeconds = cpuOf(RUSAGE_SELF) - cpuBefore;
        beater.stop();
        // The sampler thread is stopped and joined before treePeak is read, so the final value
        // holds every sample taken.
        sampling = false;
        sampler.join();
        s.treePeakKiB = treePeak;
        // Success needs a finished download whose file has exactly the expected size.
        if (d && d->state() == Download::State::Finished &&
            QFileInfo(d->path()).size() == server.size(big))
            s.seconds = seconds;
        else
            out << "  window failed: " << (d ? d->errorText() : u"not in time"_s) << Qt::endl;
        if (d)
            QFile::remove(d->path());
        if (before >= 0)
            s.requests = server.requestCount() - before;
        return s;
    }

    // Returns the VmRSS of one process in KiB, or 0 when the process is gone or has no such line.
    static qint64 ownRssKiB(qint64 pid)
    {
        QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return 0;
    }
};

QString rateText(qint64 bytes, double seconds)
{
    // Any seconds value of 0 or less, including a failed -1, prints "-". For example, 1024 MiB in
    // 4 s prints "256 MiB/s".
    return seconds > 0 ? QString::number(double(bytes) / MiB / seconds, 'f', 0) + u" MiB/s"_s
                       : u"-"_s;
}

} // namespace

int main(int argc, char *argv[])
{
    // The engine environment is prepared before the application object exists.
    EngineEnvironment::prepare(true);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sizesOpt(u"sizes"_s, u"File sizes in MiB."_s, u"list"_s,
                                      u"64,1024,2048"_s);
    const QCommandLineOption runsOpt(u"runs"_s, u"Runs of each."_s, u"n"_s, u"3"_s);
    const QCommandLineOption serversOpt(u"servers"_s, u"nginx, fixture."_s, u"list"_s,
                                        u"nginx,fixture"_s);
    const QCommandLineOption foldersOpt(u"folders"_s, u"disk, tmpfs."_s, u"list"_s,
                                        u"disk,tmpfs"_s);
    const QCommandLineOption windowOpt(u"window"_s, u"Save through the window too."_s);
    parser.addOptions({sizesOpt, runsOpt, serversOpt, foldersOpt, windowOpt});
    parser.process(app);
    const int runs = parser.value(runsOpt).toInt();

    // Both folders, and everything in them, are removed when these objects are destroyed at the
    // end of main.
    QTemporaryDir work(QDir::currentPath() + u"/bench-road-XXXXXX"_s);
    QTemporaryDir shm(u"/dev/shm/bench-road-XXXXXX"_s);
    std::vector<std::unique_ptr<Server>> servers;
    // Names other than "nginx" and "fixture" are ignored. nginx is left out, with a message, when
    // its program cannot be found.
    for (const QString &s : parser.value(serversOpt).split(u','))
        if (s == u"nginx" && NginxServer::nginxProgram().isEmpty())
            out << "nginx is not installed (apt-get install nginx-light): left out" << Qt::endl;
        else if (s == u"nginx")
            servers.push_back(std::make_unique<NginxServer>(work.path() + u"/nginx"_s));
        else if (s == u"fixture")
            servers.push_back(std::make_unique<FixtureProgram>());

    out << "== save road, " << runs << " runs each, median; " << QSysInfo::prettyProductName()
        << ", " << QThread::idealThreadCount() << " cores" << Qt::endl;
    for (auto &server : servers) {
        for (const QString &where : parser.value(foldersOpt).split(u',')) {
            // Each server writes to its own folder; for example, "tmpfs" with nginx gives
            // <shm>/out-nginx.
            const QString folder =
                (where == u"tmpfs" ? shm.path() : work.path()) + u"/out-"_s + server->name();
            QDir().mkpath(folder);
            // A runner is made per server and folder. Its window stays null until --window asks
            // for one.
            Runner runner{*server, folder, nullptr, {}};
            for (const QString &mib : parser.value(sizesOpt).split(u',')) {
                const qint64 size = mib.toLongLong() * MiB;
                // If a server cannot serve a size, the whole benchmark stops with exit code 1.
                if (!server->serve(size)) {
                    out << server->name() << ": cannot serve " << mib << " MiB" << Qt::endl;
                    return 1;
                }
                runner.serverPids = {server->pid()};
                // The window runs in this process, so its requests go through the application
                // proxy to the current server's port.
                QNetworkProxy::setApplicationProxy(
                    QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, server->port()));
                // The window is created once per runner. Its first, untimed save of the tiny video
                // absorbs the engine's start-up, so no measured run includes it.
                if (parser.isSet(windowOpt) && !runner.window) {
                    runner.window = std::make_unique<WindowDriver>(folder);
                    if (!runner.window->load())
                        return 1;
                    runner.window->chooseSite(1);
                    runner.inWindow(false); // the engine starts with the first request
                }
                struct Tool {
                    QString name;
                    std::function<Sample(bool)> run;
                    QList<Sample> tiny, big;
                };
                QList<Tool> tools = {
                    {u"curl"_s, [&](bool b) { return runner.curl(b); }, {}, {}},
                    {u"wget"_s, [&](bool b) { return runner.wget(b); }, {}, {}},
                    {u"reelcatch-get"_s, [&](bool b) { return runner.get(b); }, {}, {}},
                };
                if (runner.window)
                    tools.append({u"window"_s, [&](bool b) { return runner.inWindow(b); }, {}, {}});
                // Each tool saves the tiny video and then the big one in every run, so each big
                // save is paired with the tiny save that ran just before it.
                for (int i = 0; i < runs; ++i)
                    for (Tool &t : tools) {
                        t.tiny.append(t.run(false));
                        t.big.append(t.run(true));
                    }
                out << "\n"
                    << server->name() << ", " << mib << " MiB, folder on " << where << Qt::endl;
                double curlRate = 0;
                for (const Tool &t : tools) {
                    // Each big run less the tiny run just before it: the two ran under the
                    // same load, which a machine shared with other work changes by the minute.
                    QList<double> tiny, big, transfers, cpuBig, cpuTransfers;
                    QList<qint64> tree, main, stall, requests;
                    for (qsizetype i = 0; i < t.big.size(); ++i) {
                        const Sample &b = t.big[i];
                        const Sample &s = t.tiny[i];
                        tree.append(b.treePeakKiB);
                        main.append(b.mainPeakKiB);
                        stall.append(b.longestStallMs);
                        requests.append(b.requests);
                        // Memory, stall and request figures are taken from every big run. Timing
                        // pairs where either save failed are dropped.
                        if (b.seconds <= 0 || s.seconds <= 0)
                            continue;
                        tiny.append(s.seconds);
                        big.append(b.seconds);
                        transfers.append(b.seconds - s.seconds);
                        cpuBig.append(b.cpuSeconds);
                        cpuTransfers.append(b.cpuSeconds - s.cpuSeconds);
                    }
                    const double transfer = median(transfers);
                    // Dividing by the transfer time gives the transfer rate. For example, 1024 MiB
                    // with big 5 s and tiny 1 s gives 4 s of transfer, which is 256 MiB/s.
                    const double rate = transfer > 0 ? double(size) / MiB / transfer : 0;
                    // curl is first in tools, so curlRate is already set when the other tools are
                    // printed. If curl has no successful pair, every ratio prints 0.
                    if (t.name == u"curl")
                        curlRate = rate;
                    out << "  " << t.name.leftJustified(14) << " wall "
                        << QString::number(median(big), 'f', 2) << " s, tiny "
                        << QString::number(median(tiny), 'f', 2) << " s, transfer "
                        << rateText(size, transfer) << " ("
                        << QString::number(curlRate > 0 ? rate / curlRate : 0, 'f', 2)
                        << "x curl), whole " << rateText(size, median(big)) << ", CPU "
                        << QString::number(median(cpuBig), 'f', 2) << " s ("
                        << QString::number(median(cpuTransfers) * 1024 * MiB / double(size), 'f', 2)
                        << " s per GiB moved)"
                        << ", peak tree RSS " << medianOf(tree) / 1024 << " MiB";
                    // Window runs never set mainPeakKiB, so their median is 0 and this part is
                    // left out.
                    if (medianOf(main) > 0)
                        out << " (main " << medianOf(main) / 1024 << " MiB)";
                    if (t.name == u"window")
                        out << ", longest event-loop stall " << medianOf(stall) << " ms";
                    // When the server keeps no log every count is -1, so the request figure is
                    // left out.
                    if (medianOf(requests) >= 0)
                        out << ", " << medianOf(requests) << " requests";
                    out << Qt::endl;
                }
            }
        }
    }
    return 0;
}
