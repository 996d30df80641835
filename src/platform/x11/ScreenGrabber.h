// Composes frames of one display of the X server, leaving chosen applications' windows out.
#pragma once

#include "ScreenSource.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace Korvel {

struct ScreenGrabberSettings
{
    // The display to capture; its displayID names the RandR monitor, its scale turns points
    // into pixels.
    Display display;
    // In the display's points, origin at its top-left corner; none: the whole display. It may
    // reach into other monitors, which show there; what no monitor shows comes out black.
    std::optional<QRectF> sourceRect;
    // Pixels; empty: the source rectangle's own pixel size.
    QSize outputSize;
    bool showsCursor = false;
    std::vector<qint64> excludedProcessIDs;
    // Whether frames are composed from the windows' own pictures (which leaves the excluded
    // windows out); without, they are read from the screen as it shows.
    bool composesWindows = true;
    // The X display to open; empty: $DISPLAY.
    QByteArray x11DisplayName;
};

// Owns its own X connection. Construct it anywhere, then use it from one thread only.
class ScreenGrabber
{
public:
    // Throws PlatformError when the X display cannot be opened or holds no such display.
    explicit ScreenGrabber(const ScreenGrabberSettings& settings);
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    QSize outputSize() const;

    // Composes the current frame into `frame` (Format_RGB32, outputSize()); reallocates it only
    // when its size or format differ. Throws PlatformError when the X server is gone.
    void grab(QImage& frame);
    // The same frame without a copy: an image over the grabber's own memory, valid until the next
    // call and only while the grabber lives. For a caller that is done with each frame before it
    // asks for the next.
    QImage lendFrame();

    // One frame in an image of its own, for a screenshot: cheaper than grab() into a fresh
    // image. Throws PlatformError when the X server is gone.
    QImage grabImage();
    // Readies the next grabImage() ahead of time (its memory, touched on both sides), for a
    // snapshot the user is about to take. Throws PlatformError when the X server is gone.
    void prepareImage();
    // Whether the display still has the geometry it had when this grabber was made.
    bool displayUnchanged() const;
    // Leaves these applications' windows out from now on, instead of those it was made for;
    // false when that needs a composition this grabber was not made to do.
    bool leaveOut(const std::vector<qint64>& processIDs);

    // Empty when excluded applications' windows are left out; otherwise why they cannot be
    // (the X server lacks Composite or RENDER), and frames show the screen as it is.
    QString exclusionUnavailableReason() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Korvel
