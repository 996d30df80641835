// A file descriptor that is closed when it goes.
#pragma once

#include <unistd.h>

namespace Korvel {

class OwnedFile
{
public:
    explicit OwnedFile(int fd) : m_fd(fd) {}
    ~OwnedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace Korvel
