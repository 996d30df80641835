/*
 * Maps each shortcut to its key text and identifier, and finds the shortcut for an identifier by
 * searching the list of them all. Nothing here emits activated(), so the null version is simply a
 * plain instance of the base class.
 */
#include "GlobalShortcuts.h"

#include <QKeySequence>

namespace Korvel {

QString GlobalShortcuts::keyText(GlobalShortcut shortcut)
{
    switch (shortcut) {
    case GlobalShortcut::audioRecording:
        return QKeySequence(Qt::CTRL | Qt::Key_Print).toString(QKeySequence::NativeText);
    case GlobalShortcut::videoRecording:
        return QKeySequence(Qt::SHIFT | Qt::Key_Print).toString(QKeySequence::NativeText);
    case GlobalShortcut::snapshot:
        break;
    }
    // Snapshot leaves the switch to share this return, which also gives a value outside the enum a
    // result.
    return QKeySequence(Qt::Key_Print).toString(QKeySequence::NativeText);
}

QString GlobalShortcuts::identifier(GlobalShortcut shortcut)
{
    switch (shortcut) {
    case GlobalShortcut::audioRecording:
        return QStringLiteral("record-audio");
    case GlobalShortcut::videoRecording:
        return QStringLiteral("record-video");
    case GlobalShortcut::snapshot:
        break;
    }
    return QStringLiteral("snapshot");
}

std::optional<GlobalShortcut> GlobalShortcuts::shortcutIdentified(const QString& name)
{
    for (const GlobalShortcut shortcut : all)
        if (identifier(shortcut) == name)
            return shortcut;
    return std::nullopt;
}

void GlobalShortcuts::setUnavailable(const QStringList& keys)
{
    // Stored before the signal, so a slot calling unavailable() sees the new list.
    m_unavailable = keys;
    if (!keys.isEmpty())
        Q_EMIT shortcutsUnavailable(keys);
}

std::unique_ptr<GlobalShortcuts> makeNullGlobalShortcuts()
{
    return std::make_unique<GlobalShortcuts>();
}

} // namespace Korvel
