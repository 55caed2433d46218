#pragma once

#include <QElapsedTimer>
#include <QString>

class Console;

// "42% 107.5 MiB of 256.0 MiB 98 MiB/s ETA 0:02"; without a known total, only the bytes
// and the rate.
QString progressText(qint64 received, qint64 total, double bytesPerSecond);
// "0:02", "12:34", "1:02:03"
QString durationText(qint64 seconds);

// The progress of one download, in the form its output suits: redrawn in place on a
// terminal, or else a plain line every few seconds and one at the end.
class ProgressReport final {
public:
    enum class Style { Live, Lines };
    static constexpr int LineIntervalMs = 3000;

    ProgressReport(Console &console, Style style);

    // prefix: what goes before the figures ("recording live 0:42").
    void update(qint64 received, qint64 total, double bytesPerSecond, const QString &prefix = {});
    // Shows the last figures for good.
    void finish();

private:
    Console &m_console;
    Style m_style;
    QElapsedTimer m_sinceLine;
    QString m_last;
    bool m_lastShown = true;
};
