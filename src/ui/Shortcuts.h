// The three keyboard shortcuts that open a capture kind, shared by the key badges and the shell.
#pragma once

#include "CaptureModel.h"

#include <QKeySequence>
#include <optional>

namespace Korvel {

// Ctrl with R, V or S opens its capture kind whatever other modifiers are held.
std::optional<KorvelMode> shortcutMode(int key, Qt::KeyboardModifiers modifiers);

// The shortcut of a setup mode; empty for other modes.
QKeySequence shortcutFor(KorvelMode mode);

} // namespace Korvel
