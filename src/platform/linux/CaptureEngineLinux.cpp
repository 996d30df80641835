// The engine on Linux's own capture and media-writing services.
#include "CaptureEngine.h"
#include "LinuxPlatform.h"

namespace Korvel {

CaptureEngine::CaptureEngine()
    : CaptureEngine(makeLinuxScreenCaptureService(), makeLinuxMediaWriterService(),
                    resourceFolderBesideExecutable())
{}

} // namespace Korvel
