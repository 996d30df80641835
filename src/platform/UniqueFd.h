// The one owner of a file descriptor: move-only, closes it when it goes.
#pragma once

#include <unistd.h>
#include <utility>

namespace Korvel {

class UniqueFd
{
public:
    UniqueFd() = default;
    // Takes `fd` over; a negative one is none.
    explicit UniqueFd(int fd) noexcept : m_fd(fd < 0 ? -1 : fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    // -1 when there is none; it stays this owner's.
    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }
    // Hands the descriptor to a caller who closes it.
    [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes the one held, if any, and takes `fd` over. A failed close still frees the number
    // (Linux), so there is nothing to retry.
    void reset(int fd = -1) noexcept
    {
        const int old = std::exchange(m_fd, fd < 0 ? -1 : fd);
        if (old >= 0)
            ::close(old);
    }

private:
    int m_fd = -1;
};

} // namespace Korvel
