// Korvel's screen-capture service on Linux: X11, or the desktop portal on a Wayland session, for
// displays, screenshots and frames, FFmpeg for the MP4 recording output, PulseAudio for the audio
// output.
#pragma once

#include "ScreenCaptureService.h"

#include <memory>

namespace Korvel {

class CaptureBackend;

class LinuxScreenCaptureService : public ScreenCaptureService
{
public:
    explicit LinuxScreenCaptureService(std::shared_ptr<CaptureBackend> backend);
    ~LinuxScreenCaptureService() override;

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
    void prepareImageCapture(const ContentFilter& filter,
                             const StreamConfiguration& configuration) override;
    void forgetPreparedImageCapture() override;

private:
    std::shared_ptr<CaptureBackend> m_backend;
};

} // namespace Korvel
