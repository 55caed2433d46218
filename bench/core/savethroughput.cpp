// Saving throughput side by side: curl, wget, the media saver, and the engine's own
// download path, all fetching the same big file through the same fixture server
// (a separate process). Prints the median of N runs of each, in MiB/s.
//
//   bench-save-throughput [--mib 256] [--runs 5] [--server path/to/reelcatch-fixture-server]
#include "engineenvironment.h"
#include "fixturesites.h"
#include "mediasaver.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// One stdout stream is shared by every function here, and it is flushed at the end of main.
QTextStream out(stdout);

// The list is taken by value and sorted. An empty list gives 0, and an even count takes the upper
// middle, so {1, 2, 3, 4} gives 3. Failed runs are stored as -1 and sort to the front, pulling the
// median down.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// The wall time includes process start-up. The process gets up to 600000 ms (10 minutes). A
// timeout, a failed start or a non-zero exit code all return -1.
double timeCommand(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

// The saver runs until its download emits finished or failed. A run only succeeds when finished
// arrived and the file on disk has exactly expectedSize bytes.
double timeSaver(const QString &folder, const QUrl &url, qint64 expectedSize)
{
    MediaSaver saver(folder);
    MediaRequest request;
    request.url = url;
    request.pageTitle = u"saver"_s;
    request.extension = u"flv"_s;
    QElapsedTimer t;
    t.start();
    MediaDownload *d = saver.start(request);
    QEventLoop loop;
    bool ok = false;
    QObject::connect(d, &MediaDownload::finished, &loop, [&] {
        ok = true;
        loop.quit();
    });
    QObject::connect(d, &MediaDownload::failed, &loop, [&](const QString &why) {
        out << "saver failed: " << why << Qt::endl;
        loop.quit();
    });
    loop.exec();
    const double s = double(t.nsecsElapsed()) / 1e9;
    // A run only counts when the whole file arrived.
    ok = ok && QFileInfo(d->path()).size() == expectedSize;
    // Each run's file is deleted after it is measured, so the next run writes a fresh file and big
    // files do not pile up in the folder.
    QFile::remove(d->path());
    return ok ? s : -1;
}

// The timer starts before page.load, so page loading, the download request and the whole transfer
// are all counted. Success means the engine reports DownloadCompleted when isFinished changes.
double timeEngine(QWebEngineProfile &profile, const QString &folder, const QUrl &url)
{
    QWebEnginePage page(&profile);
    QEventLoop loop;
    QElapsedTimer t;
    bool ok = false;
    QString path;
    auto c = QObject::connect(
        &profile, &QWebEngineProfile::downloadRequested, &loop, [&](QWebEngineDownloadRequest *d) {
            d->setDownloadDirectory(folder);
            d->setDownloadFileName(u"engine.flv"_s);
            path = folder + u"/engine.flv"_s;
            QObject::connect(d, &QWebEngineDownloadRequest::isFinishedChanged, &loop, [&, d] {
                ok = d->state() == QWebEngineDownloadRequest::DownloadCompleted;
                loop.quit();
            });
            d->accept();
        });
    t.start();
    page.load(url);
    loop.exec();
    // The profile outlives this call and is used again for the next run. Disconnecting stops a
    // later downloadRequested from calling a lambda that captures this call's destroyed locals.
    QObject::disconnect(c);
    const double s = double(t.nsecsElapsed()) / 1e9;
    QFile::remove(path);
    return ok ? s : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The engine environment is prepared before the application object exists.
    EngineEnvironment::prepare(true);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption mibOpt(u"mib"_s, u"File size in MiB."_s, u"mib"_s, u"256"_s);
    const QCommandLineOption runsOpt(u"runs"_s, u"Runs of each."_s, u"n"_s, u"5"_s);
    const QCommandLineOption serverOpt(u"server"_s, u"The fixture server program."_s, u"path"_s,
                                       QCoreApplication::applicationDirPath() +
                                           u"/../../tests/fixtures/reelcatch-fixture-server"_s);
    const QCommandLineOption skipEngineOpt(u"skip-engine"_s, u"Leave out the engine's own path."_s);
    parser.addOptions({mibOpt, runsOpt, serverOpt, skipEngineOpt});
    parser.process(app);
    const qint64 mib = parser.value(mibOpt).toLongLong();
    const int runs = parser.value(runsOpt).toInt();

    QProcess server;
    server.start(parser.value(serverOpt), {u"--big-mib"_s, QString::number(mib)});
    // The fixture server prints its port as its first line. The benchmark waits up to 10 s for
    // that line and gives up if it does not come.
    if (!server.waitForReadyRead(10000)) {
        out << "cannot start the fixture server" << Qt::endl;
        return 1;
    }
    const QString port = QString::fromLatin1(server.readLine().trimmed());
    const QString proxy = u"http://127.0.0.1:"_s + port;
    // The application proxy sends this process's own requests, from the saver and the engine, to
    // the fixture server. curl and wget are given the same proxy on their command lines.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, quint16(port.toUInt())));
    // The size is converted to bytes; for example, 256 MiB becomes 268435456 bytes.
    const FixtureVideo big = FixtureSites::bigVideo(mib * 1024 * 1024);
    const QUrl url(u"http://"_s + big.mediaHost + big.mediaTarget);

    QTemporaryDir dir(QDir::currentPath() + u"/bench-XXXXXX"_s);
    const QString file = dir.path() + u"/tool.flv"_s;
    QList<double> curl, wget, saver, engine;
    QWebEngineProfile profile;
    // Within each run the four tools go one after another, so any slow drift in machine load
    // reaches each tool in turn instead of falling on one tool's whole batch.
    for (int i = 0; i < runs; ++i) {
        curl.append(
            timeCommand(u"curl"_s, {u"-s"_s, u"-o"_s, file, u"-x"_s, proxy, url.toString()}));
        wget.append(timeCommand(u"wget"_s, {u"-q"_s, u"-O"_s, file, u"-e"_s, u"use_proxy=yes"_s,
                                            u"-e"_s, u"http_proxy="_s + proxy, url.toString()}));
        saver.append(timeSaver(dir.path(), url, big.size));
        if (!parser.isSet(skipEngineOpt))
            engine.append(timeEngine(profile, dir.path(), url));
    }
    // A failed median time (-1) gives a rate of 0. For example, 256 MiB in 2 s gives 128 MiB/s.
    const auto rate = [mib](double s) { return s > 0 ? double(mib) / s : 0.0; };
    const double base = median(curl);
    out << "file: " << mib << " MiB, median of " << runs << " runs, MiB/s (ratio to curl)\n";
    const auto row = [&](const char *name, const QList<double> &t) {
        if (t.isEmpty())
            return;
        // The ratio is curl's median time over this tool's median time, which equals this tool's
        // rate over curl's. For example, curl at 2 s and the saver at 4 s prints 0.50x.
        out << "  " << QString::fromLatin1(name).leftJustified(8)
            << QString::number(rate(median(t)), 'f', 0).rightJustified(6) << "  ("
            << QString::number(base / median(t), 'f', 2) << "x)\n";
    };
    row("curl", curl);
    row("wget", wget);
    row("saver", saver);
    row("engine", engine);
    out.flush();
    // The server runs in another process, so it is killed and reaped before the benchmark exits.
    server.kill();
    server.waitForFinished();
    return 0;
}
