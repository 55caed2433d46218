// A page that allocates until its script heap runs out, through reelcatch-get: how large
// its page process grows and how long until the request ends, with the program's heap cap
// and without it (any --js-flags of the user's own leaves the cap off).
//
//   bench-heap-bomb [--runs 1]
#include "../common/benchsetup.h"
#include "../common/processtree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The largest resident size of any one process of the tree, in KiB: the page process.
qint64 largestProcessKiB(qint64 root)
{
    qint64 largest = 0;
    for (qint64 pid : ProcessTree::pids(root)) {
        QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                largest = std::max(largest, line.mid(6).trimmed().split(' ').value(0).toLongLong());
    }
    return largest;
}

struct Outcome {
    int exitCode = -1;
    double seconds = 0;
    qint64 peakKiB = 0;
    QString lastLine;
};

Outcome run(const FixtureServer &server, const QByteArray &engineFlags)
{
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, QString::fromLatin1(engineFlags));
    p.setProcessEnvironment(env);
    Outcome o;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, &p, [&] {
        if (p.processId() > 0)
            o.peakKiB = std::max(o.peakKiB, largestProcessKiB(p.processId()));
    });
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(REELCATCH_GET_PATH),
            {u"--proxy"_s, server.proxyUrl(), u"--output"_s, dir.path(), u"--timeout"_s, u"600"_s,
             QString::fromLatin1(FixtureSites::HeapBombPage)});
    sample.start(20);
    loop.exec();
    o.seconds = double(clock.elapsed()) / 1000;
    o.exitCode = p.exitCode();
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    o.lastLine = lines.value(lines.size() - 1);
    return o;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = countOption(app, u"runs"_s, 1);
    BenchSites sites(false);
    QTextStream out(stdout);
    // --stack-size=984 is V8's own default: a --js-flags that changes nothing.
    const QList<QPair<QString, QByteArray>> setups{
        {u"with the heap cap"_s, "--disable-gpu"},
        {u"without it"_s, "--disable-gpu --js-flags=--stack-size=984"}};
    for (const auto &[name, flags] : setups)
        for (int i = 0; i < runs; ++i) {
            const Outcome o = run(sites.server, flags);
            out << "heap bomb " << name << ": page process peak RSS " << o.peakKiB / 1024
                << " MiB, request ended after " << QString::number(o.seconds, 'f', 1) << " s, exit "
                << o.exitCode << " (" << o.lastLine << ")" << Qt::endl;
        }
    return 0;
}
