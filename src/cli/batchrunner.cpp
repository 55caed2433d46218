#include "batchrunner.h"

#include "console.h"
#include "headlessfetch.h"
#include "mediasaver.h"
#include "sitecatalogue.h"
#include "webenginebrowser.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

QString resultName(int outcome, bool alreadySaved)
{
    switch (outcome) {
    case HeadlessFetch::Saved:
        return alreadySaved ? u"already saved"_s : u"saved"_s;
    case HeadlessFetch::Refused:
        return u"refused"_s;
    case HeadlessFetch::Alert:
        return u"alert"_s;
    case HeadlessFetch::TimedOut:
        return u"timed out"_s;
    default:
        return u"failed"_s;
    }
}

// Replaces target with the complete file at path in one step: rename() swaps the name
// over, so the old file is there until the new one takes its place.

} // namespace

void AlertPrinter::startJob(const QString &address)
{
    endJob();
    m_address = address;
}

void AlertPrinter::endJob()
{
    if (m_suppressed > 0)
        m_console.error(m_address + u": "_s + QString::number(m_suppressed) +
                        (m_suppressed == 1 ? u" more message from the page was suppressed"_s
                                           : u" more messages from the page were suppressed"_s));
    m_printed = 0;
    m_suppressed = 0;
}

MsgAnswer AlertPrinter::show(const QString &text, const QString &, MsgIcon, MsgButtons)
{
    print(text);
    return MsgAnswer::Ok;
}

bool AlertPrinter::showPageMessage(const QString &text, const QString &, bool)
{
    return print(text);
}

bool AlertPrinter::print(const QString &text)
{
    if (m_printed == MaxLines) {
        ++m_suppressed;
        return true;
    }
    m_console.error(m_address + u": the page says: "_s + text);
    return ++m_printed == MaxLines;
}

BatchRunner::BatchRunner(const CliOptions &options, Console &console, QList<Job> jobs,
                         QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_console(console)
    , m_jobs(std::move(jobs))
    , m_alerts(console)
{
}

BatchRunner::~BatchRunner() = default;

bool BatchRunner::needsEngine() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(),
                       [](const Job &job) { return job.refusal.isEmpty(); });
}

void BatchRunner::start(WebEngineBrowser *browser, MediaSaver *saver)
{
    m_browser = browser;
    m_saver = saver;
    if (m_browser)
        connect(m_browser->finder(), &MediaFinder::note, this,
                [this](const QString &text) { m_console.detail(text); });
    runNext();
}

void BatchRunner::runNext()
{
    while (m_next < m_jobs.size() && !m_interrupted) {
        m_job = m_jobs.at(m_next++);
        m_clock.start();
        m_request.reset();
        m_download = nullptr;
        m_alreadySaved = false;
        m_alerts.startJob(m_job.address);
        if (!m_job.refusal.isEmpty()) {
            complete(HeadlessFetch::Refused, m_job.refusal);
            continue;
        }
        startFetch();
        return;
    }
    m_alerts.endJob();
    if (m_jobs.size() > 1)
        printSummary();
    m_done = true;
    emit finished(m_exitCode);
}

void BatchRunner::startFetch()
{
    Q_ASSERT(m_browser && m_saver);
    m_fetch = new HeadlessFetch(*m_browser, *m_saver, this);
    connect(m_fetch, &HeadlessFetch::mediaFound, this, [this](const MediaRequest &request) {
        m_request = request;
        m_console.detail(u"media address: "_s + request.url.toDisplayString());
    });
    connect(m_fetch, &HeadlessFetch::downloadStarted, this, &BatchRunner::onDownloadStarted);
    connect(m_fetch, &HeadlessFetch::done, this, &BatchRunner::onFetchDone);
    m_console.detail(u"loading "_s + m_job.page.toDisplayString());
    m_fetch->start(m_job.page, m_job.site, m_job.format, m_options.timeoutSeconds);
}

