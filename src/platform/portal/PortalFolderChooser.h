// The desktop portal's own folder chooser (FileChooser's OpenFile for a directory), the one the
// desktop shows to every application.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class QWindow;

namespace Korvel {

// GUI thread only.
class PortalFolderChooser
{
public:
    // Whether a portal runs (or can be started) whose FileChooser chooses folders: version 3 or
    // later. Asks the user nothing.
    static bool available();

    // Shows the chooser, over `parent` where given, and waits until the user answers; none when
    // the user cancels. Throws PlatformError when the portal fails or gives no folder.
    static std::optional<QUrl> chooseFolder(const QString& title, const QUrl& start,
                                            const QWindow* parent);
};

} // namespace Korvel
