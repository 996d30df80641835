/*
 * Parses the program's arguments into one command: the leading words choose the verb, the verb
 * decides which options are known, and each option's value is checked and stored in the request as
 * it is read. The first problem ends the parse with a thrown refusal, so a returned command is
 * complete. readCommandLine wraps this for the process itself and turns a refusal into a message
 * on stderr.
 */
#include "CommandLine.h"

#include "CaptureEngineError.h"
#include "CommandOutput.h"

#include <QCoreApplication>
#include <QHash>

namespace Korvel {

namespace {

using Verb = KorvelCommand::Verb;

enum class Option { format, folder, area };

// Which options a verb accepts. parseCommandLine refuses whatever is missing here, so a new option
// needs an entry here as well as a case in apply.
QHash<QString, Option> optionsOf(Verb verb)
{
    switch (verb) {
    case Verb::snapshot:
    case Verb::recordAudio:
        return {{QStringLiteral("--format"), Option::format},
                {QStringLiteral("--folder"), Option::folder}};
    case Verb::recordVideo:
        return {{QStringLiteral("--area"), Option::area},
                {QStringLiteral("--folder"), Option::folder}};
    // These verbs take no options: "stop --format wav" is refused at "--format".
    default:
        return {};
    }
}

// Removes the words that name the command, one or two for "record", and leaves the options behind.
// The list must not be empty, because takeFirst needs an element. Words are matched exactly, case
// included.
Verb verbOf(QStringList& words)
{
    const QString first = words.takeFirst();
    if (first == QStringLiteral("--help") || first == QStringLiteral("-h"))
        return Verb::help;
    if (first == QStringLiteral("--version"))
        return Verb::version;
    if (first == QStringLiteral("show"))
        return Verb::show;
    if (first == QStringLiteral("snapshot"))
        return Verb::snapshot;
    if (first == QStringLiteral("stop"))
        return Verb::stop;
    if (first == QStringLiteral("record")) {
        // A bare "record" gives an empty kind and so reaches the refusal below, instead of taking
        // from an empty list.
        const QString kind = words.isEmpty() ? QString() : words.takeFirst();
        if (kind == QStringLiteral("audio"))
            return Verb::recordAudio;
        if (kind == QStringLiteral("video"))
            return Verb::recordVideo;
        throw CaptureEngineError::refused(QCoreApplication::translate(
            "Korvel::CommandLine", "\"korvel record\" needs \"audio\" or \"video\"."));
    }
    throw CaptureEngineError::refused(
        QCoreApplication::translate("Korvel::CommandLine", "Unknown command \"%1\".").arg(first));
}

// Checks the value and stores it; the check's refusal passes through to the caller. An option
// given twice is checked both times and the later value stays.
void apply(Option option, const QString& value, Verb verb, CaptureRequest& request)
{
    switch (option) {
    case Option::format:
        // optionsOf offers a format to snapshot and recordAudio only, so the other branch means
        // audio.
        if (verb == Verb::snapshot)
            request.snapshotFormat = snapshotFormatNamed(value);
        else
            request.audioFormat = audioFormatNamed(value);
        return;
    case Option::folder:
        request.folder = checkedFolder(value);
        return;
    case Option::area:
        request.area = areaNamed(value);
        return;
    }
}

} // namespace

KorvelCommand parseCommandLine(const QStringList& arguments)
{
    KorvelCommand command;
    QStringList words = arguments;
    // No arguments at all leave the default verb, run, with an empty request.
    if (words.isEmpty())
        return command;
    command.verb = verbOf(words);
    const QHash<QString, Option> known = optionsOf(command.verb);
    while (!words.isEmpty()) {
        QString name = words.takeFirst();
        QString value;
        // Splits at the first equals sign only, so "--folder=/a=b" gives the name "--folder" and
        // the value "/a=b". "--folder=" gives an empty value, which checkedFolder refuses.
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QStringLiteral("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        } else if (known.contains(name)) {
            // The separate form, "--folder /a", takes the next word whatever it looks like, even
            // one that starts with dashes.
            if (words.isEmpty())
                throw CaptureEngineError::refused(
                    QCoreApplication::translate("Korvel::CommandLine", "%1 needs a value.")
                        .arg(name));
            value = words.takeFirst();
        }
        // Catches unknown options of both forms as well as stray words. It has to precede apply,
        // because value() on an unknown name would return a default Option and set the wrong
        // field.
        if (!known.contains(name))
            throw CaptureEngineError::refused(
                QCoreApplication::translate("Korvel::CommandLine", "Unexpected argument \"%1\".")
                    .arg(name));
        apply(known.value(name), value, command.verb, command.request);
    }
    return command;
}

std::optional<KorvelCommand> readCommandLine(int argc, char** argv)
{
    QStringList arguments;
    // Starts at 1 to skip the program's name; the bytes are decoded in the locale's encoding.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    try {
        return parseCommandLine(arguments);
    } catch (const CaptureEngineError& refusal) {
        printError(refusal.errorDescription() +
                   QCoreApplication::translate("Korvel::CommandLine", "\nTry \"korvel --help\"."));
        // Distinct from a command with the verb run, which is what an empty command line yields.
        return std::nullopt;
    }
}

// The formats, the options and the smallest area are written out here by hand. A change to
// optionsOf, to the format enums, to minimumAreaSidePx or to ExitStatus has to be repeated in this
// text.
QString commandLineHelp()
{
    return QCoreApplication::translate(
        "Korvel::CommandLine",
        "Usage: korvel [COMMAND] [OPTIONS]\n"
        "\n"
        "Snapshots of the screen, recordings of a screen area and of the computer's sound.\n"
        "Without a command Korvel starts in the tray; started again, it shows its window.\n"
        "\n"
        "Commands:\n"
        "  show                          Show the running Korvel's window (starting Korvel).\n"
        "  snapshot [--format png|jpeg|pdf] [--folder DIR]\n"
        "                                Take a snapshot of the main screen at once.\n"
        "  record audio [--format m4a|wav|mp3] [--folder DIR]\n"
        "                                Record the computer's sound output.\n"
        "  record video [--area WxH+X+Y] [--folder DIR]\n"
        "                                Record an area of a screen; without --area, drag it\n"
        "                                out on the screen.\n"
        "  stop                          Stop the running recording and finish its file.\n"
        "\n"
        "Options:\n"
        "  --format FORMAT   The file format of this capture only.\n"
        "  --folder DIR      The folder of this capture only; it must exist and be writable.\n"
        "  --area WxH+X+Y    At least 20x20, within one screen, in the desktop's coordinates.\n"
        "  -h, --help        Show this text.\n"
        "  --version         Show Korvel's version.\n"
        "\n"
        "When a Korvel runs, it takes the capture; otherwise the command captures by itself.\n"
        "A recording runs until \"korvel stop\", Ctrl+C or SIGTERM, then its file is finished.\n"
        "\n"
        "The saved file's full path is printed. Exit status: 0 saved, 1 the capture failed,\n"
        "2 bad usage (unknown format, missing or read-only folder, an area too small or off\n"
        "every screen).\n"
        "\n"
        "While Korvel runs on X11, Print takes a snapshot, Ctrl+Print starts or stops an\n"
        "audio recording, Shift+Print opens the area overlay for a video or stops it; on\n"
        "a Wayland desktop whose portal offers global shortcuts the same keys are asked\n"
        "for, elsewhere bind these commands in the desktop's keyboard settings.\n");
}

} // namespace Korvel