void BatchRunner::onDownloadStarted(Download *download)
{
    m_download = download;
    if (download->skipped())
        return;
    m_console.info(u"saving "_s + m_saver->folder() + u'/' + download->fileName());
    const bool live = m_console.stderrIsTerminal() && !m_options.newline;
    m_progress = std::make_unique<ProgressReport>(m_console, live ? ProgressReport::Style::Live
                                                                  : ProgressReport::Style::Lines);
    connect(download, &Download::progress, this,
            [this](qint64 received, qint64 total, double rate) {
                if (m_progress)
                    m_progress->update(received, total, rate);
            });
}

void BatchRunner::onFetchDone(int outcome, const QString &text)
{
    if (m_progress)
        m_progress->finish();
    m_progress.reset();
    m_alreadySaved = outcome == HeadlessFetch::Saved && m_download && m_download->skipped();
    if (m_alreadySaved)
        m_console.info(u"already saved: "_s + text);
    complete(outcome, text);
    // The fetch that just ended is still on the stack: the next one starts afresh.
    m_fetch->deleteLater();
    QTimer::singleShot(0, this, &BatchRunner::runNext);
}

void BatchRunner::interrupt(int signal)
{
    if (m_done || m_interrupted)
        return;
    m_interrupted = true;
    if (m_fetch) {
        m_fetch->interrupt(signal); // its end runs the rest
        return;
    }
    m_exitCode = 128 + signal;
    runNext();
}

void BatchRunner::complete(int outcome, const QString &text)
{
    if (outcome == HeadlessFetch::Saved) {
        ++(m_alreadySaved ? m_skipped : m_saved);
    } else {
        ++m_failed;
        // A signal decides the exit code whatever failed before it.
        if (m_exitCode == 0 || outcome > 128)
            m_exitCode = outcome;
        // An alert was printed as it came.
        if (outcome != HeadlessFetch::Alert)
            m_console.error(m_job.address + u": "_s + text);
    }
    if (m_options.printJson)
        m_console.result(QString::fromUtf8(
            QJsonDocument(jsonRecord(outcome, text)).toJson(QJsonDocument::Compact)));
    else if (outcome == HeadlessFetch::Saved)
        m_console.result(text);
}

QJsonObject BatchRunner::jsonRecord(int outcome, const QString &text) const
{
    const bool saved = outcome == HeadlessFetch::Saved;
    const SiteRow *row = SiteCatalogue::site(m_job.site);
    qint64 bytes = 0;
    if (m_download && !m_alreadySaved)
        bytes = m_download->received();
    else if (saved)
        bytes = QFileInfo(text).size();
    QJsonObject record{
        {u"page"_s, m_job.page.isValid() ? m_job.page.toString() : m_job.address},
        {u"title"_s, m_request ? QJsonValue(m_request->pageTitle) : QJsonValue()},
        {u"site"_s, row ? QJsonValue(row->name) : QJsonValue()},
        {u"format"_s, row ? QJsonValue(formatExtension(m_job.format)) : QJsonValue()},
        {u"media"_s, m_request ? QJsonValue(m_request->url.toString()) : QJsonValue()},
        {u"path"_s, saved ? QJsonValue(text) : QJsonValue()},
        {u"bytes"_s, bytes},
        {u"seconds"_s, double(m_clock.elapsed()) / 1000.0},
        {u"result"_s, resultName(outcome, m_alreadySaved)},
        {u"status"_s, outcome},
    };
    if (!saved)
        record.insert(u"message"_s, text);
    return record;
}

void BatchRunner::printSummary()
{
    QString text = u"summary: "_s + QString::number(m_saved) + u" saved"_s;
    if (m_skipped > 0)
        text += u", "_s + QString::number(m_skipped) + u" already saved"_s;
    if (m_failed > 0)
        text += u", "_s + QString::number(m_failed) + u" failed"_s;
    m_console.info(text + u" (of "_s + QString::number(m_jobs.size()) + u" addresses)"_s);
}
