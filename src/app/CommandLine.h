// What `korvel` was asked to do on its command line.
#pragma once

#include "CaptureRequest.h"

#include <QString>
#include <QStringList>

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

// Everything the command line offers, for --help.
QString commandLineHelp();

} // namespace Korvel
