// The video frames of one PipeWire stream, received on PipeWire's own thread and kept as the
// latest frame, in shared memory formats only (a GPU's dma-buf buffers are declined).
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

namespace Korvel {

struct PipeWireFrame
{
    // Counts the frames received, from 1.
    quint64 sequence = 0;
    // When the compositor made it, on CLOCK_MONOTONIC in nanoseconds; 0 when it did not say.
    qint64 presentedNs = 0;
};

// Callable from any thread.
class PipeWireStream
{
public:
    // Connects to node `nodeID` of the PipeWire remote `fd` (which stays the caller's). Throws
    // PlatformError.
    PipeWireStream(int fd, quint32 nodeID);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Waits for a frame after `afterSequence` made no earlier than `notBeforeNs`, up to `limit`.
    // Throws PlatformError when none comes or the stream failed.
    PipeWireFrame waitForFrame(quint64 afterSequence, qint64 notBeforeNs,
                               std::chrono::milliseconds limit);
    // Returns once no frame has come for `quiet`, or after `limit`: the screen has settled.
    // Throws PlatformError when the stream failed.
    void waitUntilStill(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
    // The part `sourcePx` (pixels of the frame; what lies outside comes out black) of the latest
    // frame into `out`, scaled to out's size when that differs; allocates `out` (Format_RGB32) at
    // sourcePx's size when it is null. Throws PlatformError when the stream failed.
    void copyLatest(const QRect& sourcePx, QImage& out);
    // The latest frame's size in pixels; empty before the first.
    QSize frameSize();

    // Called on PipeWire's thread.
    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace Korvel
