#include "LinuxPlatform.h"

#include "Session.h"
#include "portal/PortalGlobalShortcuts.h"
#include "x11/X11GlobalShortcuts.h"

namespace Korvel {

std::unique_ptr<GlobalShortcuts> makeLinuxGlobalShortcuts()
{
    // Under XWayland a grab would see only the keys typed into X clients.
    if (sessionKind() == SessionKind::wayland)
        return PortalGlobalShortcuts::offered() ? std::make_unique<PortalGlobalShortcuts>()
                                                : makeUnofferedGlobalShortcuts();
    if (windowPlatform() == WindowPlatform::x11)
        return std::make_unique<X11GlobalShortcuts>();
    return makeNullGlobalShortcuts();
}

} // namespace Korvel
