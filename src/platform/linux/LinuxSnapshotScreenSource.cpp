// Apart from the other screen source, so that a process taking one snapshot links no portal.
#include "LinuxPlatform.h"

#include "NullScreenSource.h"
#include "Session.h"
#include "x11/X11CaptureSource.h"

#include <QCoreApplication>

namespace Korvel {

std::shared_ptr<ScreenSource> makeLinuxSnapshotScreenSource()
{
    switch (sessionKind()) {
    case SessionKind::x11:
        // A one-shot process leaves no window out, so it never keeps the windows' pictures.
        return std::make_shared<X11CaptureSource>(QByteArray(), WindowPictures::keptFromFirstNeed);
    case SessionKind::wayland:
        return std::make_shared<NullScreenSource>(QCoreApplication::translate(
            "Korvel::LinuxPlatform", "On a Wayland session Korvel takes snapshots through the "
                                     "desktop portal, which this process does not reach."));
    case SessionKind::none:
        break;
    }
    return std::make_shared<NullScreenSource>(noSessionReason());
}

} // namespace Korvel
