// Starts Korvel: one instance per session, living in the tray until "Quit".
#include "AppDelegate.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "Translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvel"));
    QApplication::setDesktopFileName(QStringLiteral("org.korvel.Korvel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));
    // Without this, closing the last window would end the event loop and the tray icon with it.
    QApplication::setQuitOnLastWindowClosed(false);
    Korvel::installTranslations(application);
    Korvel::TerminationSignals signals;

    Korvel::SingleInstance instance;
    // A process that does not get the claim ends here, before a delegate exists.
    if (!instance.claim())
        return 0;

    Korvel::AppDelegate delegate;
    // Connected before the event loop runs, so an activation that arrives through the loop finds
    // the delegate ready.
    QObject::connect(&instance, &Korvel::SingleInstance::activated, &delegate,
                     &Korvel::AppDelegate::showWindow);
    delegate.applicationDidFinishLaunching();
    return signals.exitStatus(QApplication::exec());
}
