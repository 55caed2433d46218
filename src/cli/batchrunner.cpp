/*
 * Runs reelcatch-get's addresses one at a time. runNext takes each job: refused ones are completed
 * at once, and any other starts a RequestRun whose finished signal comes back to onRunFinished.
 * That handler records the result and queues runNext on the event loop. complete counts saved,
 * skipped and failed jobs, keeps the batch's exit code and prints one line per address, as text or
 * JSON. interrupt stops the current run, and the run's own end finishes the batch with 128 +
 * signal. AlertPrinter stands in for message boxes, printing the page's messages to the console up
 * to a limit per address.
 */
#include "batchrunner.h"

#include "browser.h"
#include "console.h"
#include "mediasaver.h"
#include "sitecatalogue.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

using Outcome = RequestRun::Outcome;

// NoVideo is reported with the same word as TimedOut, and Stopped falls to "failed" with anything
// unlisted.
QString resultName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Saved:
        return u"saved"_s;
    case Outcome::AlreadySaved:
        return u"already saved"_s;
    case Outcome::Refused:
        return u"refused"_s;
    case Outcome::Alert:
        return u"alert"_s;
    case Outcome::NoVideo:
    case Outcome::TimedOut:
        return u"timed out"_s;
    default:
        return u"failed"_s;
    }
}

// reelcatch-get's exit codes; an interruption by signal s ends with 128 + s.
int exitCodeFor(Outcome outcome, int signal)
{
    // For example, Stopped by signal 2 gives 130, Stopped with no signal gives 5, and NoVideo
    // shares 4 with TimedOut.
    switch (outcome) {
    case Outcome::Saved:
    case Outcome::AlreadySaved:
        return 0;
    case Outcome::Refused:
        return 2;
    case Outcome::Alert:
        return 3;
    case Outcome::NoVideo:
    case Outcome::TimedOut:
        return 4;
    case Outcome::Stopped:
        return signal > 0 ? 128 + signal : 5;
    default:
        return 5;
    }
}

} // namespace

void AlertPrinter::startJob(const QString &address)
{
    // The previous address's suppressed count is reported under its own address before m_address
    // changes.
    endJob();
    m_address = address;
}

void AlertPrinter::endJob()
{
    // Prints nothing when no message was held back, so ending a job twice is harmless.
    if (m_suppressed > 0)
        m_console.error(m_address + u": "_s + QString::number(m_suppressed) +
                        (m_suppressed == 1 ? u" more message from the page was suppressed"_s
                                           : u" more messages from the page were suppressed"_s));
    m_printed = 0;
    m_suppressed = 0;
}

MsgAnswer AlertPrinter::show(const QString &text, const QString &, MsgIcon, MsgButtons)
{
    // Every box is answered Ok once printed: nobody is at a terminal to click.
    print(text);
    return MsgAnswer::Ok;
}

bool AlertPrinter::showPageMessage(const QString &text, const QString &, bool)
{
    return print(text);
}

bool AlertPrinter::print(const QString &text)
{
    // With MaxLines at n, messages 1 to n-1 are printed and return false, message n is printed and
    // returns true, and later ones are only counted and return true.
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
    // True when any job lacks a refusal; refused jobs are completed without a browser.
    return std::any_of(m_jobs.begin(), m_jobs.end(),
                       [](const Job &job) { return job.refusal.isEmpty(); });
}

void BatchRunner::start(Browser *browser, MediaSaver *saver)
{
    m_browser = browser;
    m_saver = saver;
    runNext();
}

void BatchRunner::runNext()
{
    // Refused jobs complete inline and the loop goes on; the first job needing a run starts it and
    // returns. After the last job, or once interrupted, control falls through to the batch's end.
    while (m_next < m_jobs.size() && !m_interrupted) {
        m_job = m_jobs.at(m_next++);
        m_clock.start();
        // Per-job state is cleared so that jsonRecord never reports the previous job's media or
        // download.
        m_request.reset();
        m_announced.clear();
        m_download = nullptr;
        m_alerts.startJob(m_job.address);
        if (!m_job.refusal.isEmpty()) {
            // Exit code 2 matches exitCodeFor(Refused).
            complete({Outcome::Refused, m_job.refusal, {}, false, {}}, 2);
            continue;
        }
        startRun();
        return;
    }
    m_alerts.endJob();
    // Stopped by a signal even where the video had been saved (only its extras were cut),
    // unless the signal ended the last address's live recording, which is then complete.
    if (m_interrupted && m_signal > 0 && !(m_signalEndedRecording && m_next >= m_jobs.size()))
        m_exitCode = 128 + m_signal;
    // The summary is printed only when there was more than one address.
    if (m_jobs.size() > 1)
        printSummary();
    m_done = true;
    emit finished(m_exitCode);
}

