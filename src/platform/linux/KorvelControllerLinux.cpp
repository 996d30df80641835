// The controller on Linux's own services and the desktop's dialogs.
#include "KorvelController.h"

#include "CaptureEngine.h"
#include "LinuxPlatform.h"
#include "desktop/DesktopWorkspace.h"

#include <QFileDialog>

namespace Korvel {

namespace {

std::optional<QUrl> chooseFolderWithDialog(const QString& title, const QUrl& start)
{
    // ShowDirsOnly keeps the chooser to folders; the portal and GTK dialogs offer a new-folder
    // button unless the dialog is read-only.
    const QString folder = QFileDialog::getExistingDirectory(nullptr, title, start.toLocalFile(),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(folder);
}

KorvelController::Services linuxServices()
{
    return {makeLinuxScreenCaptureService(),
            makeLinuxMediaWriterService(),
            CaptureEngine::resourceFolderBesideExecutable(),
            std::make_shared<DesktopWorkspace>(),
            [] { return QDateTime::currentDateTime(); },
            chooseFolderWithDialog,
            makeLinuxWindowSystem(),
            makeLinuxNotifications(),
            makeLinuxVideoFrameReader()};
}

} // namespace

KorvelController::KorvelController(QObject* parent) : KorvelController(linuxServices(), parent) {}

} // namespace Korvel
