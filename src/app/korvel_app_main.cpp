// korvel-app: Korvel itself, one instance per session living in the tray until "Quit"; and the
// recordings of the command line, made through that instance or, when none runs, here.
#include "AppDelegate.h"
#include "CaptureCommands.h"
#include "CommandLine.h"
#include "CommandOutput.h"
#include "LocalRecording.h"
#include "RemoteKorvel.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "Translations.h"

#include <QApplication>
#include <QCoreApplication>

namespace {

using Verb = Korvel::KorvelCommand::Verb;

int runTrayApplication(bool showsWindow)
{
    Korvel::TerminationSignals signals;
    Korvel::SingleInstance instance;
    if (!instance.claim())
        return 0;

    Korvel::AppDelegate delegate;
    Korvel::CaptureCommands commands(delegate.controller());
    commands.setWindowShown([&delegate] { return delegate.windowShown(); });
    instance.setCommands(&commands);
    QObject::connect(&instance, &Korvel::SingleInstance::activated, &delegate,
                     &Korvel::AppDelegate::showWindow);
    delegate.applicationDidFinishLaunching();
    delegate.installGlobalShortcuts(commands);
    if (showsWindow)
        delegate.showWindow();
    return signals.exitStatus(QApplication::exec());
}

} // namespace

int main(int argc, char* argv[])
{
    const std::optional<Korvel::KorvelCommand> read = Korvel::readCommandLine(argc, argv);
    if (!read)
        return Korvel::exitRefused;
    const Korvel::KorvelCommand& command = *read;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvel"));
    QApplication::setDesktopFileName(QStringLiteral("org.korvel.Korvel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    Korvel::installTranslations(application);

    switch (command.verb) {
    case Verb::run:
    case Verb::show:
        return runTrayApplication(command.verb == Verb::show);
    case Verb::recordAudio:
    case Verb::recordVideo:
        if (Korvel::korvelRuns())
            return Korvel::runThroughKorvel(command);
        return Korvel::recordInThisProcess(command);
    default:
        // The `korvel` command takes the rest itself; here only a running Korvel can.
        if (Korvel::korvelRuns())
            return Korvel::runThroughKorvel(command);
        Korvel::printError(
            QCoreApplication::translate("Korvel::CommandLine", "Korvel is not running."));
        return Korvel::exitFailed;
    }
}
