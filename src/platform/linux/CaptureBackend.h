// What the Linux capture service captures through: the X server, or on a Wayland session the
// desktop portal. Chosen once, when the service is made.
#pragma once

#include "ScreenCaptureService.h"

#include <QImage>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace Korvel {

struct VideoFrames
{
    // Fills a frame of outputSize (Format_RGB32), or lends one valid until the next call; throws
    // PlatformError when the source is gone.
    std::function<void(QImage&)> grab;
    QSize outputSize;
};

// Callable from any thread.
class CaptureBackend
{
public:
    virtual ~CaptureBackend() = default;
    virtual ShareableContent shareableContent() = 0;
    virtual quint32 mainDisplayID() = 0;
    virtual std::optional<quint32> displayID(const QScreen* screen) = 0;
    virtual bool preflight() = 0;
    virtual QImage captureImage(const ContentFilter& filter,
                                const StreamConfiguration& configuration) = 0;
    virtual void prepareImageCapture(const ContentFilter& filter,
                                     const StreamConfiguration& configuration) = 0;
    virtual void forgetPreparedImageCapture() = 0;
    virtual VideoFrames makeVideoFrames(const ContentFilter& filter,
                                        const StreamConfiguration& configuration) = 0;
};

// Whether Korvel runs in a Wayland session: Qt is a Wayland client, or a Wayland display is
// there even though Qt was forced onto XWayland, where X sees only X clients.
bool isWaylandSession();

// The portal on a Wayland session, the X server otherwise.
std::shared_ptr<CaptureBackend> makeCaptureBackend();

} // namespace Korvel
