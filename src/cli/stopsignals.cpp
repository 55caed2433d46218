/*
 * Carries SIGINT, SIGTERM and SIGHUP from the signal handler to the Qt event loop through a socket
 * pair. The handler writes the signal number as one byte into one end, and a QSocketNotifier on
 * the other end reads it and emits caught. The pair sits in file-level state, so one StopSignals
 * at a time can use it.
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};
constexpr int Handled[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signal)
{
    // Only what is safe in a signal handler: one byte down the pipe.
    const char byte = char(signal);
    // errno is saved and put back because write may change it under whatever code the signal
    // interrupted.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[0], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    // If the pair cannot be made, no handlers are installed and the signals keep their default
    // handling.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0)
        return;
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(pipeEnds[1], &byte, 1) == 1)
            emit caught(int(byte));
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : Handled)
        ::sigaction(s, &action, nullptr);
}

StopSignals::~StopSignals()
{
    // Handling is reset before the descriptors close, so a late signal cannot write into a closed
    // or reused descriptor.
    for (const int s : Handled)
        ::signal(s, SIG_DFL);
    delete m_notifier;
    for (int &fd : pipeEnds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
