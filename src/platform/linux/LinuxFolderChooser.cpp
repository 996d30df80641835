#include "LinuxPlatform.h"

#include "PlatformError.h"
#include "portal/PortalFolderChooser.h"

#include <QFileDialog>
#include <QGuiApplication>

namespace Korvel {

namespace {

std::optional<QUrl> chooseFolderWithQt(const QString& title, const QUrl& start)
{
    // Qt's own dialog: a platform theme's would be some other toolkit's, unlike the portal's.
    const QString folder = QFileDialog::getExistingDirectory(nullptr, title, start.toLocalFile(),
                                                             QFileDialog::ShowDirsOnly |
                                                                 QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(folder);
}

// When the portal fails the user still gets to choose.
std::optional<QUrl> chooseFolderWithDialog(const QString& title, const QUrl& start)
{
    if (PortalFolderChooser::available()) {
        try {
            return PortalFolderChooser::chooseFolder(title, start, QGuiApplication::focusWindow());
        } catch (const PlatformError&) {
        }
    }
    return chooseFolderWithQt(title, start);
}

} // namespace

FolderChooser makeLinuxFolderChooser()
{
    return chooseFolderWithDialog;
}

} // namespace Korvel
