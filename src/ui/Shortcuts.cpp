/*
 * Reads one table in both directions, key to mode and mode to key, so that the shortcut shown and
 * the key handled stay the same.
 */
#include "Shortcuts.h"

#include <array>
#include <utility>

namespace Korvel {

namespace {

// Keep each key and each mode to one entry: both lookups stop at the first match.
constexpr std::array shortcutKeys{
    std::pair{Qt::Key_R, KorvelMode::audioSetup},
    std::pair{Qt::Key_V, KorvelMode::videoSetup},
    std::pair{Qt::Key_S, KorvelMode::snapshotSetup},
};

} // namespace

std::optional<KorvelMode> shortcutMode(int key, Qt::KeyboardModifiers modifiers)
{
    if (!modifiers.testFlag(Qt::ControlModifier))
        return std::nullopt;
    for (const auto& [shortcutKey, mode] : shortcutKeys) {
        if (key == shortcutKey)
            return mode;
    }
    return std::nullopt;
}

QKeySequence shortcutFor(KorvelMode mode)
{
    for (const auto& [shortcutKey, shortcutModeValue] : shortcutKeys) {
        if (shortcutModeValue == mode)
            return QKeySequence(QKeyCombination(Qt::ControlModifier, shortcutKey));
    }
    return {};
}

} // namespace Korvel
