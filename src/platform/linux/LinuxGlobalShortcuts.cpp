#include "CaptureBackend.h"
#include "LinuxPlatform.h"

#include "portal/PortalGlobalShortcuts.h"
#include "x11/X11GlobalShortcuts.h"

#include <QGuiApplication>

namespace Korvel {

std::unique_ptr<GlobalShortcuts> makeLinuxGlobalShortcuts()
{
    // Under XWayland a grab would see only the keys typed into X clients.
    if (isWaylandSession())
        return PortalGlobalShortcuts::offered() ? std::make_unique<PortalGlobalShortcuts>()
                                                : makeNullGlobalShortcuts();
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        return std::make_unique<X11GlobalShortcuts>();
    return makeNullGlobalShortcuts();
}

} // namespace Korvel
