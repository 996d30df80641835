#include "LinuxScreenCaptureService.h"

#include "LinuxPlatform.h"
#include "LinuxStream.h"
#include "media/VideoRecordingOutput.h"
#include "x11/X11CaptureSource.h"

namespace Korvel {

LinuxScreenCaptureService::LinuxScreenCaptureService()
    : LinuxScreenshotService(std::make_shared<X11CaptureSource>())
{}

LinuxScreenCaptureService::~LinuxScreenCaptureService() = default;

std::shared_ptr<Stream> LinuxScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration, StreamDelegate* delegate)
{
    return std::make_shared<LinuxStream>(x11(), filter, configuration, delegate);
}

RecordingOutputConfiguration LinuxScreenCaptureService::makeRecordingOutputConfiguration()
{
    RecordingOutputConfiguration configuration;
    configuration.availableVideoCodecTypes = availableVideoCodecs();
    return configuration;
}

std::shared_ptr<RecordingOutput>
LinuxScreenCaptureService::makeRecordingOutput(const RecordingOutputConfiguration& configuration,
                                               RecordingOutputDelegate* delegate)
{
    return std::make_shared<VideoRecordingOutput>(configuration, delegate);
}

std::shared_ptr<ScreenCaptureService> makeLinuxScreenCaptureService()
{
    return std::make_shared<LinuxScreenCaptureService>();
}

} // namespace Korvel
