#pragma once

#include <array>

// Which of a page's alerts reach the user during one request, as a browser keeps a page
// from holding its user in a row of boxes: the first is shown as it is; from the second
// on, the box offers to stop the page's messages; once the user chose so, or once three
// alerts came within ten seconds, the rest of the request's alerts are dropped.
class AlertGate {
public:
    enum class Verdict { Show, ShowOfferingStop, Drop };

    static constexpr int BurstAlerts = 3;
    static constexpr long long BurstWindowMs = 10000;

    // A new request: its page starts with a clean slate.
    void reset() { *this = AlertGate(); }
    // An alert arrives at nowMs (any steady clock).
    Verdict arrive(long long nowMs);
    // The user asked to see no more messages from this page.
    void stop() { m_stopped = true; }
    int dropped() const { return m_dropped; }

private:
    // Arrival times of the last alerts shown, oldest first once the ring is full.
    std::array<long long, BurstAlerts> m_recent{};
    int m_shown = 0;
    int m_dropped = 0;
    bool m_stopped = false;
};
