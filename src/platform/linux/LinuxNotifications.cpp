// The desktop around Korvel. Kept apart from the media services, so that the `korvel` command,
// which notifies, loads no FFmpeg.
#include "LinuxPlatform.h"

#include "desktop/DesktopNotifications.h"
#include "desktop/DesktopWorkspace.h"

namespace Korvel {

std::shared_ptr<Workspace> makeLinuxWorkspace()
{
    return std::make_shared<DesktopWorkspace>();
}

std::shared_ptr<Notifications> makeLinuxNotifications()
{
    // The names the desktop file and the icon theme know Korvel by.
    return std::make_shared<DesktopNotifications>(QStringLiteral("org.korvel.Korvel"),
                                                  QStringLiteral("org.korvel.Korvel"));
}

} // namespace Korvel
