// Korvel's platform on Linux: each service's backend, chosen by the session.
#pragma once

#include "AudioSource.h"
#include "GlobalShortcuts.h"
#include "Notifications.h"
#include "Recorders.h"
#include "ScreenSource.h"
#include "VideoFrameReader.h"
#include "WindowSystem.h"
#include "Workspace.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace Korvel {

// X11, the desktop portal on a Wayland session, or the null source that says why neither works.
std::shared_ptr<ScreenSource> makeLinuxScreenSource();
// The same for a process that takes one snapshot on X11 and leaves: it never keeps the windows'
// pictures, and links nothing of the portal. Elsewhere the null source.
std::shared_ptr<ScreenSource> makeLinuxSnapshotScreenSource();
std::shared_ptr<AudioSource> makeLinuxAudioSource();
// FFmpeg's recorders, loaded from beside the executable the first time one is asked for: a
// failure to load is the PlatformError of that first call.
std::shared_ptr<Recorders> makeLinuxRecorders();
// The window system Qt runs on, or the null one where Korvel knows none (offscreen). Call after
// the QGuiApplication is made.
std::shared_ptr<WindowSystem> makeLinuxWindowSystem();
// The desktop's file manager and URL handlers. Main thread.
std::shared_ptr<Workspace> makeLinuxWorkspace();
// The desktop's notifications, as Korvel; main thread, after the QCoreApplication is made.
std::shared_ptr<Notifications> makeLinuxNotifications();
std::shared_ptr<VideoFrameReader> makeLinuxVideoFrameReader();
// The Print keys: grabbed on X11, bound through the portal on a Wayland session that offers its
// GlobalShortcuts, none elsewhere (the user binds Korvel's commands in the desktop's settings).
// Call after the QGuiApplication is made.
std::unique_ptr<GlobalShortcuts> makeLinuxGlobalShortcuts();

// Asks the user for a folder (title, starting folder); none when cancelled. Main thread.
using FolderChooser = std::function<std::optional<QUrl>(const QString& title, const QUrl& start)>;
// The desktop's own chooser through the portal where one runs, Qt's otherwise.
FolderChooser makeLinuxFolderChooser();

} // namespace Korvel
