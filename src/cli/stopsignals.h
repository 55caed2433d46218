#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP turned into a Qt signal on the event loop, so that a tool
// can stop cleanly (keep its ".part", say how far it got) instead of dying mid-write.
// One at a time per process; the default handling comes back when it is destroyed.
class StopSignals final : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // 128 + the signal's number, as a shell reports a process it ended: 130, 143, 129.
    static int exitCode(int signal) { return 128 + signal; }

signals:
    void caught(int signal);

private:
    QSocketNotifier *m_notifier = nullptr;
};
