/*
 * Picks the capture source by session kind at the time of the call. Without a session the caller
 * still gets an object, a null source carrying the reason, and not a null pointer.
 */
#include "LinuxPlatform.h"

#include "NullScreenSource.h"
#include "Session.h"
#include "portal/PortalCaptureSource.h"
#include "x11/X11CaptureSource.h"

namespace Korvel {

std::shared_ptr<ScreenSource> makeLinuxScreenSource()
{
    switch (sessionKind()) {
    case SessionKind::x11:
        return std::make_shared<X11CaptureSource>();
    case SessionKind::wayland:
        return std::make_shared<PortalCaptureSource>();
    case SessionKind::none:
        break;
    }
    return std::make_shared<NullScreenSource>(noSessionReason());
}

} // namespace Korvel
