// What Korvel's windows need of the window system beyond what Qt offers: whether they can be
// translucent, a point where the server has carried out their requests, a picture of a screen.
#pragma once

#include <QPixmap>
#include <memory>

class QScreen;
class QWindow;

namespace Korvel {

class WindowSystem
{
public:
    virtual ~WindowSystem() = default;
    // Whether windows with an alpha channel are shown translucent (a compositing manager runs).
    // False where that cannot be told: a picture of the screen looks right either way. Any thread.
    virtual bool compositingManagerRunning() = 0;
    // Returns once the server has carried out every request Korvel's windows made, so that a
    // window hidden or shown before the call is so for every other client after it. Main thread.
    virtual void sync() = 0;
    // The screen as it looks now, for an overlay that cannot be translucent. Main thread.
    virtual QPixmap screenPicture(QScreen* screen) = 0;
    // Whether the compositing manager blurs what lies behind a window that asks for it (KWin's
    // blur behind), which a translucent fill needs to stay readable. None by default. Main thread.
    virtual bool blurBehindAvailable() { return false; }
    // Asks for the whole backdrop of the window to be blurred. Main thread.
    virtual void blurBehind(QWindow& window) { Q_UNUSED(window); }
};

// For a platform Korvel knows nothing of (offscreen): never translucent, nothing to wait for,
// the picture Qt takes.
std::shared_ptr<WindowSystem> makeNullWindowSystem();

} // namespace Korvel
