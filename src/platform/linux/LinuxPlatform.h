// The Linux implementations of Korvel's platform services.
#pragma once

#include "AssetWriter.h"
#include "GlobalShortcuts.h"
#include "Notifications.h"
#include "ScreenCaptureService.h"
#include "VideoFrameReader.h"
#include "WindowSystem.h"

#include <memory>

namespace Korvel {

std::shared_ptr<MediaWriterService> makeLinuxMediaWriterService();
std::shared_ptr<ScreenCaptureService> makeLinuxScreenCaptureService();
// Snapshots only, without FFmpeg or PulseAudio; for a process that takes one and leaves.
std::shared_ptr<ScreenCaptureService> makeLinuxScreenshotService();
// The window system Qt runs on, or the null one where Korvel knows none (offscreen). Call after
// the QGuiApplication is made.
std::shared_ptr<WindowSystem> makeLinuxWindowSystem();
// The desktop's notifications, as Korvel; main thread, after the QCoreApplication is made.
std::shared_ptr<Notifications> makeLinuxNotifications();
std::shared_ptr<VideoFrameReader> makeLinuxVideoFrameReader();
// The Print keys: grabbed on X11, bound through the portal on a Wayland session that offers its
// GlobalShortcuts, none elsewhere (the user binds Korvel's commands in the desktop's settings).
// Call after the QGuiApplication is made.
std::unique_ptr<GlobalShortcuts> makeLinuxGlobalShortcuts();

} // namespace Korvel
