// A recording made by the command's own process when no Korvel runs; it serves the bus
// meanwhile, so that `korvel stop` elsewhere ends it.
#pragma once

#include "CommandLine.h"

namespace Korvel {

// Records until stopped (over the bus, or by SIGINT, SIGTERM or SIGHUP), prints the finished
// file's path and returns the exit status. Needs the QApplication.
int recordInThisProcess(const KorvelCommand& command);

} // namespace Korvel
