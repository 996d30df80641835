#include "OneShotSnapshot.h"

#include "CaptureEngine.h"
#include "CaptureEngineError.h"
#include "CaptureFiles.h"
#include "CaptureKinds.h"
#include "CaptureNotifier.h"
#include "CommandOutput.h"
#include "LinuxPlatform.h"
#include "PlatformError.h"
#include "SnapshotSaver.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProcessEnvironment>
#include <algorithm>
#include <exception>

namespace Korvel {

namespace {

// How long the process may stay for the notification to reach a server that is slow to answer.
constexpr int deliveryLimitMs = 1000;

// Everything the one-shot reads the screen through; it has no window of its own to leave out.
std::shared_ptr<ScreenSource> screenService()
{
    std::shared_ptr<ScreenSource> screens = makeLinuxSnapshotScreenSource();
    if (!screens->preflight())
        throw CaptureEngineError::refused(QCoreApplication::translate(
            "Korvel::OneShotSnapshot",
            "Korvel cannot read the screen: no X display is open to it."));
    return screens;
}

SnapshotScreen mainScreen(ScreenSource& screens)
{
    const quint32 displayID = screens.mainDisplayID();
    const ScreenContent content = screens.content();
    const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                      [&](const Display& d) { return d.displayID == displayID; });
    if (display == content.displays.end())
        throw CaptureEngineError::noDisplay();
    return {displayID, display->frame.size(), display->scale};
}

// The future's result, the events of this thread running meanwhile for its continuations.
template <typename T> T waitFor(const QFuture<T>& future)
{
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return future.result();
}

} // namespace

int takeOneShotSnapshot(const CaptureRequest& request)
{
    // Like the running Korvel, without buttons: the process leaves before anyone could press one.
    CaptureNotifier notifier(makeLinuxNotifications(), nullptr);
    // The status is kept while the notifier waits. A failure waits too, since it is notified as
    // well; the limit bounds the delay.
    const int status = takeOneShotSnapshot(request, notifier);
    notifier.waitForDelivery(deliveryLimitMs);
    return status;
}

int takeOneShotSnapshot(const CaptureRequest& request, CaptureNotifier& notifier)
{
    try {
        const std::shared_ptr<ScreenSource> screens = screenService();
        // No recording, so no sound source and no recorders.
        CaptureEngine engine(screens, nullptr, nullptr, QString());
        const SnapshotScreen screen = mainScreen(*screens);
        const SnapshotExportFormat format =
            request.snapshotFormat.value_or(SnapshotSaver::defaultFormat);
        QString folder;
        if (request.folder) {
            folder = *request.folder;
        } else {
            folder = initialCaptureFolder(QProcessEnvironment::systemEnvironment());
            makeMissingInitialFolder(folder);
        }
        // The same reservation as the running Korvel's: another `korvel snapshot` in the same
        // second gets the next name, and a link at a name is stepped past.
        const QUrl reserved =
            reserveCaptureFile(QUrl::fromLocalFile(folder), SnapshotSaver::filePrefix(),
                               QDateTime::currentDateTime(), fileExtension(format));
        QObject context;
        SnapshotSaver saver(engine, &context);
        const SavedSnapshot saved =
            waitFor(saver.save(screen, reserved, [format] { return format; }));
        printPath(saved.file.toLocalFile());
        notifier.saved(CaptureKind::snapshot, saved.file, saved.picture);
        return exitSaved;
    } catch (...) {
        const QString message = errorDescription(std::current_exception());
        printError(message);
        notifier.failed(message);
        return exitFailed;
    }
}

} // namespace Korvel
