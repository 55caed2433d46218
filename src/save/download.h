#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// One file being saved, whatever fetches it: what the download strip and reelcatch-get
// show and control. The file is written as "<final name>.part" and gets its final name
// only when it is complete.
class Download : public QObject {
    Q_OBJECT
public:
    enum class State {
        Running,
        Finished,
        Failed,    // canResume() says whether its kept ".part" can be continued
        Cancelled, // by the user: the ".part" is gone
        Stopped,   // for quitting or by a signal: the ".part" is kept for the next run
    };

    State state() const { return m_state; }
    QString fileName() const;                    // the name it will have
    QString path() const { return m_finalPath; } // the final path, once finished
    QString partPath() const { return m_partPath; }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; } // -1 until known
    double rate() const { return m_rate; }   // bytes per second, recent
    bool stalled() const { return m_stalled; }
    // Seconds without data after which the download counts as stalled.
    int stallSeconds() const { return m_stallSeconds; }
    QString errorText() const { return m_error; }
    // A finished download's caveat, for a person: why a live recording ended where it did
    // when nobody stopped it. Empty as a rule.
    QString warningText() const { return m_warning; }
    // A stream's progress in time: seconds of it saved and its whole length; -1 while
    // unknown, and always for a file, whose progress is its bytes.
    double secondsDone() const { return m_secondsDone; }
    double secondsTotal() const { return m_secondsTotal; }
    // Seconds until the save ends at the present rate, or -1 when that cannot be told. A
    // stream's size is not known ahead, but its length in time is: its bytes so far, per
    // second of it, stand for the rest.
    static double secondsLeft(qint64 received, qint64 total, double rate, double secondsDone,
                              double secondsTotal);
    double secondsLeft() const
    {
        return secondsLeft(m_received, m_total, m_rate, m_secondsDone, m_secondsTotal);
    }
    // Finished without a transfer: a file of that name was there and the policy says skip.
    bool skipped() const { return m_skipped; }

    // A failed download whose ".part" is kept and whose server takes ranges.
    virtual bool canResume() const = 0;
    // Whether a stop keeps the ".part" for the next request to continue; a stream copy
    // cannot be continued, so it leaves nothing.
    virtual bool keepsPartWhenStopped() const { return true; }
    // A live stream being recorded: a stop ends the recording and keeps it as the file.
    virtual bool recordingLive() const { return false; }

public slots:
    // Ends the download and deletes its partial file.
    virtual void cancel() = 0;
    // Ends the download and keeps its partial file, with what is needed to resume it.
    virtual void stop() = 0;
    // Continues a failed download from its partial file; nothing when !canResume().
    virtual void resume() = 0;

signals:
    void progress(qint64 received, qint64 total, double bytesPerSecond);
    void stalledChanged(bool stalled);
    void finished(const QString &path);
    // Also at a cancel ("Cancelled") and a stop ("Stopped").
    void failed(const QString &reason);

protected:
    Download(QString finalPath, QString partPath, int stallSeconds, QObject *parent);

    // The transfer is under way (again): progress ticks and the stall watch run.
    void begin(qint64 received, qint64 total);
    void setReceived(qint64 received, qint64 total);
    // Before the setReceived() of the same moment, which reports both.
    void setSeconds(double done, double total);
    // Ends in a final state and says so: finished() for Finished, failed() otherwise.
    void end(State state, const QString &text = {});
    void setPaths(const QString &finalPath, const QString &partPath);
    void setSkipped() { m_skipped = true; }

private:
    void onTick();
    void updateRate();
    void emitProgress();

    State m_state = State::Running;
    QString m_finalPath;
    QString m_partPath;
    qint64 m_received = 0;
    qint64 m_total = -1;
    double m_secondsDone = -1;
    double m_secondsTotal = -1;
    double m_rate = 0;
    int m_rateWindows = 0; // whole seconds the rate has been measured over
    qint64 m_rateBytes = 0;
    bool m_stalled = false;
    bool m_skipped = false;
    int m_stallSeconds;
    QString m_error;
    QString m_warning;
    QElapsedTimer m_sinceData;
    QElapsedTimer m_sinceRate;
    QTimer m_tick;
};
