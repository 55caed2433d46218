#pragma once

#include "jobs.h"
#include "mediarequest.h"
#include "messageboxes.h"
#include "options.h"
#include "progress.h"
#include "requestrun.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class Browser;
class Console;
class Download;
class MediaSaver;

// Page alerts end the current video's fetch; each is printed with the video's address.
class AlertPrinter final : public QObject, public MessageBoxes {
    Q_OBJECT
public:
    explicit AlertPrinter(Console &console)
        : m_console(console)
    {
    }
    // A page may raise thousands of alerts: three lines at most a request, then, when the
    // request is over, one line that counts the rest.
    void startJob(const QString &address);
    void endJob();
    MsgAnswer show(const QString &text, const QString &title, MsgIcon icon,
                   MsgButtons buttons) override;
    bool showPageMessage(const QString &text, const QString &title, bool offerStop) override;
    // The browser dropped one of the page's alerts without showing it.
    void dropped() { ++m_suppressed; }

private:
    static constexpr int MaxLines = 3;
    // True once the lines are used up: the page's further alerts are not wanted.
    bool print(const QString &text);

    Console &m_console;
    QString m_address;
    int m_printed = 0;
    int m_suppressed = 0;
};

// Saves the videos of a list of addresses in turn, through one browser and one saver,
// and ends with the exit code of the first failure (0 when every video was saved).
class BatchRunner final : public QObject {
    Q_OBJECT
public:
    BatchRunner(const CliOptions &options, Console &console, QList<Job> jobs,
                QObject *parent = nullptr);
    ~BatchRunner() override;

    // Whether any job gets as far as the web engine; refused ones never do.
    bool needsEngine() const;
    AlertPrinter &alerts() { return m_alerts; }

    // browser and saver may be null when no job needs the engine; the runner then ends
    // before start() returns.
    void start(Browser *browser, MediaSaver *saver);
    bool isDone() const { return m_done; }
    int exitCode() const { return m_exitCode; }

public slots:
    // Stopped by a signal: the video being saved keeps its ".part", the rest are not
    // started, and the run ends with 128 + signal.
    void interrupt(int signal);

signals:
    void finished(int exitCode);

private:
    void runNext();
    void startRun();
    void onDownloadStarted(Download *download);
    void onRunFinished(const RequestRun::Result &result);
    // exitCode: 0, or what this job's failure makes the program's exit code.
    void complete(const RequestRun::Result &result, int exitCode);
    QJsonObject jsonRecord(const RequestRun::Result &result, int exitCode) const;
    void printSummary();

    CliOptions m_options;
    Console &m_console;
    QList<Job> m_jobs;
    AlertPrinter m_alerts;
    Browser *m_browser = nullptr;
    MediaSaver *m_saver = nullptr;
    qsizetype m_next = 0;
    bool m_done = false;
    int m_exitCode = 0;
    int m_saved = 0;
    int m_skipped = 0;
    int m_failed = 0;

    // The job being run.
    Job m_job;
    QElapsedTimer m_clock;
    QPointer<RequestRun> m_run;
    QPointer<Download> m_download;
    std::unique_ptr<ProgressReport> m_progress;
    std::optional<MediaRequest> m_request;
    QString m_announced; // the path the "saving" line named
    bool m_interrupted = false;
    int m_signal = 0;
    // The signal came during a live recording: stopping is how a recording ends.
    bool m_signalEndedRecording = false;
};
