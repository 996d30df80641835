#include "OneShotSnapshot.h"

#include "CaptureEngine.h"
#include "CaptureEngineError.h"
#include "CaptureFiles.h"
#include "CaptureKinds.h"
#include "CaptureNotifier.h"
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

namespace {

// How long the process may stay for the notification to reach a server that is slow to answer.
constexpr int deliveryLimitMs = 1000;

} // namespace

int takeOneShotSnapshot(const CaptureRequest& request)
{
    // Like the running Korvel, without buttons: the process leaves before anyone could press one.
    CaptureNotifier notifier(makeLinuxNotifications(), nullptr);
    const int status = takeOneShotSnapshot(request, notifier);
    notifier.waitForDelivery(deliveryLimitMs);
    return status;
}

int takeOneShotSnapshot(const CaptureRequest& request, CaptureNotifier& notifier)
{
    try {
        const std::shared_ptr<ScreenSource> screens = makeLinuxSnapshotScreenSource();
        if (!screens->preflight())
            throw CaptureEngineError::refused(QCoreApplication::translate(
                "Korvel::OneShotSnapshot",
                "Korvel cannot read the screen: no X display is open to it."));
        // No recording, so no sound source and no recorders.
        CaptureEngine engine(screens, nullptr, nullptr, QString());
        const quint32 displayID = screens->mainDisplayID();
        const ScreenContent content = screens->content();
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
        const QUrl to = captureURL(QUrl::fromLocalFile(folder), filePrefix(CaptureKind::snapshot),
                                   QDateTime::currentDateTime(), fileExtension(format),
                                   [](const QString& file) { return QFileInfo::exists(file); });
        saveSnapshot(image, to, format);
        printPath(to.toLocalFile());
        notifier.saved(CaptureKind::snapshot, to, image);
        return exitSaved;
    } catch (...) {
        const QString message = errorDescription(std::current_exception());
        printError(message);
        notifier.failed(message);
        return exitFailed;
    }
}

} // namespace Korvel
