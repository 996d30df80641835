// FFmpeg output through a file descriptor that is already open, so a file is written through the
// very file that was created for it and never reopened by its name.
#pragma once

#include "AvResources.h"

namespace Korvel {

// The descriptor stays the caller's and must outlive the context; writes and seeks go to it.
AvFileOutputPtr makeFileOutput(int fd);

} // namespace Korvel
