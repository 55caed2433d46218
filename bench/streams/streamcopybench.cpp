// Saving streams side by side: the program's stream save (planned, fetched N segments at once,
// joined) and the `ffmpeg -c copy` command on the same HLS and DASH inputs, served by the
// fixture server in a process of its own, at once and with a delay before every answer (a far
// server). Each save runs as a process of its own too, so that wall time and peak RSS (from
// wait4) are measured the same way for both. Both outputs are checked against the source's
// packets.
//
//   bench-stream-copy [--lengths 12,120] [--runs 5] [--delays 0,100] [--fragments 4]
//                     [--server path/to/reelcatch-fixture-server]
//   bench-stream-copy --save URL --proxy PORT --out PATH   (one save; used by the above)
//   bench-stream-copy --copy URL --proxy PORT --out PATH   (one StreamCopy, for comparison)
#include "download.h"
#include "mediasaver.h"
#include "packetdigest.h"
#include "streamcopy.h"
#include "streammedia.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the measuring child inherits this process's environment, proxy
// variables included.
extern char **environ;

using namespace Qt::StringLiterals;

namespace {

// One stream on stdout serves both the table and the child modes; in a child run by runMeasured,
// stdout is the log file, so the child's "failed: …" line ends up in Measured::output.
QTextStream out(stdout);

// The generated streams' bitrate and picture size, also printed in the line that follows their
// creation.
constexpr int BitrateKbps = 5000;
constexpr QSize PictureSize(1280, 720);

// Takes the list by value, so sorting leaves the caller's copy alone. For an even count it returns
// the upper of the two middle values: {1,2,3,4} gives v[2] = 3. An empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// ok holds only when the program's code in the result file and the wrapper's own exit status are
// both zero; output holds the run's combined stdout and stderr, or the spawn error text.
struct Measured {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user and system
    // ru_maxrss as written by bench-rusage-run, which on Linux is in KiB.
    qint64 peakKiB = 0;
    QString output;
};

// Runs a program to its end through bench-rusage-run; its stdout and stderr are kept.
Measured runMeasured(const QString &program, const QStringList &args)
{
    // ok starts false, so every early return reports a failed run.
    Measured m;
    // The log and result files live in a fresh directory, removed when the function returns after
    // both have been read.
    QTemporaryDir dir;
    const QByteArray log = QFile::encodeName(dir.filePath(u"log"_s));
    const QString result = dir.filePath(u"result"_s);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's fd 1 is opened on the log; the dup2 must come after it, so that fd 2 copies the
    // log and not this process's stderr.
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The words follow bench-rusage-run's usage, RESULT PROGRAM [ARGS...]; posix_spawn (not
    // spawnp) needs the wrapper's path here.
    QList<QByteArray> words{QByteArrayLiteral(REELCATCH_RUSAGE_RUN), QFile::encodeName(result),
                            QFile::encodeName(program)};
    for (const QString &a : args)
        words.append(a.toUtf8());
    // The pointers point into the words' buffers, which stay alive until the spawn returns.
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, hence strerror(spawned).
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m.output = QString::fromLocal8Bit(strerror(spawned));
        return m;
    }
    int status = 0;
    // Retried only when a signal interrupts the wait. status is the wrapper's: 1 when the program
    // failed or the result could not be closed, 2 on usage, spawn or open errors.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    QFile logFile(QString::fromLocal8Bit(log));
    if (logFile.open(QIODevice::ReadOnly))
        m.output = QString::fromUtf8(logFile.readAll()).trimmed();
    QFile figures(result);
    if (!figures.open(QIODevice::ReadOnly))
        return m;
    // simplified drops the trailing newline, so "0 1.234000 0.500000 20480\n" gives four fields;
    // an empty or missing result leaves ok false.
    const QList<QByteArray> f = figures.readAll().simplified().split(' ');
    if (f.size() != 4)
        return m;
    // f[0] is the code the wrapper derived, 128 + signal for a killed program; the wrapper's own
    // status also catches a result file that failed to close.
    m.ok = f[0] == "0" && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.seconds = f[1].toDouble();
    m.cpuSeconds = f[2].toDouble();
    m.peakKiB = f[3].toLongLong();
    return m;
}

