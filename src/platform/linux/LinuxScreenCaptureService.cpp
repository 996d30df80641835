#include "LinuxScreenCaptureService.h"

#include "CompletedFuture.h"
#include "LinuxPlatform.h"
#include "LinuxStream.h"
#include "media/VideoRecordingOutput.h"
#include "x11/X11CaptureSource.h"

namespace Korvel {

LinuxScreenCaptureService::LinuxScreenCaptureService() : m_x11(std::make_shared<X11CaptureSource>())
{}

LinuxScreenCaptureService::~LinuxScreenCaptureService() = default;

QFuture<ShareableContent> LinuxScreenCaptureService::shareableContent(bool, bool)
{
    // X lists only what exists; desktop windows and off-screen windows make no difference to a
    // capture that is composed from the mapped windows anyway.
    return completedFuture([this] { return m_x11->shareableContent(); });
}

quint32 LinuxScreenCaptureService::mainDisplayID()
{
    return m_x11->mainDisplayID();
}

std::optional<quint32> LinuxScreenCaptureService::displayID(const QScreen* screen)
{
    return m_x11->displayID(screen);
}

bool LinuxScreenCaptureService::preflightScreenCaptureAccess()
{
    return m_x11->preflight();
}

std::shared_ptr<Stream> LinuxScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration, StreamDelegate* delegate)
{
    return std::make_shared<LinuxStream>(m_x11, filter, configuration, delegate);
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

QFuture<QImage> LinuxScreenCaptureService::captureImage(const ContentFilter& filter,
                                                        const StreamConfiguration& configuration)
{
    return completedFuture([&] { return m_x11->captureImage(filter, configuration); });
}

std::shared_ptr<ScreenCaptureService> makeLinuxScreenCaptureService()
{
    return std::make_shared<LinuxScreenCaptureService>();
}

} // namespace Korvel
