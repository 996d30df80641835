// A capture made by the command's own process when no Korvel runs: a recording, which serves the
// bus meanwhile so that `korvel stop` elsewhere ends it, or a snapshot through the desktop portal.
#pragma once

#include "CommandLine.h"

namespace Korvel {

// Records until stopped (over the bus, or by SIGINT, SIGTERM or SIGHUP), prints the finished
// file's path and returns the exit status. Needs the QApplication.
int recordInThisProcess(const KorvelCommand& command);
// Takes the snapshot as the running Korvel does, prints its path and returns the exit status.
// Needs the QApplication.
int snapshotInThisProcess(const KorvelCommand& command);

} // namespace Korvel