void BatchRunner::startRun()
{
    Q_ASSERT(m_browser && m_saver);
    RunOptions options;
    options.timeout = std::chrono::seconds(m_options.timeoutSeconds);
    // The stall limit takes the same number of seconds as the whole timeout.
    options.stallLimit = options.timeout;
    options.keep = m_options.keep;
    // Parented to this runner; onRunFinished deletes it later.
    m_run = new RequestRun(*m_browser, *m_saver, options, this);
    connect(m_run, &RequestRun::note, this,
            [this](const QString &text) { m_console.detail(text); });
    connect(m_run, &RequestRun::warning, this, [this](const QString &text) {
        m_console.error(m_job.address + u": warning: "_s + text);
    });
    connect(m_run, &RequestRun::mediaFound, this, [this](const MediaRequest &request) {
        m_request = request;
        m_console.detail(u"media address: "_s + request.url.toDisplayString());
    });
    connect(m_run, &RequestRun::downloadStarted, this, &BatchRunner::onDownloadStarted);
    connect(m_run, &RequestRun::finished, this, &BatchRunner::onRunFinished);
    m_console.detail(u"loading "_s + m_job.page.toDisplayString());
    m_run->start({m_job.page, m_job.site, m_job.format});
}

void BatchRunner::onDownloadStarted(Download *download)
{
    m_download = download;
    // A skipped download gets no announcement or progress line, but m_download is still set, so
    // jsonRecord reads its received bytes.
    if (download->skipped())
        return;
    m_announced = download->path();
    m_console.info(u"saving "_s + m_announced);
    // The live, rewritten line is used only on a terminal without --newline; otherwise progress
    // comes as separate lines.
    const bool live = m_console.stderrIsTerminal() && !m_options.newline;
    m_progress = std::make_unique<ProgressReport>(m_console, live ? ProgressReport::Style::Live
                                                                  : ProgressReport::Style::Lines);
    connect(download, &Download::progress, this,
            [this, download](qint64 received, qint64 total, double rate) {
                // m_progress is reset when the download finishes, so later progress signals are
                // ignored.
                if (!m_progress)
                    return;
                // A live recording has no length; once it stops, what it recorded stays said.
                if (download->recordingLive() ||
                    (download->secondsTotal() <= 0 && download->secondsDone() > 0))
                    m_progress->update(
                        (download->recordingLive() ? u"recording live "_s : u"recorded "_s) +
                        durationText(qint64(std::max(0.0, download->secondsDone()))) + u", "_s +
                        progressText(received, 0, rate));
                else if (total <= 0)
                    m_progress->update(streamProgressText(received, rate, download->secondsDone(),
                                                          download->secondsTotal()));
                else
                    m_progress->update(progressText(received, total, rate));
            });
    // Its last line goes before what is said of the subtitles and picture kept with it.
    connect(download, &Download::finished, this, [this] {
        // Finishing here lets the progress line end before the run reports the extras kept with
        // the file.
        if (m_progress)
            m_progress->finish();
        m_progress.reset();
    });
}

void BatchRunner::onRunFinished(const RequestRun::Result &result)
{
    // Also ends a progress line left open when the download never reached finished, for example on
    // failure.
    if (m_progress)
        m_progress->finish();
    m_progress.reset();
    if (result.outcome == Outcome::AlreadySaved)
        m_console.info(u"already saved: "_s + result.text);
    // A stream takes its free name only once it is written.
    if (result.outcome == Outcome::Saved && !m_announced.isEmpty() && result.text != m_announced)
        m_console.info(u"saved as "_s + result.text);
    RequestRun::Result shown = result;
    // Nobody will come to click in a terminal: the window can let a person through.
    if (result.outcome == Outcome::NoVideo)
        shown.text += u"; try the window's Show page"_s +
                      (result.rejection.isEmpty()
                           ? QString()
                           : u". What the page offered could not be saved: "_s + result.rejection);
    // m_signal is passed so that a run Stopped after interrupt ends with 128 + signal.
    complete(shown, exitCodeFor(result.outcome, m_signal));
    // The run that just ended is still on the stack: the next one starts afresh.
    m_run->deleteLater();
    QTimer::singleShot(0, this, &BatchRunner::runNext);
}

