// The FFmpeg backend as a module of its own, loaded the first time a recording, an audio file or
// a video thumbnail needs it: FFmpeg and the libraries it pulls in stay out of an idle Korvel.
// Header only: the loader includes it without linking the backend.
#pragma once

#include "Recorders.h"

namespace Korvel {

// The module's one exported function, with C linkage: the recorders it holds for the life of
// the process.
using MediaModuleEntry = Recorders* (*)();
inline constexpr char mediaModuleEntryName[] = "korvelMediaModule";

} // namespace Korvel
