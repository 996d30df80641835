/*
 * Picks the window system by Qt's platform name alone, so Qt running through XWayland gets the X11
 * one even on a Wayland session.
 */
#include "LinuxPlatform.h"

#include "portal/WaylandWindowSystem.h"
#include "x11/X11WindowSystem.h"

#include <QGuiApplication>

namespace Korvel {

std::shared_ptr<WindowSystem> makeLinuxWindowSystem()
{
    if (QGuiApplication::platformName() == QStringLiteral("wayland"))
        return std::make_shared<WaylandWindowSystem>();
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        return std::make_shared<X11WindowSystem>();
    return makeNullWindowSystem();
}

} // namespace Korvel
