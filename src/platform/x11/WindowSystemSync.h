// Waiting until the X server has carried out what Korvel's windows asked of it.
#pragma once

namespace Korvel {

// Sends every request Qt has queued on its X connection and returns once the server has handled
// them, so that a window hidden before the call is unmapped for every other client after it.
// Does nothing when Qt does not run on X. Main thread only.
void syncWithWindowSystem();

} // namespace Korvel
