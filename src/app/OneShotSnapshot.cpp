#include "OneShotSnapshot.h"

#include "CaptureEngine.h"
#include "CaptureEngineError.h"
#include "CaptureFiles.h"
#include "CommandOutput.h"
#include "LinuxPlatform.h"
#include "PlatformError.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <algorithm>
#include <exception>

namespace Korvel {

int takeOneShotSnapshot(const CaptureRequest& request)
{
    try {
        const std::shared_ptr<ScreenCaptureService> screens = makeLinuxScreenshotService();
        if (!screens->preflightScreenCaptureAccess())
            throw CaptureEngineError::refused(QCoreApplication::translate(
                "Korvel::OneShotSnapshot",
                "Korvel cannot read the screen: no X display is open to it."));
        // No recording, so no media writers.
        CaptureEngine engine(screens, nullptr, QString());
        const quint32 displayID = screens->mainDisplayID();
        const ShareableContent content = screens->shareableContent(false, true).result();
        const auto display =
            std::find_if(content.displays.begin(), content.displays.end(),
                         [&](const Display& d) { return d.displayID == displayID; });
        if (display == content.displays.end())
            throw CaptureEngineError::noDisplay();
        const QImage image =
            engine.snapshot(displayID, display->frame.size(), display->scale).result();
        const SnapshotExportFormat format =
            request.snapshotFormat.value_or(SnapshotExportFormat::png);
        const QString folder =
            request.folder.value_or(initialCaptureFolder(QProcessEnvironment::systemEnvironment()));
        const QUrl to = captureURL(QUrl::fromLocalFile(folder), QStringLiteral("Korvel Snapshot"),
                                   QDateTime::currentDateTime(), fileExtension(format),
                                   [](const QString& file) { return QFileInfo::exists(file); });
        saveSnapshot(image, to, format);
        printPath(to.toLocalFile());
        return exitSaved;
    } catch (...) {
        printError(errorDescription(std::current_exception()));
        return exitFailed;
    }
}

} // namespace Korvel
