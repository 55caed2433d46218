// reelcatch-get: the download road from a terminal, with no display needed.
#include "engineaddress.h"
#include "engineenvironment.h"
#include "headlessfetch.h"
#include "mediasaver.h"
#include "messageboxes.h"
#include "sitecatalogue.h"
#include "stopsignals.h"
#include "webenginebrowser.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QNetworkProxy>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usageError(const QString &message)
{
    err() << "reelcatch-get: " << message << Qt::endl;
    return HeadlessFetch::Refused;
}

// Page alerts are printed; the fetch ends on them.
class StderrMessages final : public MessageBoxes {
public:
    MsgAnswer show(const QString &text, const QString &, MsgIcon, MsgButtons) override
    {
        err() << "reelcatch-get: the page says: " << text << Qt::endl;
        return MsgAnswer::Ok;
    }
};

int parseSite(const QString &value)
{
    bool isNumber = false;
    const int key = value.toInt(&isNumber);
    if (isNumber)
        return SiteCatalogue::site(key) ? key : -1;
    for (const SiteRow &row : SiteCatalogue::sites())
        if (row.name == value.toLower())
            return row.key;
    return -1;
}

QString siteList()
{
    QString text = u"Sites:"_s;
    for (const SiteRow &row : SiteCatalogue::sites())
        text += u"\n  "_s + QString::number(row.key) + u"  "_s + row.name +
                u"  (addresses with "_s + row.AddressToken + u")"_s;
    return text;
}

class ProgressLine final : public QObject {
public:
    explicit ProgressLine(QObject *parent)
        : QObject(parent)
        , m_live(isatty(STDERR_FILENO) == 1)
    {
    }
    void show(qint64 received, qint64 total, double rate)
    {
        if (!m_live)
            return;
        const QLocale c = QLocale::c();
        QString line = u"\r"_s;
        if (total > 0)
            line += QString::number(received * 100 / total).rightJustified(3) + u"%  "_s;
        line += c.formattedDataSize(received);
        if (total > 0)
            line += u" of "_s + c.formattedDataSize(total);
        line += u"  "_s + c.formattedDataSize(qint64(rate)) + u"/s   "_s;
        err() << line << Qt::flush;
        m_drawn = true;
    }
    void end()
    {
        if (m_drawn)
            err() << Qt::endl;
        m_drawn = false;
    }

private:
    bool m_live;
    bool m_drawn = false;
};

// The engine and Qt talk a lot on stderr; a terminal tool shows only its own lines
// unless REELCATCH_VERBOSE is set.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        err() << text << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("REELCATCH_VERBOSE"))
        qInstallMessageHandler(quietMessages);
    EngineEnvironment::prepare(true);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"reelcatch-get"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Saves the video of a watch page on YouTube, Google Video, Break, Putfile or "
        "Dailymotion.\n\nExit codes: 0 saved (the path is printed), 2 usage or address "
        "refused, 3 the page raised an alert, 4 timed out, 5 the download failed."_s);
    parser.addHelpOption();
    const QCommandLineOption siteOpt(
        u"site"_s, u"1-5 or youtube|google|break|putfile|dailymotion."_s, u"site"_s);
    const QCommandLineOption formatOpt(u"format"_s, u"flv|avi|wmv|mp4, among the site's formats."_s,
                                       u"format"_s);
    const QCommandLineOption outputOpt(u"output"_s, u"Folder to save into (default: Downloads)."_s,
                                       u"dir"_s);
    const QCommandLineOption timeoutOpt(u"timeout"_s,
                                        u"Seconds to wait for the video, and for a stalled "
                                        "transfer (default 120)."_s,
                                        u"seconds"_s, u"120"_s);
    const QCommandLineOption proxyOpt(u"proxy"_s, u"Send all traffic through this HTTP proxy."_s,
                                      u"http://host:port"_s);
    parser.addOptions({siteOpt, formatOpt, outputOpt, timeoutOpt, proxyOpt});
    parser.addPositionalArgument(u"url"_s, u"The address of the video's watch page."_s);
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(u"help"_s)) {
        QTextStream(stdout) << parser.helpText() << siteList() << Qt::endl;
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usageError(u"give exactly one watch-page address (see --help)"_s);

    const QString address = positional.first();
    const QUrl page = engineAddress(address);
    if (!page.isValid())
        return usageError(u"only http and https addresses can be loaded: "_s + address);

    const QString lowered = address.toLower();
    int site = SiteCatalogue::siteForAddress(lowered);
    if (parser.isSet(siteOpt)) {
        site = parseSite(parser.value(siteOpt));
        if (site < 0)
            return usageError(u"unknown site: "_s + parser.value(siteOpt) + u'\n' + siteList());
        if (!lowered.contains(SiteCatalogue::site(site)->AddressToken))
            site = 0;
    }
    if (site == 0)
        return usageError(u"Please check the URL and selected TAB!\n"_s + siteList());
    const SiteRow &row = *SiteCatalogue::site(site);

    int format = row.chosenFormat;
    if (parser.isSet(formatOpt)) {
        const QString value = parser.value(formatOpt).toLower().remove(u"*."_s);
        format = -1;
        for (int i = 0; i < FormatCount; ++i)
            if (formatExtension(i) == value && row.enabledFormats[size_t(i)])
                format = i;
        if (format < 0)
            return usageError(row.caption + u" offers no format "_s + parser.value(formatOpt));
    }

    bool timeoutOk = false;
    const int timeout = parser.value(timeoutOpt).toInt(&timeoutOk);
    if (!timeoutOk || timeout < 1 || timeout > HeadlessFetch::MaxTimeoutSeconds)
        return usageError(u"--timeout takes 1 to 86400 seconds"_s);

    if (parser.isSet(proxyOpt)) {
        const QUrl proxy(parser.value(proxyOpt));
        if (proxy.scheme() != u"http" || proxy.host().isEmpty() || proxy.port() <= 0)
            return usageError(u"--proxy takes http://host:port"_s);
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), quint16(proxy.port())));
    }

    QString folder;
    if (parser.isSet(outputOpt)) {
        const QFileInfo dir(parser.value(outputOpt));
        if (!dir.isDir())
            return usageError(u"the output folder does not exist: "_s + parser.value(outputOpt));
        folder = dir.absoluteFilePath();
    }

    StderrMessages messages;
    WebEngineBrowser browser(messages);
    MediaSaver saver(folder);
    HeadlessFetch fetch(browser, saver);
    auto *progress = new ProgressLine(&app);
    int exitCode = HeadlessFetch::Failed;
    QObject::connect(&fetch, &HeadlessFetch::downloadStarted, progress, [progress](Download *d) {
        QObject::connect(
            d, &Download::progress, progress,
            [progress](qint64 r, qint64 t, double rate) { progress->show(r, t, rate); });
    });
    QObject::connect(&fetch, &HeadlessFetch::done, &app,
                     [&exitCode, progress](int outcome, const QString &text) {
                         progress->end();
                         exitCode = outcome;
                         if (outcome == HeadlessFetch::Saved)
                             QTextStream(stdout) << text << Qt::endl;
                         else if (outcome != HeadlessFetch::Alert)
                             err() << "reelcatch-get: " << text << Qt::endl;
                         QCoreApplication::quit();
                     });
    // Ctrl-C, a terminal closed or a kill: the ".part" stays for the next run.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::caught, &fetch, &HeadlessFetch::interrupt);
    fetch.start(page, site, format, timeout);
    app.exec();
    return exitCode;
}