void BatchRunner::interrupt(int signal)
{
    // A second signal, or one after the batch is done, is ignored.
    if (m_done || m_interrupted)
        return;
    m_interrupted = true;
    m_signal = signal;
    // Noted at the moment of the signal: stopping a live recording ends it, and runNext counts
    // that as complete when it is the last address.
    m_signalEndedRecording = m_download && m_download->recordingLive();
    if (m_run) {
        m_run->stop(); // its end runs the rest
        return;
    }
    // With no run under way, the exit code is set here, and runNext skips the remaining jobs
    // because m_interrupted is set.
    m_exitCode = 128 + signal;
    runNext();
}

void BatchRunner::complete(const RequestRun::Result &result, int exitCode)
{
    // Only Saved and AlreadySaved map to exit code 0.
    const bool saved = exitCode == 0;
    if (saved) {
        ++(result.outcome == Outcome::AlreadySaved ? m_skipped : m_saved);
    } else {
        ++m_failed;
        // A signal decides the exit code whatever failed before it.
        if (m_exitCode == 0 || exitCode > 128)
            m_exitCode = exitCode;
        // An alert was printed as it came.
        if (result.outcome != Outcome::Alert)
            m_console.error(m_job.address + u": "_s + result.text);
    }
    // In JSON mode every address gets a record; in text mode only saved ones print their path.
    if (m_options.printJson)
        m_console.result(QString::fromUtf8(
            QJsonDocument(jsonRecord(result, exitCode)).toJson(QJsonDocument::Compact)));
    else if (saved)
        m_console.result(result.text);
}

QJsonObject BatchRunner::jsonRecord(const RequestRun::Result &result, int exitCode) const
{
    const bool saved = exitCode == 0;
    const bool alreadySaved = result.outcome == Outcome::AlreadySaved;
    const QString &text = result.text;
    const SiteRow *row = SiteCatalogue::site(m_job.site);
    // Bytes come from the download for a fresh save and from the file's size when it was already
    // saved; a failure with no download gives 0.
    qint64 bytes = 0;
    if (m_download && !alreadySaved)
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
        {u"result"_s, resultName(result.outcome)},
        {u"status"_s, exitCode},
    };
    if (!saved)
        record.insert(u"message"_s, text);
    if (m_request) {
        record.insert(u"description"_s, m_request->description.isEmpty()
                                            ? QJsonValue()
                                            : QJsonValue(m_request->description));
        record.insert(u"thumbnail"_s, m_request->thumbnail.isValid()
                                          ? QJsonValue(m_request->thumbnail.toString())
                                          : QJsonValue());
    }
    // Subtitles, tags and cover are reported only for a file this run wrote.
    if (m_run && saved && !alreadySaved) {
        const KeptExtras &kept = m_run->kept();
        QJsonArray subtitles;
        for (const KeptExtras::Subtitle &s : kept.subtitles)
            subtitles.append(QJsonObject{
                {u"language"_s, s.language},
                {u"label"_s, s.label},
                {u"url"_s, s.url.toString()},
                {u"path"_s, s.path.isEmpty() ? QJsonValue() : QJsonValue(s.path)},
                {u"embedded"_s, s.embedded},
            });
        record.insert(u"subtitles"_s, subtitles);
        QJsonObject tags;
        // Tags with empty values are left out.
        for (const auto &[key, value] : kept.tags)
            if (!value.isEmpty())
                tags.insert(key, value);
        record.insert(u"tags"_s, tags);
        record.insert(u"cover"_s, kept.coverEmbedded);
        if (!kept.warnings.isEmpty())
            record.insert(u"warnings"_s, QJsonArray::fromStringList(kept.warnings));
    }
    return record;
}

void BatchRunner::printSummary()
{
    // For example "summary: 2 saved, 1 failed (of 3 addresses)"; zero counts of skipped or failed
    // are omitted.
    QString text = u"summary: "_s + QString::number(m_saved) + u" saved"_s;
    if (m_skipped > 0)
        text += u", "_s + QString::number(m_skipped) + u" already saved"_s;
    if (m_failed > 0)
        text += u", "_s + QString::number(m_failed) + u" failed"_s;
    m_console.info(text + u" (of "_s + QString::number(m_jobs.size()) + u" addresses)"_s);
}
