#include "download.h"

#include <algorithm>

#include <QFileInfo>

Download::Download(QString finalPath, QString partPath, int stallSeconds, QObject *parent)
    : QObject(parent)
    , m_finalPath(std::move(finalPath))
    , m_partPath(std::move(partPath))
    , m_stallSeconds(stallSeconds)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &Download::onTick);
}

QString Download::fileName() const
{
    return QFileInfo(m_finalPath).fileName();
}

void Download::setPaths(const QString &finalPath, const QString &partPath)
{
    m_finalPath = finalPath;
    m_partPath = partPath;
}

void Download::begin(qint64 received, qint64 total)
{
    m_state = State::Running;
    m_error.clear();
    m_received = received;
    m_rateBytes = received;
    m_total = total;
    m_rate = 0;
    m_rateWindows = 0;
    m_stalled = false;
    m_sinceData.start();
    m_sinceRate.start();
    m_tick.start();
    emitProgress();
}

void Download::setReceived(qint64 received, qint64 total)
{
    if (m_state != State::Running)
        return;
    m_total = total;
    if (received != m_received) {
        // Going back means the server could not resume and the file starts over.
        if (received < m_received)
            m_rateBytes = received;
        m_received = received;
        m_sinceData.restart();
        if (m_stalled) {
            m_stalled = false;
            emit stalledChanged(false);
        }
    }
    emitProgress();
}

double Download::secondsLeft(qint64 received, qint64 total, double rate, double secondsDone,
                             double secondsTotal)
{
    if (rate < 1)
        return -1;
    if (secondsTotal > 0 && secondsDone > 0 && received > 0)
        return std::max(0.0, secondsTotal - secondsDone) * (double(received) / secondsDone) / rate;
    if (total > received)
        return double(total - received) / rate;
    return -1;
}

void Download::setSeconds(double done, double total)
{
    m_secondsDone = done;
    m_secondsTotal = total;
}

void Download::onTick()
{
    // A stream comes a segment at a time, so one second may hold a burst or nothing: after
    // the first second, each second's rate counts for 30 % of the figure, which then
    // follows a change of pace within a few seconds without swinging.
    if (const qint64 ms = m_sinceRate.elapsed(); ms > 0) {
        const double window = double(m_received - m_rateBytes) * 1000.0 / double(ms);
        m_rate = m_rateWindows == 0 ? window : m_rate * 0.7 + window * 0.3;
        ++m_rateWindows;
    }
    m_sinceRate.restart();
    m_rateBytes = m_received;
    if (!m_stalled && m_sinceData.elapsed() >= qint64(m_stallSeconds) * 1000) {
        m_stalled = true;
        emit stalledChanged(true);
    }
    emitProgress();
}

void Download::updateRate()
{
    // Within the first second: a window shorter than a quarter second says little, so the
    // last figure stays, unless there is none yet.
    const qint64 ms = m_sinceRate.elapsed();
    if (ms >= 250 || (m_rate == 0 && ms > 0))
        m_rate = double(m_received - m_rateBytes) * 1000.0 / double(ms);
}

void Download::emitProgress()
{
    if (m_state == State::Running && m_rateWindows == 0)
        updateRate();
    emit progress(m_received, m_total, m_rate);
}

void Download::end(State state, const QString &text)
{
    if (m_state != State::Running)
        return;
    m_tick.stop();
    m_state = state;
    if (state == State::Finished) {
        m_warning = text;
        emit progress(m_received, m_total, m_rate);
        emit finished(m_finalPath);
        return;
    }
    m_error = text;
    emit failed(text);
}
