/*
 * Judges each alert, keeping the arrival times of the last three shown alerts in a ring to detect
 * a burst.
 */
#include "alertgate.h"

#include <cstddef>

AlertGate::Verdict AlertGate::arrive(long long nowMs)
{
    const long long oldest = m_recent[std::size_t(m_shown % BurstAlerts)];
    // For example, alerts shown at 0, 2 and 4 s mean a fourth at 9 s stops the rest.
    if (m_shown >= BurstAlerts && nowMs - oldest < BurstWindowMs)
        m_stopped = true;
    if (m_stopped) {
        ++m_dropped;
        return Verdict::Drop;
    }
    m_recent[std::size_t(m_shown % BurstAlerts)] = nowMs;
    return ++m_shown == 1 ? Verdict::Show : Verdict::ShowOfferingStop;
}