// CPU seconds a process has used so far (user and system).
double cpuSeconds(qint64 pid)
{
    // A process that has ended, or a system without /proc, gives 0.
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold blanks; utime and stime are the
    // 14th and 15th of the whole line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the ") " cut, the first field is the line's 3rd (state), so utime (14th) is index 11
    // and stime (15th) index 12.
    if (fields.size() < 13)
        return 0;
    // Clock ticks over ticks per second: 250 + 50 ticks at 100 Hz gives 3.0 s.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The first three fields of /proc/loadavg, or "?"; printed before and after the table to show what
// else was loading the machine.
QString loadAverage()
{
    QFile f(u"/proc/loadavg"_s);
    return f.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '))
               : u"?"_s;
}

// One copy in this process: the child side of runMeasured.
int copyOnce(const QString &url, quint16 proxyPort, const QString &base)
{
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxyPort));
    StreamCopy copy;
    int fd = -1;
    QString path;
    // StreamCopy calls this with the extension it picks. O_EXCL makes an existing file fail the
    // open, and O_NOFOLLOW refuses a symlink; either way, the error text goes back in the
    // StreamOutput.
    const auto open = [&](const QString &extension) {
        path = base + u'.' + extension;
        fd = ::open(QFile::encodeName(path).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        return StreamOutput{fd, fd < 0 ? QString::fromLocal8Bit(strerror(errno)) : QString()};
    };
    // Stays 1 unless finished is emitted, so a failure or an early quit exits with 1.
    int code = 1;
    QObject::connect(&copy, &StreamCopy::finished, &copy,
                     [&](const QString &, qint64 bytes, double duration) {
                         out << path << ' ' << bytes << ' ' << duration << Qt::endl;
                         code = 0;
                         QCoreApplication::quit();
                     });
    QObject::connect(&copy, &StreamCopy::failed, &copy, [&](const QString &reason) {
        out << "failed: " << reason << Qt::endl;
        QCoreApplication::quit();
    });
    copy.start(StreamSource{QUrl(url), {}, {}, {}}, open);
    // Runs until one of the two handlers calls quit.
    QCoreApplication::exec();
    // The descriptor opened by the lambda is closed here, once the event loop has ended.
    if (fd >= 0)
        ::close(fd);
    return code;
}

