// reelcatch-get: the download road from a terminal, with no display needed.
#include "avlog.h"
#include "batchrunner.h"
#include "console.h"
#include "engineenvironment.h"
#include "jobs.h"
#include "mediasaver.h"
#include "options.h"
#include "programversion.h"
#include "stopsignals.h"
#include "webenginebrowser.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkProxy>

#include <cstdio>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

void printTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Refuses to run: exit code 2, as for an address refused.
int refuse(const QString &message, bool usageHint)
{
    printTo(stderr, u"reelcatch-get: "_s + message + u'\n');
    if (usageHint)
        printTo(stderr, u"reelcatch-get: try 'reelcatch-get --help' for more information\n"_s);
    return 2;
}

// The output folder, created with its parents as the usual download tools do.
bool makeFolder(const QString &folder, QString *error)
{
    std::error_code code;
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    if (std::filesystem::create_directories(path, code) || std::filesystem::is_directory(path))
        return true;
    *error = u"cannot create the output folder "_s + folder + u": "_s +
             QString::fromLocal8Bit(code ? code.message() : std::string("not a folder"));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    ParsedCommandLine parsed = parseCommandLine(arguments);
    CliOptions &options = parsed.options;
    if (!parsed.error.isEmpty())
        return refuse(parsed.error, true);
    if (options.help) {
        printTo(stdout, helpText());
        return 0;
    }
    if (options.version) {
        printTo(stdout, programVersionText(u"reelcatch-get"_s));
        return 0;
    }
    if (options.verbosity == CliOptions::Verbosity::Normal &&
        !qEnvironmentVariableIsEmpty("REELCATCH_VERBOSE"))
        options.verbosity = CliOptions::Verbosity::Verbose;

    QStringList addresses = options.addresses;
    if (!options.batchFile.isEmpty()) {
        QString error;
        if (!readBatchFile(options.batchFile, &addresses, &error))
            return refuse(error, false);
    }
    if (addresses.isEmpty())
        return refuse(u"no address given"_s, true);
    QList<Job> jobs;
    for (const QString &address : std::as_const(addresses))
        jobs.append(makeJob(address, options));

    Console console(options.verbosity);
    BatchRunner runner(options, console, jobs);
    if (!runner.needsEngine()) {
        runner.start(nullptr, nullptr);
        return runner.exitCode();
    }
    QString folder;
    if (!options.output.isEmpty()) {
        QString error;
        if (!makeFolder(options.output, &error))
            return refuse(error, false);
        folder = QDir::cleanPath(QFileInfo(options.output).absoluteFilePath());
    }

    // Quiet: the engine's notices are dropped before it can print any.
    const bool quiet = options.verbosity == CliOptions::Verbosity::Quiet;
    if (quiet)
        console.captureEngineOutput();
    EngineEnvironment::prepare(true);
    if (!quiet)
        console.captureEngineOutput();
    // Only the program's name: the options are this program's, not Qt's.
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    QCoreApplication::setApplicationName(u"reelcatch-get"_s);
    if (options.proxy)
        QNetworkProxy::setApplicationProxy(*options.proxy);

    // FFmpeg's errors as the program's own lines, behind its prefix; its warnings too when
    // verbose.
    AvLog::route(
        [&app, &console](const QString &line) {
            QMetaObject::invokeMethod(
                &app, [&console, line] { console.info(u"ffmpeg: "_s + line); },
                Qt::QueuedConnection);
        },
        options.verbosity == CliOptions::Verbosity::Verbose);

    WebEngineBrowser browser(runner.alerts());
    QObject::connect(&browser, &WebEngineBrowser::alertDropped, &runner.alerts(),
                     &AlertPrinter::dropped);
    MediaSaver saver(folder);
    saver.setPolicy(options.save);
    // Ctrl-C, a terminal closed or a kill: the ".part" stays for the next run.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::caught, &runner, &BatchRunner::interrupt);
    QObject::connect(&runner, &BatchRunner::finished, &app, &QCoreApplication::exit);
    runner.start(&browser, &saver);
    return runner.isDone() ? runner.exitCode() : app.exec();
}
