// Korvel's screen-capture service on Linux: X11 for displays, screenshots and frames, FFmpeg for
// the MP4 recording output, PulseAudio for the audio output.
#pragma once

#include "LinuxScreenshotService.h"

#include <memory>

namespace Korvel {

// The snapshot half is the screenshot service's; this adds the streams and recording outputs.
class LinuxScreenCaptureService : public LinuxScreenshotService
{
public:
    LinuxScreenCaptureService();
    ~LinuxScreenCaptureService() override;

    std::shared_ptr<Stream> makeStream(const ContentFilter& filter,
                                       const StreamConfiguration& configuration,
                                       StreamDelegate* delegate) override;
    RecordingOutputConfiguration makeRecordingOutputConfiguration() override;
    std::shared_ptr<RecordingOutput>
    makeRecordingOutput(const RecordingOutputConfiguration& configuration,
                        RecordingOutputDelegate* delegate) override;
};

} // namespace Korvel
