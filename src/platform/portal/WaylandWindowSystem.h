// The window system on a Wayland session: the compositor always composites, and no client may
// read the screen outside the portal.
#pragma once

#include "WindowSystem.h"

namespace Korvel {

class WaylandWindowSystem : public WindowSystem
{
public:
    bool compositingManagerRunning() override { return true; }
    // Qt's Wayland connection is out of reach of its public API, so there is no round trip to
    // make. What follows a hide is a portal capture, whose session takes far longer to start
    // than the compositor takes to unmap a window; a snapshot also waits for a frame made after.
    void sync() override {}
    // Never needed: overlays are always translucent.
    QPixmap screenPicture(QScreen*) override { return {}; }
};

} // namespace Korvel
