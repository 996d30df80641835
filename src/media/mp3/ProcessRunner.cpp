#include "ProcessRunner.h"

#include "LentPoolThread.h"
#include "PlatformError.h"
#include "UniqueFd.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Korvel {

namespace {

// A process group of the child's own, so that a Ctrl+C meant for Korvel does not end the child
// half-way, and no signal blocked.
class SpawnAttributes
{
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&m_attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setpgroup(&m_attributes, 0);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// Waits until the child ends or the time is up; false when the time is up. Without pidfd
// (before Linux 5.3) it waits without a limit.
bool awaitExit(pid_t child, std::chrono::milliseconds limit)
{
    const UniqueFd pidfd(int(::syscall(SYS_pidfd_open, child, 0)));
    if (!pidfd)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd exited{pidfd.get(), POLLIN, 0};
        const int ready = ::poll(&exited, 1, int(std::max<qint64>(left.count(), 0)));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true;
    }
}

} // namespace

std::optional<int> runToEnd(const QString& program, const QStringList& arguments,
                            std::chrono::milliseconds limit)
{
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const SpawnAttributes attributes;
    const int spawnError =
        posix_spawn(&child, argv.front(), nullptr, attributes.get(), argv.data(), environ);
    if (spawnError != 0)
        throw PlatformError(QString::fromLocal8Bit(std::strerror(spawnError)));

    LentPoolThread lent;
    const bool exited = awaitExit(child, limit);
    if (!exited)
        ::kill(-child, SIGKILL); // its process group, whose ID is its PID
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw PlatformError(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!exited)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace Korvel
