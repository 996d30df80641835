// The controller on Linux's own services and the desktop's dialogs.
#include "KorvelController.h"

#include "CaptureEngine.h"
#include "LinuxPlatform.h"
#include "PlatformError.h"
#include "desktop/DesktopWorkspace.h"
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

// The desktop's own folder chooser, through the portal, where one runs; Qt's otherwise, and
// when the portal fails, so that the user always gets to choose.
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
