// The recording output of Linux streams: grabs frames on a paced capture thread and encodes them
// into an MP4 file (H.264 through libx264 when present) on a thread of its own.
#pragma once

#include "MediaTime.h"
#include "ScreenCaptureService.h"

#include <QSize>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Korvel {

// Fills a preallocated Format_RGB32 frame of the output size, or replaces it with one over the
// source's own memory that stays valid until the next call; throws PlatformError when it cannot
// (the X server went away, say). Called on the capture thread only.
using FrameSource = std::function<void(QImage& frame)>;

// The codecs a recording can use, the default first: h264 when libx264 is present.
std::vector<VideoCodec> availableVideoCodecs();

class VideoRecordingOutput : public RecordingOutput
{
public:
    // The delegate must outlive the output. Every callback comes on the output's encoding thread:
    // started, then exactly one of finished (after stop()) or failed (at any time).
    VideoRecordingOutput(const RecordingOutputConfiguration& configuration,
                         RecordingOutputDelegate* delegate);
    // Stops, finishes the file and joins every thread.
    ~VideoRecordingOutput() override;
    VideoRecordingOutput(const VideoRecordingOutput&) = delete;
    VideoRecordingOutput& operator=(const VideoRecordingOutput&) = delete;

    // Opens the encoder and the file and starts capturing, at most 30 frames a second (an invalid
    // interval means 30), through a pool of queueDepth frames. Throws PlatformError with FFmpeg's
    // or the OS's text when it cannot; call once.
    void start(FrameSource source, QSize outputSizePx, MediaTime minimumFrameInterval,
               int queueDepth);
    // Returns once no more frames are grabbed; the file is then finished on the encoding thread,
    // which reports the outcome. Harmless before start() and when repeated; callable from any
    // thread, also from inside a callback.
    void stop();
    // Frames not recorded because the encoder was behind or the capture missed its time.
    int droppedFrameCount() const;

private:
    class Recorder;
    const RecordingOutputConfiguration m_configuration;
    RecordingOutputDelegate* const m_delegate;
    mutable std::mutex m_threadsMutex;
    std::shared_ptr<Recorder> m_recorder;
    std::thread m_captureThread;
    std::thread m_encodingThread;
};

} // namespace Korvel
