// The one place that tells which desktop Korvel runs on: X11, Wayland (captured through the
// desktop portal), or neither. Every backend factory and every check of the session asks it.
#pragma once

#include <QString>

namespace Korvel {

enum class SessionKind { x11, wayland, none };

// KORVEL_SESSION=x11|wayland|none forces the answer, for tests. Otherwise a Wayland display (or
// Qt on Wayland) is a Wayland session, even when Qt was put on XWayland, where X sees only X
// clients; else an X display is X11. Callable from any thread.
SessionKind sessionKind();

// What Qt draws Korvel's own windows through, which is not always the session: Qt may run on
// XWayland, or offscreen. Call after the QGuiApplication is made.
enum class WindowPlatform { x11, wayland, other };
WindowPlatform windowPlatform();

// Why nothing can be captured where neither X11 nor Wayland is there, in the user's words.
QString noSessionReason();

} // namespace Korvel