// One save by the program's stream saver in this process: the child side of runMeasured.
int saveOnce(const QString &url, quint16 proxyPort, const QString &base, int fragments)
{
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxyPort));
    // The folder and page title both come from base: main passes oursBase and afterwards reads
    // oursBase + ".mp4".
    MediaSaver saver(QFileInfo(base).path());
    SavePolicy policy;
    // The number of segments fetched at once, from --fragments, whose default is "4".
    policy.concurrentFragments = fragments;
    saver.setPolicy(policy);
    MediaRequest request;
    request.kind = MediaRequest::Kind::Stream;
    request.url = QUrl(url);
    request.pageUrl = QUrl(u"http://media.example.com/watch"_s);
    request.pageTitle = QFileInfo(base).fileName();
    // The Download is the context of both connections below, so the handlers go when it does.
    Download *d = saver.save(request);
    int code = 1;
    QObject::connect(d, &Download::finished, d, [&](const QString &path) {
        out << path << Qt::endl;
        code = 0;
        QCoreApplication::quit();
    });
    QObject::connect(d, &Download::failed, d, [&](const QString &reason) {
        out << "failed: " << reason << Qt::endl;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return code;
}

// How a saved file differs from its source, video and audio; empty when it does not.
QString difference(const QString &saved, const QString &source)
{
    // Video is compared first, and the first difference found is returned, so an audio difference
    // shows only when video matches.
    for (const bool video : {true, false}) {
        const QString d = compareTracks(digestTrack(saved, video), digestTrack(source, video));
        if (!d.isEmpty())
            return (video ? u"video: "_s : u"audio: "_s) + d;
    }
    return {};
}

// KiB to MiB with one decimal: 20480 gives "20.0 MiB".
QString kib(qint64 k)
{
    return QString::number(double(k) / 1024.0, 'f', 1) + u" MiB"_s;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption lengthsOpt(u"lengths"_s, u"Lengths of the streams, in seconds."_s,
                                        u"s,s,..."_s, u"12,120"_s);
    const QCommandLineOption runsOpt(u"runs"_s, u"Runs of each."_s, u"n"_s, u"5"_s);
    const QCommandLineOption serverOpt(u"server"_s, u"The fixture server program."_s, u"path"_s,
                                       QStringLiteral(REELCATCH_FIXTURE_SERVER));
    const QCommandLineOption copyOpt(u"copy"_s, u"Copy one stream and end."_s, u"url"_s);
    const QCommandLineOption proxyOpt(u"proxy"_s, u"Fixture server port, for --copy."_s, u"port"_s);
    const QCommandLineOption outOpt(u"out"_s, u"Output path without extension, for --copy."_s,
                                    u"path"_s);
    const QCommandLineOption saveOpt(u"save"_s, u"Save one stream and end."_s, u"url"_s);
    const QCommandLineOption delaysOpt(u"delays"_s, u"Server delays before each answer, ms."_s,
                                       u"ms,ms,..."_s, u"0,100"_s);
    const QCommandLineOption fragmentsOpt(u"fragments"_s, u"Segments fetched at once."_s, u"n"_s,
                                          u"4"_s);
    parser.addOptions({lengthsOpt, runsOpt, serverOpt, copyOpt, proxyOpt, outOpt, saveOpt,
                       delaysOpt, fragmentsOpt});
    // Exits here on --help.
    parser.process(app);
    // --save and --copy are the one-shot child modes, handled before any streams are made.
    if (parser.isSet(saveOpt))
        return saveOnce(parser.value(saveOpt), quint16(parser.value(proxyOpt).toUInt()),
                        parser.value(outOpt), parser.value(fragmentsOpt).toInt());
    if (parser.isSet(copyOpt))
        return copyOnce(parser.value(copyOpt), quint16(parser.value(proxyOpt).toUInt()),
                        parser.value(outOpt));

    QList<int> lengths;
    for (const QString &word : parser.value(lengthsOpt).split(u',')) {
        const int length = word.toInt();
        // toInt gives 0 for a non-number, so bad words fail this range check too.
        if (length < 2 || length > 6 * 3600) {
            out << "--lengths takes seconds from 2 to 21600, separated by commas" << Qt::endl;
            return 2;
        }
        lengths.append(length);
    }
    // A missing or non-numeric --runs gives 0, raised to 1.
    const int runs = std::max(1, parser.value(runsOpt).toInt());
    const QString media = QStringLiteral(REELCATCH_STREAM_BENCH_MEDIA);
    const auto folder = [](int length) -> QString { return QString::number(length) + u's'; };
    QElapsedTimer making;
    making.start();
    // Each length gets its own folder, such as media/12s; a non-empty result is an error text and
    // ends the program.
    for (const int length : lengths) {
        const QString error =
            StreamMedia::makeLong(media + u'/' + folder(length), length, PictureSize, BitrateKbps);
        if (!error.isEmpty()) {
            out << error << Qt::endl;
            return 1;
        }
    }
    out << "streams ready in " << QString::number(making.elapsed() / 1000.0, 'f', 1)
        << " s: " << PictureSize.width() << 'x' << PictureSize.height() << " H.264 " << BitrateKbps
        << " kbit/s + AAC 128 kbit/s, 2 s segments\n";

    // Outputs are written in the current directory, in a folder removed at exit.
    QTemporaryDir dir(QDir::currentPath() + u"/bench-XXXXXX"_s);
    QStringList differences;
    // Each delay gets a freshly started server; the delay word is passed on unchecked.
    for (const QString &delay : parser.value(delaysOpt).split(u',')) {
        QProcess server;
        server.start(parser.value(serverOpt),
                     {u"--media"_s, media, u"--big-mib"_s, u"1"_s, u"--delay-ms"_s, delay});
        // Waits up to 300 s for the server's first line, which holds the port it listens on.
        if (!server.waitForReadyRead(300000)) {
            out << "cannot start the fixture server" << Qt::endl;
            return 1;
        }
        const QString port = QString::fromLatin1(server.readLine().trimmed());
        const QString proxy = u"http://127.0.0.1:"_s + port;
        out << "== server delay " << delay << " ms before every answer; our save fetches "
            << parser.value(fragmentsOpt) << " segments at once\n";
        // The benchmark runs itself with --save, so our save gets a process of its own like
        // ffmpeg.
        const QString self = QCoreApplication::applicationFilePath();

        struct Input {
            QString name;
            QString target;
        };
        const QList<Input> inputs{{u"HLS"_s, u"/hls/index.m3u8"_s},
                                  {u"DASH"_s, u"/dash/manifest.mpd"_s}};
        out << "rate vs ffmpeg: ffmpeg's median time over ours (>= 1 is as fast or faster); "
               "paired: the median of that ratio taken round by round\n";
        out << "load average " << loadAverage() << "; median of " << runs
            << " runs, taking turns to go first; each copy a process of its own\n";
        out << "  input   length  ffmpeg -c copy        reelcatch             rate vs ffmpeg "
               "(paired)  "
               "peak RSS (ffmpeg / ours)  CPU (ffmpeg / ours)  server CPU (ffmpeg / ours)\n";
        for (const Input &input : inputs) {
            for (const int length : lengths) {
                const QString url = u"http://media.example.com/"_s + folder(length) + input.target;
                // The progressive file's size is the byte count for both tools' MiB/s figures.
                const qint64 bytes =
                    QFileInfo(media + u'/' + folder(length) + u"/progressive.mp4"_s).size();
                const QString toolFile = dir.filePath(u"ffmpeg.mp4"_s);
                const QString oursBase = dir.filePath(u"ours"_s);
                const QStringList toolArgs{
                    u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-nostdin"_s, u"-y"_s,
                    u"-http_proxy"_s,  proxy,          u"-i"_s,    url,           u"-c"_s,
                    u"copy"_s,         toolFile};
                const QStringList oursArgs{
                    u"--save"_s, url,      u"--proxy"_s,     port,
                    u"--out"_s,  oursBase, u"--fragments"_s, parser.value(fragmentsOpt)};
                QList<double> tool, ours, paired, toolCpu, oursCpu, toolServer, oursServer;
                // Peak RSS takes the largest of all runs, not the median.
                qint64 toolPeak = 0, oursPeak = 0;
                for (int i = 0; i < runs; ++i) {
                    // Both outputs are removed so each round starts with no file at either path.
                    QFile::remove(toolFile);
                    QFile::remove(oursBase + u".mp4"_s);
                    Measured t, o;
                    double toolServerCpu = 0, oursServerCpu = 0;
                    // Whoever goes second finds the disk busy writing back the first one's file.
                    for (const bool toolTurn : {i % 2 == 0, i % 2 != 0}) {
                        // The server's CPU use is read around each run, so its work is charged to
                        // the tool that caused it.
                        const double before = cpuSeconds(server.processId());
                        if (toolTurn)
                            t = runMeasured(u"ffmpeg"_s, toolArgs);
                        else
                            o = runMeasured(self, oursArgs);
                        (toolTurn ? toolServerCpu : oursServerCpu) =
                            cpuSeconds(server.processId()) - before;
                    }
                    // Any failed run ends the benchmark, printing both runs' output.
                    if (!t.ok || !o.ok) {
                        out << "  " << input.name << ' ' << length << " s failed: " << t.output
                            << ' ' << o.output << Qt::endl;
                        return 1;
                    }
                    tool.append(t.seconds);
                    ours.append(o.seconds);
                    // The per-round ratio: ffmpeg at 2.0 s and ours at 1.6 s gives 1.25.
                    paired.append(t.seconds / o.seconds);
                    toolCpu.append(t.cpuSeconds);
                    oursCpu.append(o.cpuSeconds);
                    toolServer.append(toolServerCpu);
                    oursServer.append(oursServerCpu);
                    toolPeak = std::max(toolPeak, t.peakKiB);
                    oursPeak = std::max(oursPeak, o.peakKiB);
                    // Only the first round's files are compared with the source's packets, read
                    // from the input's manifest on disk.
                    if (i == 0) {
                        const QString source =
                            u"file:"_s + media + u'/' + folder(length) + input.target;
                        const QList<std::pair<QString, QString>> saved{
                            {u"reelcatch"_s, oursBase + u".mp4"_s}, {u"ffmpeg"_s, toolFile}};
                        for (const auto &[who, file] : saved) {
                            if (const QString d = difference(file, source); !d.isEmpty())
                                differences << input.name + u' ' + QString::number(length) +
                                                   u" s, "_s + who + u": "_s + d;
                        }
                    }
                }
                // For 100 MiB in 2.00 s, this gives "2.00 s (50 MiB/s)", padded to 22 columns.
                const auto cell = [bytes](double s) {
                    return QString(QString::number(s, 'f', 2) + u" s ("_s +
                                   QString::number(double(bytes) / 1048576.0 / s, 'f', 0) +
                                   u" MiB/s)"_s)
                        .leftJustified(22);
                };
                // Width 0 leaves the row's last column unpadded.
                const auto pair = [](double a, double b, int width) {
                    return QString(QString::number(a, 'f', 2) + u" / "_s +
                                   QString::number(b, 'f', 2) + u" s"_s)
                        .leftJustified(width);
                };
                // The rate column sets the ratio of the two medians beside the median of the
                // per-round ratios.
                out << "  " << input.name.leftJustified(6)
                    << QString::number(length).rightJustified(6) << " s  " << cell(median(tool))
                    << cell(median(ours))
                    << QString(QString::number(median(tool) / median(ours), 'f', 2) + u"x ("_s +
                               QString::number(median(paired), 'f', 2) + u"x)"_s)
                           .leftJustified(25)
                    << QString(kib(toolPeak) + u" / "_s + kib(oursPeak)).leftJustified(26)
                    << pair(median(toolCpu), median(oursCpu), 21)
                    << pair(median(toolServer), median(oursServer), 0) << '\n';
                out.flush();
            }
        }
        // The server is stopped and reaped before the next delay starts another one.
        server.kill();
        server.waitForFinished();
    }
    out << "load average " << loadAverage() << '\n';
    // Differences from every delay are gathered and printed here, once.
    out << "saved packets against the source's (read track by track):"
        << (differences.isEmpty() ? " all equal" : "") << '\n';
    for (const QString &d : differences)
        out << "  " << d << '\n';
    out.flush();
    return 0;
}
