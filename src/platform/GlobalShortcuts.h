// Keys that reach Korvel whichever program has the focus: grabbed from the X server, or bound
// through the desktop portal on a Wayland session. Main thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

namespace Korvel {

enum class GlobalShortcut {
    // Print
    snapshot,
    // Ctrl+Print
    audioRecording,
    // Shift+Print
    videoRecording,
};

class GlobalShortcuts : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The keys as the user reads them ("Print", "Ctrl+Print", "Shift+Print").
    static QString keyText(GlobalShortcut shortcut);
    // The portal's identifier of a shortcut, and the shortcut of one; none for an unknown one.
    static QString identifier(GlobalShortcut shortcut);
    static std::optional<GlobalShortcut> shortcutIdentified(const QString& identifier);
    static constexpr GlobalShortcut all[] = {
        GlobalShortcut::snapshot, GlobalShortcut::audioRecording, GlobalShortcut::videoRecording};

    // The keys that could not be had, as keyText gives them; empty while all are held.
    QStringList unavailable() const { return m_unavailable; }

Q_SIGNALS:
    void activated(Korvel::GlobalShortcut shortcut);
    // Once, when some keys could not be had (another program holds them).
    void shortcutsUnavailable(const QStringList& keys);

protected:
    void setUnavailable(const QStringList& keys);

private:
    QStringList m_unavailable;
};

// For a platform without global keys: nothing is ever activated.
std::unique_ptr<GlobalShortcuts> makeNullGlobalShortcuts();

} // namespace Korvel

Q_DECLARE_METATYPE(Korvel::GlobalShortcut)
