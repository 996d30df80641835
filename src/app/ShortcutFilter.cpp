#include "ShortcutFilter.h"

#include "Shortcuts.h"

#include <QKeyEvent>

namespace Korvel {

ShortcutFilter::ShortcutFilter(std::function<void(KorvelMode)> open, QObject* parent)
    : QObject(parent), m_open(std::move(open))
{}

bool ShortcutFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<KorvelMode> mode = shortcutMode(key->key(), key->modifiers());
    if (!mode)
        return QObject::eventFilter(watched, event);
    // Claiming the override keeps menu and widget shortcuts from taking the key; the press that
    // follows opens the capture kind and goes no further.
    event->accept();
    if (event->type() == QEvent::KeyPress && m_open)
        m_open(*mode);
    return true;
}

} // namespace Korvel
