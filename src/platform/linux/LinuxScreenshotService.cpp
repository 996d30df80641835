/*
 * Takes single images and answers display queries through one X11CaptureSource, and refuses to
 * record. Queries and captures go straight to that source, without a choice of backend, while
 * makeStream() and makeRecordingOutput() end in refuseRecording(). The calls that ready an image
 * capture are not overridden here, so the base class's versions apply.
 */
#include "LinuxScreenshotService.h"

#include "CompletedFuture.h"
#include "LinuxPlatform.h"
#include "PlatformError.h"
#include "x11/X11CaptureSource.h"

#include <QCoreApplication>

namespace Korvel {

namespace {

// Being [[noreturn]] lets makeStream() and makeRecordingOutput() end without a return value. The
// exception reaches their caller directly, not through a future.
[[noreturn]] void refuseRecording()
{
    throw PlatformError(QCoreApplication::translate("Korvel::LinuxScreenshotService",
                                                    "This capture service takes snapshots only."));
}

} // namespace

// A one-shot process leaves no window out, so it never keeps the windows' pictures.
LinuxScreenshotService::LinuxScreenshotService()
    : m_x11(std::make_shared<X11CaptureSource>(QByteArray(), WindowPictures::keptFromFirstNeed))
{}

LinuxScreenshotService::~LinuxScreenshotService() = default;

QFuture<ShareableContent> LinuxScreenshotService::shareableContent(bool, bool)
{
    // X lists only what exists; desktop windows and off-screen windows make no difference to a
    // capture that is composed from the mapped windows anyway.
    return completedFuture([this] { return m_x11->shareableContent(); });
}

quint32 LinuxScreenshotService::mainDisplayID()
{
    return m_x11->mainDisplayID();
}

std::optional<quint32> LinuxScreenshotService::displayID(const QScreen* screen)
{
    return m_x11->displayID(screen);
}

bool LinuxScreenshotService::preflightScreenCaptureAccess()
{
    return m_x11->preflight();
}

std::shared_ptr<Stream> LinuxScreenshotService::makeStream(const ContentFilter&,
                                                           const StreamConfiguration&,
                                                           StreamDelegate*)
{
    refuseRecording();
}

RecordingOutputConfiguration LinuxScreenshotService::makeRecordingOutputConfiguration()
{
    // Unlike the two refused calls this one does not throw: the caller gets a default
    // configuration, with no codecs filled in here.
    return {};
}

std::shared_ptr<RecordingOutput>
LinuxScreenshotService::makeRecordingOutput(const RecordingOutputConfiguration&,
                                            RecordingOutputDelegate*)
{
    refuseRecording();
}

QFuture<QImage> LinuxScreenshotService::captureImage(const ContentFilter& filter,
                                                     const StreamConfiguration& configuration)
{
    // Both arguments are captured by reference, so the capture must be done by the time this
    // returns.
    return completedFuture([&] { return m_x11->captureImage(filter, configuration); });
}

std::shared_ptr<ScreenCaptureService> makeLinuxScreenshotService()
{
    return std::make_shared<LinuxScreenshotService>();
}

} // namespace Korvel
