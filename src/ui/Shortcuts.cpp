/*
 * Both lookups search the capture kinds' table in opposite directions, key to mode and mode to
 * key, so they agree as long as no two rows share a key or mode.
 */
#include "Shortcuts.h"

#include "CaptureKinds.h"

namespace Korvel {

std::optional<KorvelMode> shortcutMode(int key, Qt::KeyboardModifiers modifiers)
{
    if (!modifiers.testFlag(Qt::ControlModifier))
        return std::nullopt;
    for (const CaptureKindInfo& info : captureKinds()) {
        if (key == info.windowKey)
            return info.setupMode;
    }
    return std::nullopt;
}

QKeySequence shortcutFor(KorvelMode mode)
{
    for (const CaptureKindInfo& info : captureKinds()) {
        if (info.setupMode == mode)
            return QKeySequence(QKeyCombination(Qt::ControlModifier, info.windowKey));
    }
    return {};
}

} // namespace Korvel
