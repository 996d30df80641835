// What `korvel` was asked to do on its command line.
#pragma once

#include "CaptureRequest.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace Korvel {

struct KorvelCommand
{
    // A capture's command is its kind's verb ("snapshot", "record audio").
    enum class Verb { run, show, capture, stop, help, version };
    Verb verb = Verb::run;
    // The kind a capture takes.
    CaptureKind kind = CaptureKind::snapshot;
    // Checked already: formats known, folder absolute, existing and writable, area large enough.
    CaptureRequest request;
};

// The arguments after the program's name. Throws CaptureEngineError::refused on bad usage.
KorvelCommand parseCommandLine(const QStringList& arguments);

// The process's arguments parsed; none after printing the refusal on stderr.
std::optional<KorvelCommand> readCommandLine(int argc, char** argv);

// Everything the command line offers, for --help.
QString commandLineHelp();

} // namespace Korvel
