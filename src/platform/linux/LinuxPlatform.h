// The Linux implementations of Korvel's platform services.
#pragma once

#include "AssetWriter.h"
#include "ScreenCaptureService.h"
#include "WindowSystem.h"

#include <memory>

namespace Korvel {

std::shared_ptr<MediaWriterService> makeLinuxMediaWriterService();
std::shared_ptr<ScreenCaptureService> makeLinuxScreenCaptureService();
// The window system Qt runs on, or the null one where Korvel knows none (offscreen). Call after
// the QGuiApplication is made.
std::shared_ptr<WindowSystem> makeLinuxWindowSystem();

} // namespace Korvel
