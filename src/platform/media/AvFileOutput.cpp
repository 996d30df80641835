/*
 * Lets FFmpeg write and seek on an open descriptor: the AVIOContext buffers output and calls
 * writeAll and seekTo, which turn errno into FFmpeg's negative error codes.
 */
#include "AvFileOutput.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvel {

namespace {

constexpr int bufferBytes = 64 * 1024;

int descriptor(void* opaque)
{
    return int(reinterpret_cast<intptr_t>(opaque));
}

int writeAll(void* opaque, uint8_t* data, int size)
{
    int written = 0;
    // write() may take only part of the data, so the loop offers the rest again.
    while (written < size) {
        const ssize_t n = ::write(descriptor(opaque), data + written, size_t(size - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return AVERROR(errno);
        written += int(n);
    }
    return written;
}

int64_t seekTo(void* opaque, int64_t offset, int whence)
{
    const int fd = descriptor(opaque);
    // A size query, answered without moving the file position.
    if (whence & AVSEEK_SIZE) {
        struct stat status = {};
        return ::fstat(fd, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and must be stripped, as lseek expects a plain whence.
    const off_t position = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : int64_t(position);
}

} // namespace

AvFileOutputPtr makeFileOutput(int fd)
{
    auto* buffer = static_cast<unsigned char*>(checkAllocated(av_malloc(bufferBytes)));
    AVIOContext* file = avio_alloc_context(
        buffer, bufferBytes, 1, reinterpret_cast<void*>(intptr_t(fd)), nullptr, writeAll, seekTo);
    if (!file) {
        // No context exists to own the buffer, so it is freed here.
        av_free(buffer);
        throw PlatformError(avErrorText(AVERROR(ENOMEM)));
    }
    return AvFileOutputPtr(file);
}

} // namespace Korvel
