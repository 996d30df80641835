/*
 * Splits screen capture between two providers: m_backend answers for displays and still images,
 * and the media module makes the recording outputs. A LinuxStream brings them together, drawing
 * frames from the same backend for an output the module made. The service itself holds nothing but
 * its share of the backend.
 */
#include "LinuxScreenCaptureService.h"

#include "CaptureBackend.h"
#include "CompletedFuture.h"
#include "LinuxMediaModule.h"
#include "LinuxPlatform.h"
#include "LinuxStream.h"

namespace Korvel {

LinuxScreenCaptureService::LinuxScreenCaptureService(std::shared_ptr<CaptureBackend> backend)
    : m_backend(std::move(backend))
{}

LinuxScreenCaptureService::~LinuxScreenCaptureService() = default;

QFuture<ShareableContent> LinuxScreenCaptureService::shareableContent(bool, bool)
{
    // Both backends list only what exists; desktop windows and off-screen windows make no
    // difference to a capture of what is shown anyway.
    return completedFuture([this] { return m_backend->shareableContent(); });
}

quint32 LinuxScreenCaptureService::mainDisplayID()
{
    return m_backend->mainDisplayID();
}

std::optional<quint32> LinuxScreenCaptureService::displayID(const QScreen* screen)
{
    return m_backend->displayID(screen);
}

bool LinuxScreenCaptureService::preflightScreenCaptureAccess()
{
    return m_backend->preflight();
}

// The stream takes its own share of the backend, so it can outlive this service.
std::shared_ptr<Stream> LinuxScreenCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration, StreamDelegate* delegate)
{
    return std::make_shared<LinuxStream>(m_backend, filter, configuration, delegate);
}

// Asking for the codecs loads the media module, so this throws PlatformError when the module
// cannot be loaded, before any recording is attempted.
RecordingOutputConfiguration LinuxScreenCaptureService::makeRecordingOutputConfiguration()
{
    RecordingOutputConfiguration configuration;
    configuration.availableVideoCodecTypes = linuxMediaModule().availableVideoCodecs();
    return configuration;
}

// For use with makeStream(), the result must also be a FrameRecordingOutput, as
// LinuxStream::addRecordingOutput() refuses other kinds.
std::shared_ptr<RecordingOutput>
LinuxScreenCaptureService::makeRecordingOutput(const RecordingOutputConfiguration& configuration,
                                               RecordingOutputDelegate* delegate)
{
    return linuxMediaModule().makeRecordingOutput(configuration, delegate);
}

QFuture<QImage> LinuxScreenCaptureService::captureImage(const ContentFilter& filter,
                                                        const StreamConfiguration& configuration)
{
    // The lambda refers to the caller's arguments instead of copying them, so it has to run before
    // this call returns.
    return completedFuture([&] { return m_backend->captureImage(filter, configuration); });
}

void LinuxScreenCaptureService::prepareImageCapture(const ContentFilter& filter,
                                                    const StreamConfiguration& configuration)
{
    m_backend->prepareImageCapture(filter, configuration);
}

void LinuxScreenCaptureService::forgetPreparedImageCapture()
{
    m_backend->forgetPreparedImageCapture();
}

// The backend is chosen here once and stays the same for the life of the service.
std::shared_ptr<ScreenCaptureService> makeLinuxScreenCaptureService()
{
    return std::make_shared<LinuxScreenCaptureService>(makeCaptureBackend());
}

} // namespace Korvel
