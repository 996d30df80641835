// The command line's side of the bus interface org.korvel.Korvel: asks the session's running
// Korvel (or a `korvel record` in another terminal) to capture, and waits for the outcome.
#pragma once

#include "CommandLine.h"

namespace Korvel {

// Whether a Korvel owns the bus name. Needs the application object.
bool korvelRuns();

// Runs a capture command or stop through the running Korvel; prints what the user reads and
// returns the exit status. A recording is waited for until it is finished; SIGINT, SIGTERM and
// SIGHUP stop it first.
int runThroughKorvel(const KorvelCommand& command);

} // namespace Korvel
