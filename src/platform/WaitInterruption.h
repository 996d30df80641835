// Ends the platform's waits for the desktop (a portal dialog no one answers) once the process is
// told to end, so that a signal is not held up by a wait that may never finish.
#pragma once

namespace Korvel {

// Any thread, and safe in a signal handler: from now on every such wait gives up.
void interruptPlatformWaits();
bool platformWaitsInterrupted();

} // namespace Korvel
