// What Korvel captures the screen through: the X server, or the desktop portal on a Wayland
// session, chosen once at start. Errors are PlatformError, carrying the platform's own text.
#pragma once

#include "CaptureModel.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

class QScreen;

namespace Korvel {

struct Display
{
    quint32 displayID = 0;
    // In Qt's logical coordinates of the virtual desktop: origin top-left, y down.
    QRectF frame;
    // Device pixels per logical pixel.
    qreal scale = 1.0;
};

struct RunningApplication
{
    qint64 processID = 0;
};

// The displays, and the applications with windows on them.
struct ScreenContent
{
    std::vector<Display> displays;
    std::vector<RunningApplication> applications;
};

// What to capture of one display, and at which size.
struct ScreenArea
{
    Display display;
    // Their windows are left out of the picture.
    std::vector<RunningApplication> excludingApplications;
    // In the display's points, origin at its top-left corner; none: the whole display.
    std::optional<QRectF> sourceRect;
    // Empty: the display's (or the source rectangle's) own pixel size.
    QSize sizePx;
    bool showsCursor = false;
};

// Fills a preallocated Format_RGB32 frame of the output size, or replaces it with one over the
// source's own memory that stays valid until the next call; throws PlatformError when it cannot
// (the X server went away, say). Called on the recording's capture thread only.
using FrameSource = std::function<void(QImage& frame)>;

struct VideoFrames
{
    FrameSource grab;
    QSize outputSizePx;
};

// Callable from any thread; every call blocks until it has its answer.
class ScreenSource
{
public:
    virtual ~ScreenSource() = default;

    virtual ScreenContent content() = 0;
    // The display Korvel takes when none is chosen: the primary one.
    virtual quint32 mainDisplayID() = 0;
    // The display a Qt screen shows, when it matches one.
    virtual std::optional<quint32> displayID(const QScreen* screen) = 0;
    // Whether capturing can work at all, answered without asking the user anything.
    virtual bool preflight() = 0;
    // Why this desktop cannot take captures of the kind, in the user's words; none when it can.
    virtual std::optional<QString> unavailableReason(CaptureKind kind) const
    {
        Q_UNUSED(kind);
        return std::nullopt;
    }

    // One image of the area, never with the pointer.
    virtual QImage captureImage(const ScreenArea& area) = 0;
    // Readies the next captureImage() of exactly this area, which the user is about to take.
    // A source that gains nothing from it ignores it.
    virtual void prepareImageCapture(const ScreenArea& area) { Q_UNUSED(area); }
    // Lets a preparation go that no capture took.
    virtual void forgetPreparedImageCapture() {}

    // The frames of a recording of the area, from its first grab on.
    virtual VideoFrames makeVideoFrames(const ScreenArea& area) = 0;
};

} // namespace Korvel
