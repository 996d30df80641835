// The `korvel` command: takes a snapshot, or stops a recording, in a process that loads only
// what those need; everything else (the tray, recordings) is korvel-app, started in its place.
#include "CaptureKinds.h"
#include "CommandLine.h"
#include "CommandOutput.h"
#include "OneShotSnapshot.h"
#include "RemoteKorvel.h"
#include "Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using Verb = Korvel::KorvelCommand::Verb;

// Replaces this process with korvel-app, same arguments, same process ID.
int startApplication(char** argv)
{
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const QString folder =
        length > 0 ? QFileInfo(QFile::decodeName(self)).absolutePath() : QStringLiteral(".");
    const QByteArray app =
        QFile::encodeName(QDir::cleanPath(folder + QStringLiteral("/" KORVEL_APP_RELATIVE_PATH)));
    argv[0] = const_cast<char*>(app.constData());
    ::execv(app.constData(), argv);
    Korvel::printError(
        QCoreApplication::translate("Korvel::CommandLine", "Cannot start %1: %2")
            .arg(QFile::decodeName(app), QString::fromLocal8Bit(std::strerror(errno))));
    return Korvel::exitFailed;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::optional<Korvel::KorvelCommand> read = Korvel::readCommandLine(argc, argv);
    if (!read)
        return Korvel::exitRefused;
    const Korvel::KorvelCommand& command = *read;
    switch (command.verb) {
    case Verb::help:
        std::fputs(Korvel::commandLineHelp().toLocal8Bit().constData(), stdout);
        return 0;
    case Verb::version:
        std::printf("korvel %s\n", KORVEL_VERSION);
        return 0;
    case Verb::stop:
        break;
    case Verb::capture:
        // Only a snapshot is taken here; every other kind needs korvel-app.
        if (command.kind == Korvel::CaptureKind::snapshot)
            break;
        return startApplication(argv);
    default:
        return startApplication(argv);
    }
    QCoreApplication application(argc, argv);
    if (Korvel::korvelRuns())
        return Korvel::runThroughKorvel(command);
    if (command.verb == Verb::stop) {
        Korvel::printError(
            QCoreApplication::translate("Korvel::CommandLine", "Korvel is not recording."));
        return Korvel::exitFailed;
    }
    // On Wayland a snapshot goes through the desktop portal, which korvel-app reaches.
    if (Korvel::sessionKind() == Korvel::SessionKind::wayland)
        return startApplication(argv);
    return Korvel::takeOneShotSnapshot(command.request);
}
