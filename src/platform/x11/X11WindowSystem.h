// The window system on X11: the compositing manager's selection, a round trip on Qt's own X
// connection, the root window's picture.
#pragma once

#include "WindowSystem.h"

namespace Korvel {

// Only for a Qt application that runs on X (the xcb platform).
class X11WindowSystem : public WindowSystem
{
public:
    // True while some client owns the _NET_WM_CM_S<screen> selection of the default X screen;
    // asked on a short connection of its own.
    bool compositingManagerRunning() override;
    void sync() override;
    QPixmap screenPicture(QScreen* screen) override;
    // KWin's blur effect announces itself with a _KDE_NET_WM_BLUR_BEHIND_REGION property on the
    // root window; a window asks for blur with a property of the same name.
    bool blurBehindAvailable() override;
    void blurBehind(QWindow& window) override;
};

} // namespace Korvel
