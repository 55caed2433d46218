/*
 * Formats transfer figures as one line of text and shows it through Console. progressText covers
 * byte counts; streamProgressText covers streams measured in seconds of media and falls back to
 * the byte form when the media length is unknown. ProgressReport keeps the newest text: in Live
 * style it redraws one line on each update, otherwise it prints a plain line at most once per
 * LineIntervalMs, and finish makes sure the final figures appear.
 */
#include "progress.h"

#include "console.h"
#include "download.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// Hours appear only when non-zero: 3725 gives "1:02:05", 65 gives "1:05".
QString durationText(qint64 seconds)
{
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    const QString minutes = QString::number(m) + u':' + two(s);
    return h > 0 ? QString(QString::number(h) + u':' + two(m) + u':' + two(s)) : minutes;
}

// Percent uses integer division, so 999 of 1000 bytes shows 99%. Remaining bytes clamp at 0 when
// received passes total, and below 1 byte per second the ETA shows "--:--".
QString progressText(qint64 received, qint64 total, double bytesPerSecond)
{
    const QLocale c = QLocale::c();
    QString text;
    if (total > 0)
        text += QString::number(received * 100 / total) + u"% "_s;
    text += c.formattedDataSize(received, 1);
    if (total > 0)
        text += u" of "_s + c.formattedDataSize(total, 1);
    text += u' ' + c.formattedDataSize(qint64(bytesPerSecond), 0) + u"/s"_s;
    if (total > 0) {
        const qint64 left = std::max<qint64>(0, total - received);
        text += u" ETA "_s;
        if (left == 0)
            text += durationText(0);
        else if (bytesPerSecond >= 1)
            text += durationText(qint64(std::ceil(double(left) / bytesPerSecond)));
        else
            text += u"--:--"_s;
    }
    return text;
}

QString streamProgressText(qint64 received, double bytesPerSecond, double secondsDone,
                           double secondsTotal)
{
    // An unknown or non-positive media length, or negative progress, falls back to the byte form
    // with no total.
    if (secondsTotal <= 0 || secondsDone < 0)
        return progressText(received, 0, bytesPerSecond);
    const QLocale c = QLocale::c();
    const double part = std::clamp(secondsDone / secondsTotal, 0.0, 1.0);
    QString text = QString::number(int(part * 100)) + u"% "_s + durationText(qint64(secondsDone)) +
                   u" of "_s + durationText(qint64(std::ceil(secondsTotal))) + u' ' +
                   c.formattedDataSize(received, 1) + u' ' +
                   c.formattedDataSize(qint64(bytesPerSecond), 0) + u"/s ETA "_s;
    if (part >= 1)
        return text + durationText(0);
    const double left =
        Download::secondsLeft(received, -1, bytesPerSecond, secondsDone, secondsTotal);
    return text + (left < 0 ? u"--:--"_s : durationText(qint64(std::ceil(left))));
}

ProgressReport::ProgressReport(Console &console, Style style)
    : m_console(console)
    , m_style(style)
{
    m_sinceLine.start();
}

// In Lines style a skipped update stays unshown until a later one lands after the interval, or
// finish prints it.
void ProgressReport::update(const QString &figures)
{
    m_last = figures;
    m_lastShown = false;
    if (m_style == Style::Live) {
        m_console.progress(m_last, true);
        m_lastShown = true;
    } else if (m_sinceLine.elapsed() >= LineIntervalMs) {
        m_console.progress(m_last, false);
        m_sinceLine.restart();
        m_lastShown = true;
    }
}

// Live style redraws the last figures, when there are any, before ending the line; Lines style
// prints them only if the last update was skipped.
void ProgressReport::finish()
{
    if (m_style == Style::Live) {
        if (!m_last.isEmpty())
            m_console.progress(m_last, true);
        m_console.endLiveLine();
    } else if (!m_lastShown) {
        m_console.progress(m_last, false);
    }
    m_lastShown = true;
}
