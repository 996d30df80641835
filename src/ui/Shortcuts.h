// The keyboard shortcuts that open a capture kind, shared by the key badges and the shell.
#pragma once

#include "CaptureModel.h"

#include <QKeySequence>
#include <optional>

namespace Korvel {

// Ctrl with a kind's window key (R, V, S) opens it whatever other modifiers are held.
std::optional<KorvelMode> shortcutMode(int key, Qt::KeyboardModifiers modifiers);

// The shortcut of a setup mode; empty for other modes.
QKeySequence shortcutFor(KorvelMode mode);

} // namespace Korvel
