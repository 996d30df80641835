/*
 * Goes by the platform Qt runs on and not by the session, so a Qt using X11 inside a Wayland
 * session gets the X11 window system.
 */
#include "LinuxPlatform.h"

#include "Session.h"
#include "portal/WaylandWindowSystem.h"
#include "x11/X11WindowSystem.h"

namespace Korvel {

std::shared_ptr<WindowSystem> makeLinuxWindowSystem()
{
    switch (windowPlatform()) {
    case WindowPlatform::wayland:
        return std::make_shared<WaylandWindowSystem>();
    case WindowPlatform::x11:
        return std::make_shared<X11WindowSystem>();
    case WindowPlatform::other:
        break;
    }
    return makeNullWindowSystem();
}

} // namespace Korvel
