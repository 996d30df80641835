// korvel-app: Korvel itself, one instance per session living in the tray until "Quit"; and the
// recordings of the command line, made through that instance or, when none runs, here.
#include "AppDelegate.h"
#include "CaptureCommands.h"
#include "CaptureKinds.h"
#include "CommandLine.h"
#include "CommandOutput.h"
#include "KorvelController.h"
#include "LocalRecording.h"
#include "RemoteKorvel.h"
#include "Session.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "Translations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QQuickWindow>
#include <malloc.h>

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
#ifdef __GLIBC__
    // Each recording allocates frames and encoder buffers of megabytes and frees them at its end.
    // glibc would raise its mmap threshold past them at the first free and from then on keep them
    // in heaps that never shrink; a fixed threshold hands them back to the system every time.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    const std::optional<Korvel::KorvelCommand> read = Korvel::readCommandLine(argc, argv);
    if (!read)
        return Korvel::exitRefused;
    const Korvel::KorvelCommand& command = *read;

    // Korvel's few small windows draw as fast in software; OpenGL on X11 loads Mesa, which
    // nearly doubles the idle tray's memory and start-up time. Set either and Qt decides.
    const bool drawsInSoftware = qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION") &&
                                 qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND");
    if (drawsInSoftware)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication application(argc, argv);
    if (drawsInSoftware && Korvel::windowPlatform() == Korvel::WindowPlatform::x11)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication::setApplicationName(QStringLiteral("korvel"));
    // No display name: on X11 Qt appends it to every window title that does not end with it
    // ("Choose where Korvel saves captures — Korvel"); Korvel's titles name it themselves.
    QApplication::setDesktopFileName(QStringLiteral("org.korvel.Korvel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));
    QApplication::setWindowIcon(Korvel::KorvelController::icon());
    QApplication::setQuitOnLastWindowClosed(false);
    Korvel::installTranslations(application);

    switch (command.verb) {
    case Verb::run:
    case Verb::show:
        return runTrayApplication(command.verb == Verb::show);
    default:
        break;
    }
    if (Korvel::korvelRuns())
        return Korvel::runThroughKorvel(command);
    // Without a Korvel a recording is made here, and a snapshot the `korvel` command hands here
    // where only the portal can take it; the `korvel` command takes the rest itself.
    if (command.verb == Verb::capture && Korvel::captureKindInfo(command.kind).isRecording())
        return Korvel::recordInThisProcess(command);
    if (command.verb == Verb::capture && command.kind == Korvel::CaptureKind::snapshot)
        return Korvel::snapshotInThisProcess(command);
    Korvel::printError(
        QCoreApplication::translate("Korvel::CommandLine", "Korvel is not running."));
    return Korvel::exitFailed;
}
