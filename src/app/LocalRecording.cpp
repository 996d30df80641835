#include "LocalRecording.h"

#include "CaptureCommands.h"
#include "CaptureEngineError.h"
#include "CommandOutput.h"
#include "KorvelController.h"
#include "LinuxServices.h"
#include "RemoteKorvel.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <optional>

namespace Korvel {

namespace {

// How long the process may stay for its notification to reach a server that is slow to answer.
constexpr int deliveryLimitMs = 2000;
// How long a start a signal interrupted may take to give up.
constexpr int settleLimitMs = 1000;

int record(KorvelController& controller, const KorvelCommand& command)
{
    CaptureCommands commands(controller);
    SingleInstance instance;
    instance.setCommands(&commands);
    // Another `korvel record` started at the same instant has the name: it is the one that
    // records, and it refuses this one as a running Korvel would.
    if (!instance.claim(false))
        return runThroughKorvel(command);
    // A signal ends the loop below; the recording is then finished as "Quit" finishes it.
    TerminationSignals signals;
    QString recording;
    bool settled = false;
    QObject::connect(&commands, &CaptureCommands::recordingFinished, &commands,
                     [](const QString& file) {
                         printPath(file);
                         QCoreApplication::exit(exitSaved);
                     });
    QObject::connect(&commands, &CaptureCommands::recordingFailed, &commands,
                     [](const QString&, const QString& message) {
                         printError(message);
                         QCoreApplication::exit(exitFailed);
                     });
    auto begun = [&](const QString& file) {
        recording = file;
        settled = true;
    };
    std::optional<QString> notBegunBecause;
    auto notBegun = [&](const QString& message) {
        notBegunBecause = message;
        settled = true;
        QCoreApplication::exit(exitFailed);
    };
    try {
        commands.capture(command.kind, command.request, begun, notBegun);
    } catch (const CaptureEngineError& refusal) {
        printError(refusal.errorDescription());
        return exitRefused;
    }
    // A signal during a start that waited for the desktop, or a start that failed at once, came
    // before the loop, which would never hear of it.
    const int status =
        signals.received() || notBegunBecause ? exitFailed : QCoreApplication::exec();
    if (!signals.received()) {
        if (notBegunBecause)
            printError(*notBegunBecause);
        return status;
    }
    // The overlay closes; a start that waited for the desktop has given up. Their outcome (the
    // reserved file let go, or a recording that began meanwhile) still comes through events.
    commands.cancelStart();
    QDeadlineTimer deadline(settleLimitMs);
    while (!settled && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (recording.isEmpty()) {
        printError(QCoreApplication::translate("Korvel::LocalRecording",
                                               "Stopped before the recording began."));
        return exitFailed;
    }
    // From here the stop's own outcome is what is printed.
    QObject::disconnect(&commands, nullptr, &commands, nullptr);
    std::optional<int> stopped;
    commands.stop(
        [&](const QString& file) {
            printPath(file);
            stopped = exitSaved;
        },
        [&](const QString& message) {
            printError(message);
            stopped = exitFailed;
        });
    // The loop has ended; the stop's outcome still comes through events.
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *stopped;
}

int snapshot(KorvelController& controller, const KorvelCommand& command)
{
    CaptureCommands commands(controller);
    // A signal ends the loop; the snapshot then asked the desktop for nothing more.
    TerminationSignals signals;
    std::optional<int> status;
    try {
        commands.snapshot(
            command.request,
            [&](const QString& file) {
                printPath(file);
                status = exitSaved;
                QCoreApplication::exit(exitSaved);
            },
            [&](const QString& message) {
                printError(message);
                status = exitFailed;
                QCoreApplication::exit(exitFailed);
            });
    } catch (const CaptureEngineError& refusal) {
        printError(refusal.errorDescription());
        return exitRefused;
    }
    if (status)
        return *status;
    const int ended = QCoreApplication::exec();
    return status.value_or(signals.received() ? exitFailed : ended);
}

} // namespace

namespace {

// The process leaves once the file is saved: no one would be left to press a button.
int captureInThisProcess(const KorvelCommand& command,
                         int (*capture)(KorvelController&, const KorvelCommand&))
{
    KorvelController controller(linuxControllerServices());
    controller.notifier().setButtons({});
    const int status = capture(controller, command);
    controller.notifier().waitForDelivery(deliveryLimitMs);
    return status;
}

} // namespace

int snapshotInThisProcess(const KorvelCommand& command)
{
    return captureInThisProcess(command, snapshot);
}

int recordInThisProcess(const KorvelCommand& command)
{
    return captureInThisProcess(command, record);
}

} // namespace Korvel
