// What the X server shows: its displays (RandR monitors) and applications, screenshots and
// frame grabbers that leave chosen applications' windows out.
#pragma once

#include "ScreenGrabber.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>

class QScreen;

namespace Korvel {

// Every call opens its own short-lived X connection (a readied snapshot keeps its one until it is
// taken or let go), so any thread may call any function at any time. From construction on it keeps
// the windows redirected (as a compositing manager does), so that their off-screen pictures stay
// complete between captures (or from the first capture that leaves windows out, when asked).
// Functions that match Qt screens read QScreen objects, which the GUI thread owns; they do not
// change while screens stay put. When the source starts keeping the windows' own pictures, which
// leaving windows out of a capture needs: at once, so that the first such capture finds them
// complete, or at the first capture that leaves a window out, so that a process that never does
// costs the desktop nothing.
enum class WindowPictures { keptFromStart, keptFromFirstNeed };

class X11CaptureSource final : public ScreenSource
{
public:
    // The X display to open; empty: $DISPLAY.
    explicit X11CaptureSource(QByteArray x11DisplayName = {},
                              WindowPictures pictures = WindowPictures::keptFromStart);
    ~X11CaptureSource() override;

    // Displays are the active RandR monitors; applications the processes (_NET_WM_PID) of the
    // mapped top-level windows, managed or override-redirect. Throws PlatformError when the X
    // display cannot be opened.
    ScreenContent content() override;
    // The primary monitor, else the one at the origin, else the first. Throws PlatformError.
    quint32 mainDisplayID() override;
    // The monitor a Qt screen shows (matched by name); none when it matches no monitor or the X
    // display cannot be opened.
    std::optional<quint32> displayID(const QScreen* screen) override;
    // Whether the X display opens and its root window can be read. Never prompts.
    bool preflight() override;

    // One frame of the area, never with the pointer, without the excluded applications'
    // windows. When those cannot be left out, the image carries the reason under the text key
    // exclusionUnavailableTextKey().
    QImage captureImage(const ScreenArea& area) override;
    // Replaces any earlier preparation.
    void prepareImageCapture(const ScreenArea& area) override;
    // Lets a preparation go, with the memory and connection it holds.
    void forgetPreparedImageCapture() override;
    // A grabber for video frames of the area (pointer included when it shows the cursor).
    std::unique_ptr<ScreenGrabber> makeGrabber(const ScreenArea& area) const;
    VideoFrames makeVideoFrames(const ScreenArea& area) override;

    static QString exclusionUnavailableTextKey();

private:
    ScreenGrabberSettings grabberSettings(const ScreenArea& area) const;
    ScreenGrabberSettings imageSettings(const ScreenArea& area) const;
    // With `wait`, returns once window pictures can be trusted: windows just redirected
    // repaint first.
    void keepWindowsRedirected(bool wait) const;

    struct Redirection;
    struct PreparedImage;
    QByteArray m_displayName;
    std::shared_ptr<Redirection> m_redirection;
    std::shared_ptr<PreparedImage> m_prepared;
};

} // namespace Korvel
