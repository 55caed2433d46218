#pragma once

#include <QElapsedTimer>
#include <QString>

class Console;

// "42% 107.5 MiB of 256.0 MiB 98 MiB/s ETA 0:02"; without a known total, only the bytes
// and the rate.
QString progressText(qint64 received, qint64 total, double bytesPerSecond);
// A stream's size is known only once it is saved, but its length in time is planned:
// "42% 0:04 of 0:10 2.1 MiB 840 KiB/s ETA 0:06", the time left guessed from the bytes so far.
// Without a planned length, as progressText without a total.
QString streamProgressText(qint64 received, double bytesPerSecond, double secondsDone,
                           double secondsTotal);
// "0:02", "12:34", "1:02:03"
QString durationText(qint64 seconds);

// The progress of one download, in the form its output suits: redrawn in place on a
// terminal, or else a plain line every few seconds and one at the end.
class ProgressReport final {
public:
    enum class Style { Live, Lines };
    static constexpr int LineIntervalMs = 3000;

    ProgressReport(Console &console, Style style);

    // figures: progressText or streamProgressText, with what goes before them.
    void update(const QString &figures);
    // Shows the last figures for good.
    void finish();

private:
    Console &m_console;
    Style m_style;
    QElapsedTimer m_sinceLine;
    QString m_last;
    bool m_lastShown = true;
};
