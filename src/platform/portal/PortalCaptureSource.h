// What a Wayland session lets Korvel capture, through the desktop portal: the screens Qt knows,
// screenshots and video frames of the monitor the user shares. The compositor cannot leave
// Korvel's windows out of a frame, so a screenshot hides them while it is taken, and a recording
// minimises them.
#pragma once

#include "ScreenSource.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <memory>
#include <optional>

class QScreen;

namespace Korvel {

class PipeWireStream;
class ScreenCastPortal;
class ScreenCastSession;

// Video frames of one display from a portal session, cropped to the configured area. Construct
// it anywhere, then grab from one thread.
class PortalFrameSource
{
public:
    PortalFrameSource(std::unique_ptr<ScreenCastSession> session,
                      std::unique_ptr<PipeWireStream> stream, QRect sourcePx, QSize outputSize);
    ~PortalFrameSource();

    QSize outputSize() const { return m_outputSize; }
    // The latest frame into `frame` (Format_RGB32, outputSize()). On a still screen the
    // compositor sends no new frames, and the latest one is still the screen. Throws
    // PlatformError when the share ended.
    void grab(QImage& frame);

private:
    std::unique_ptr<ScreenCastSession> m_session;
    std::unique_ptr<PipeWireStream> m_stream;
    QRect m_sourcePx;
    QSize m_outputSize;
};

// Callable from any thread. Displays are Qt's screens, which the GUI thread owns; they do not
// change while screens stay put.
class PortalCaptureSource final : public ScreenSource
{
public:
    PortalCaptureSource();
    ~PortalCaptureSource() override;

    // Qt's screens, numbered from 1 in Qt's order; the one application is Korvel itself, the
    // only one a Wayland client can know of.
    ScreenContent content() override;
    // The primary screen's. Throws PlatformError when Qt has no screen.
    quint32 mainDisplayID() override;
    std::optional<quint32> displayID(const QScreen* screen) override;
    // Whether the portal offers ScreenCast of monitors; asks nothing.
    bool preflight() override;

    // One frame of the shared monitor at the area's size, without the pointer. When Korvel is
    // among the excluded applications its windows are hidden until the frame is taken.
    QImage captureImage(const ScreenArea& area) override;
    // A source of video frames of the area, the pointer included when it shows the cursor. When
    // Korvel is among the excluded applications its windows are minimised first.
    std::unique_ptr<PortalFrameSource> makeFrameSource(const ScreenArea& area);
    VideoFrames makeVideoFrames(const ScreenArea& area) override;

private:
    struct Opened
    {
        std::unique_ptr<ScreenCastSession> session;
        std::unique_ptr<PipeWireStream> stream;
        QRect sourcePx;
        QSize outputSize;
    };
    // A session and its stream, with its first frame in, and the configured area in the
    // frame's pixels.
    Opened open(const ScreenArea& area, bool withPointer);

    std::unique_ptr<ScreenCastPortal> m_portal;
};

} // namespace Korvel
