// A video recording: the screen source's frames, recorded into an MP4 by the platform's video
// recorder on threads of its own, whose outcome the stop waits for.
#pragma once

#include "Recorders.h"
#include "Recording.h"
#include "ScreenSource.h"

#include <condition_variable>
#include <memory>
#include <optional>

namespace Korvel {

class VideoRecording final : public Recording, public VideoRecorderDelegate
{
public:
    struct Pace
    {
        MediaTime minimumFrameInterval;
        int queueDepth = 6;
    };

    using Recording::Recording;
    // Stops the recorder and joins its threads before the rest goes.
    ~VideoRecording() override;

    // Throws the source's or the recorder's PlatformError when the recording cannot start.
    void start(ScreenSource& screens, const ScreenArea& area, Recorders& recorders,
               const VideoRecorderSettings& settings, Pace pace);

    // From the recorder's encoding thread.
    void videoRecorderDidFinish(VideoRecorder& recorder) override;
    void videoRecorderDidFail(VideoRecorder& recorder, std::exception_ptr error) override;

    void abandon() override;

protected:
    void finish() override;

private:
    void settle(std::exception_ptr outcome);

    std::shared_ptr<VideoRecorder> m_recorder; // set by start(), before any stop
    std::condition_variable m_settled;
    // Null: the file is complete. Under the state lock.
    std::optional<std::exception_ptr> m_outcome;
};

} // namespace Korvel
