// The snapshot half of Korvel's Linux capture service: displays and one-shot images from X11,
// nothing of FFmpeg or PulseAudio, so that a process that only takes a snapshot loads neither.
#pragma once

#include "ScreenCaptureService.h"

#include <memory>

namespace Korvel {

class X11CaptureSource;

// Streams and recording outputs are refused with PlatformError.
class LinuxScreenshotService : public ScreenCaptureService
{
public:
    LinuxScreenshotService();
    ~LinuxScreenshotService() override;

    QFuture<ShareableContent> shareableContent(bool excludingDesktopWindows,
                                               bool onScreenWindowsOnly) override;
    quint32 mainDisplayID() override;
    std::optional<quint32> displayID(const QScreen* screen) override;
    bool preflightScreenCaptureAccess() override;
    std::shared_ptr<Stream> makeStream(const ContentFilter& filter,
                                       const StreamConfiguration& configuration,
                                       StreamDelegate* delegate) override;
    RecordingOutputConfiguration makeRecordingOutputConfiguration() override;
    std::shared_ptr<RecordingOutput>
    makeRecordingOutput(const RecordingOutputConfiguration& configuration,
                        RecordingOutputDelegate* delegate) override;
    QFuture<QImage> captureImage(const ContentFilter& filter,
                                 const StreamConfiguration& configuration) override;

private:
    std::shared_ptr<X11CaptureSource> m_x11;
};

} // namespace Korvel
