// Korvel's engine and controller on the Linux platform, as the executables assemble them.
#pragma once

#include "KorvelController.h"

#include <memory>

namespace Korvel {

class CaptureEngine;

// The session's screen source, PulseAudio, FFmpeg's recorders and the resources installed beside
// the executable.
std::unique_ptr<CaptureEngine> makeLinuxCaptureEngine();

// The same services for the controller, with the desktop's file manager, the wall clock, the
// desktop's folder chooser, the window system Qt runs on and the desktop's notifications, with
// pictures of videos read back through FFmpeg. Call after the QGuiApplication is made.
KorvelController::Services linuxControllerServices();

} // namespace Korvel
