// Korvel's video recorder: grabs frames on a paced capture thread and encodes them
// into an MP4 file (H.264 through libx264 when present) on a thread of its own.
#pragma once

#include "MediaTime.h"
#include "Recorders.h"

#include <QSize>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Korvel {

// The codecs a recording can use, the default first: h264 when libx264 is present.
std::vector<VideoCodec> availableVideoCodecs();

class VideoRecordingOutput : public VideoRecorder
{
public:
    // The delegate must outlive the output.
    VideoRecordingOutput(VideoRecorderSettings settings, VideoRecorderDelegate* delegate);
    // Stops, finishes the file and joins every thread.
    ~VideoRecordingOutput() override;
    VideoRecordingOutput(const VideoRecordingOutput&) = delete;
    VideoRecordingOutput& operator=(const VideoRecordingOutput&) = delete;

    void start(FrameSource source, QSize outputSizePx, MediaTime minimumFrameInterval,
               int queueDepth) override;
    void stop() override;
    // Frames not recorded because the encoder was behind or the capture missed its time.
    int droppedFrameCount() const;

private:
    class Recorder;
    const VideoRecorderSettings m_settings;
    VideoRecorderDelegate* const m_delegate;
    mutable std::mutex m_threadsMutex;
    std::shared_ptr<Recorder> m_recorder;
    std::thread m_captureThread;
    std::thread m_encodingThread;
};

} // namespace Korvel
