// The FFmpeg backend, loaded from beside the executable the first time it is needed.
#pragma once

#include "media/MediaModule.h"

namespace Korvel {

// Throws PlatformError, with the loader's text, when the module cannot be loaded; every later
// call throws the same. Callable from any thread.
Recorders& linuxMediaModule();

} // namespace Korvel
