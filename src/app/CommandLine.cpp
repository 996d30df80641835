/*
 * Turns the program's arguments into one KorvelCommand or a refusal. The command's words are taken
 * off the front first, because they decide which options may follow; the options are then read
 * from left to right and their values checked on the spot. The captures and their options come
 * from the table behind captureKinds(), for parsing and help alike, so the two agree. Refusals
 * travel as exceptions up to readCommandLine(), which prints them.
 */
#include "CommandLine.h"

#include "CaptureEngineError.h"
#include "CaptureKinds.h"
#include "CommandOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

namespace Korvel {

namespace {

using Verb = KorvelCommand::Verb;

// Lets apply() switch on a value instead of comparing names. A new option needs its name in
// optionsOf(), a case in apply() and a line in the help.
enum class Option { format, folder, area };

QHash<QString, Option> optionsOf(const KorvelCommand& command)
{
    // Verbs other than a capture take no options, so "korvel stop --folder x" is refused as having
    // the unexpected argument "--folder".
    if (command.verb != Verb::capture)
        return {};
    const CaptureKindInfo& info = captureKindInfo(command.kind);
    QHash<QString, Option> options{{QStringLiteral("--folder"), Option::folder}};
    // A kind without a format usage text has no choice of format, and --format is then an
    // unexpected argument.
    if (info.formatUsage)
        options.insert(QStringLiteral("--format"), Option::format);
    if (info.takesArea)
        options.insert(QStringLiteral("--area"), Option::area);
    return options;
}

// The words as the user reads a choice: "a or b", "a, b or c".
QString alternatives(const QStringList& words)
{
    if (words.size() < 2)
        return words.join(QString());
    // The last word goes after the "or", the others are joined before it: for a, b and c, %1 is
    // "a, b" and %2 is "c".
    return QCoreApplication::translate("Korvel::CommandLine", "%1 or %2")
        .arg(words.mid(0, words.size() - 1).join(QStringLiteral(", ")), words.back());
}

// Takes the command's words off the front.
KorvelCommand commandOf(QStringList& words)
{
    KorvelCommand command;
    // There must be a word to take; parseCommandLine() answers the empty case itself.
    const QString first = words.takeFirst();
    if (first == QStringLiteral("--help") || first == QStringLiteral("-h"))
        command.verb = Verb::help;
    else if (first == QStringLiteral("--version"))
        command.verb = Verb::version;
    else if (first == QStringLiteral("show"))
        command.verb = Verb::show;
    else if (first == QStringLiteral("stop"))
        command.verb = Verb::stop;
    // run is the default verb, so here it means that no word has matched yet.
    if (command.verb != Verb::run)
        return command;
    // A kind's verb is one word, or two whose first others share ("record audio").
    QStringList seconds;
    for (const CaptureKindInfo& info : captureKinds()) {
        const QStringList verb = QString::fromUtf8(info.verb).split(QLatin1Char(' '));
        if (verb.front() != first)
            continue;
        // For "record audio --format wav", first is "record" and the next word "audio" matches the
        // verb's end. It is removed too, so that only the options are left in words.
        if (verb.size() == 1 || (!words.isEmpty() && words.front() == verb.back())) {
            if (verb.size() > 1)
                words.removeFirst();
            command.verb = Verb::capture;
            command.kind = info.kind;
            return command;
        }
        // The first word fits but the second is missing or different: the verb's second word is
        // noted and the search goes on, since another kind may share the first. With "record
        // audio" and "record video" in the table, a bare "record" is told that it needs "audio" or
        // "video".
        seconds << QStringLiteral("\"%1\"").arg(verb.back());
    }
    if (!seconds.isEmpty())
        throw CaptureEngineError::refused(
            QCoreApplication::translate("Korvel::CommandLine", "\"korvel %1\" needs %2.")
                .arg(first, alternatives(seconds)));
    // Options without a command end here too: "korvel --folder x" names "--folder" as the unknown
    // command.
    throw CaptureEngineError::refused(
        QCoreApplication::translate("Korvel::CommandLine", "Unknown command \"%1\".").arg(first));
}

void apply(Option option, const QString& value, CaptureKind kind, CaptureRequest& request)
{
    switch (option) {
    case Option::format:
        // The same option name fills one of two fields, depending on the kind. Anything but image
        // counts as audio, which relies on optionsOf() offering --format only to kinds that have
        // formats.
        if (captureKindInfo(kind).formats == CaptureFormats::image)
            request.snapshotFormat = snapshotFormatNamed(value);
        else
            request.audioFormat = audioFormatNamed(value);
        return;
    case Option::folder:
        // Overwrites an earlier value, so when an option is repeated the last one counts.
        request.folder = checkedFolder(value);
        return;
    case Option::area:
        request.area = areaNamed(value);
        return;
    }
}

// "  snapshot [--format png|jpeg|pdf] [--folder DIR]" and what it does, in the help's columns.
QString helpLines(const QString& usage, const QString& text)
{
    constexpr int textColumn = 32;
    const QString indent(textColumn, QLatin1Char(' '));
    QString lines = QStringLiteral("  ") + usage;
    // A usage of up to 31 characters is padded and keeps at least one space before the text; from
    // 32 on the text moves to the next line. "  show" has 6 characters and gets 26 spaces.
    if (lines.size() < textColumn)
        lines = lines.leftJustified(textColumn);
    else
        lines += QLatin1Char('\n') + indent;
    // Further lines of the text are indented to the same column as its first.
    return lines + text.split(QLatin1Char('\n')).join(QLatin1Char('\n') + indent) +
           QLatin1Char('\n');
}

} // namespace

KorvelCommand parseCommandLine(const QStringList& arguments)
{
    QStringList words = arguments;
    // No arguments give the default command, whose verb is run.
    if (words.isEmpty())
        return {};
    KorvelCommand command = commandOf(words);
    const QHash<QString, Option> known = optionsOf(command);
    while (!words.isEmpty()) {
        QString name = words.takeFirst();
        QString value;
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        // Splits at the first equals sign only, so "--folder=/tmp/a=b" gives the value "/tmp/a=b".
        // An empty value, as in "--folder=", is left for the option's own check to refuse.
        if (name.startsWith(QStringLiteral("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        } else if (known.contains(name)) {
            if (words.isEmpty())
                throw CaptureEngineError::refused(
                    QCoreApplication::translate("Korvel::CommandLine", "%1 needs a value.")
                        .arg(name));
            // The next word is the value whatever it looks like, even when it begins with a dash.
            value = words.takeFirst();
        }
        // Tested after the split, so the message for "--colour=red" names just "--colour". Extra
        // words after a complete command are refused here as well.
        if (!known.contains(name))
            throw CaptureEngineError::refused(
                QCoreApplication::translate("Korvel::CommandLine", "Unexpected argument \"%1\".")
                    .arg(name));
        apply(known.value(name), value, command.kind, command.request);
    }
    return command;
}

std::optional<KorvelCommand> readCommandLine(int argc, char** argv)
{
    QStringList arguments;
    try {
        // Starts at 1, as argv[0] is the program's name.
        for (int i = 1; i < argc; ++i) {
            // The raw bytes are kept to compare with the decoded name encoded again. A lone byte
            // E9 comes back as the three bytes of U+FFFD, which differ.
            const QByteArray raw(argv[i]);
            arguments << QFile::decodeName(raw);
            // Korvel's file names are text: bytes that are no UTF-8 would name another folder
            // (with U+FFFD in it), so such a name is refused as what it is.
            if (QFile::encodeName(arguments.constLast()) != raw)
                throw CaptureEngineError::refused(
                    QCoreApplication::translate(
                        "Korvel::CommandLine",
                        "The argument \"%1\" is not UTF-8 text; Korvel cannot name a folder or "
                        "file whose name is in another encoding.")
                        .arg(arguments.constLast()));
        }
        return parseCommandLine(arguments);
    } catch (const CaptureEngineError& refusal) {
        // One place prints for both the decoding and the parsing; an empty result tells the caller
        // that the user has already been told why.
        printError(refusal.errorDescription() +
                   QCoreApplication::translate("Korvel::CommandLine", "\nTry \"korvel --help\"."));
        return std::nullopt;
    }
}

QString commandLineHelp()
{
    QString captures;
    // The conditions are those of optionsOf(), so the help shows an option for just the kinds that
    // accept it.
    for (const CaptureKindInfo& info : captureKinds()) {
        QString usage = QString::fromUtf8(info.verb);
        if (info.formatUsage)
            usage += QStringLiteral(" [--format %1]").arg(QString::fromUtf8(info.formatUsage));
        if (info.takesArea)
            usage += QStringLiteral(" [--area WxH+X+Y]");
        usage += QStringLiteral(" [--folder DIR]");
        captures += helpLines(usage, kindText(info.help));
    }
    // Each helpLines() part ends in a line break, so the parts are joined without separators. The
    // captures stand between show and stop in the table's order.
    return QCoreApplication::translate(
               "Korvel::CommandLine",
               "Usage: korvel [COMMAND] [OPTIONS]\n"
               "\n"
               "Snapshots of the screen, recordings of a screen area and of the computer's sound.\n"
               "Without a command Korvel starts in the tray; started again, it shows its window.\n"
               "\n"
               "Commands:\n") +
           helpLines(
               QStringLiteral("show"),
               QCoreApplication::translate("Korvel::CommandLine",
                                           "Show the running Korvel's window (starting Korvel).")) +
           captures +
           helpLines(
               QStringLiteral("stop"),
               QCoreApplication::translate("Korvel::CommandLine",
                                           "Stop the running recording and finish its file.")) +
           QCoreApplication::translate(
               "Korvel::CommandLine",
               "\n"
               "Options:\n"
               "  --format FORMAT   The file format of this capture only.\n"
               "  --folder DIR      The folder of this capture only; it must exist and be "
               "writable.\n"
               "  --area WxH+X+Y    At least 20x20, within one screen, in the desktop's "
               "coordinates.\n"
               "  -h, --help        Show this text.\n"
               "  --version         Show Korvel's version.\n"
               "\n"
               "When a Korvel runs, it takes the capture; otherwise the command captures by "
               "itself.\n"
               "A recording runs until \"korvel stop\", Ctrl+C or SIGTERM, then its file is "
               "finished.\n"
               "\n"
               "The saved file's full path is printed. Exit status: 0 saved, 1 the capture "
               "failed,\n"
               "2 bad usage (unknown format, missing or read-only folder, an area too small or "
               "off\n"
               "every screen).\n"
               "\n"
               "While Korvel runs on X11, Print takes a snapshot, Ctrl+Print starts or stops an\n"
               "audio recording, Shift+Print opens the area overlay for a video or stops it; on\n"
               "a Wayland desktop whose portal offers global shortcuts the same keys are asked\n"
               "for, elsewhere bind these commands in the desktop's keyboard settings.\n");
}

} // namespace Korvel
