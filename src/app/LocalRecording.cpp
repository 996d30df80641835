#include "LocalRecording.h"

#include "CaptureCommands.h"
#include "CaptureEngineError.h"
#include "CommandOutput.h"
#include "KorvelController.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include <QCoreApplication>

namespace Korvel {

int recordInThisProcess(const KorvelCommand& command)
{
    KorvelController controller(nullptr);
    CaptureCommands commands(controller);
    SingleInstance instance;
    instance.setCommands(&commands);
    instance.claim(false);
    TerminationSignals signals;
    bool started = false;
    QObject::connect(&signals, &TerminationSignals::received, &commands, [&] {
        if (!started) {
            printError(QStringLiteral("Stopped before the recording began."));
            QCoreApplication::exit(exitFailed);
            return;
        }
        commands.stop([](const QString&) {}, [](const QString&) {});
    });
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
    auto begun = [&](const QString&) { started = true; };
    auto notBegun = [](const QString& message) {
        printError(message);
        QCoreApplication::exit(exitFailed);
    };
    try {
        if (command.verb == KorvelCommand::Verb::recordAudio)
            commands.recordAudio(command.request, begun, notBegun);
        else
            commands.recordVideo(command.request, begun, notBegun);
    } catch (const CaptureEngineError& refusal) {
        printError(refusal.errorDescription());
        return exitRefused;
    }
    const int status = QCoreApplication::exec();
    // Whatever ended the loop, a file still being written is finished before the process goes.
    controller.finishBeforeQuit();
    return status;
}

} // namespace Korvel
