#include "TerminationSignals.h"

#include "PlatformError.h"
#include "WaitInterruption.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Korvel {

namespace {

constexpr std::array handledSignals{SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so plain ints for the process's lifetime: a signal that comes while
// the application goes away still finds an open pipe.
int signalPipe[2] = {-1, -1};

void noteSignal(int number)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Full pipe: a signal is already waiting to be read, which is enough.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw PlatformError(QString::fromLocal8Bit(std::strerror(errno)));
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : handledSignals)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (m_received)
        return; // exitStatus() still ends the process by it
    for (const int number : handledSignals)
        std::signal(number, SIG_DFL);
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) {
        // A second signal while the recording is being finished changes nothing.
        if (m_received)
            continue;
        m_received = byte;
        // A start that waits for the desktop's answer gives up, and ends the loop below.
        interruptPlatformWaits();
        QCoreApplication::quit();
    }
}

int TerminationSignals::exitStatus(int status) const
{
    if (!m_received)
        return status;
    std::signal(m_received, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, m_received);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(m_received);
    return 128 + m_received;
}

} // namespace Korvel
