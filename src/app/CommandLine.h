// What `korvel` was asked to do on its command line.
#pragma once

#include "CaptureRequest.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace Korvel {

struct KorvelCommand
{
    enum class Verb { run, show, snapshot, recordAudio, recordVideo, stop, help, version };
    Verb verb = Verb::run;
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
