// What the global keys do: Print takes a snapshot at once, Ctrl+Print starts or stops an audio
// recording, Shift+Print opens the area overlay for a video or stops the running one; always in
// the current format and folder. Main thread only.
#pragma once

#include "GlobalShortcuts.h"

#include <QObject>
#include <QString>

namespace Korvel {

class CaptureCommands;

class GlobalShortcutActions : public QObject
{
    Q_OBJECT

public:
    // Acts on every activation of `shortcuts`; both must outlive this object.
    GlobalShortcutActions(GlobalShortcuts& shortcuts, CaptureCommands& commands,
                          QObject* parent = nullptr);

    void act(GlobalShortcut shortcut);

    // The text said once when some keys cannot be had.
    static QString unavailableText(const QStringList& keys);

Q_SIGNALS:
    // Why a key did nothing, or why its capture failed: for the user to read.
    void notice(const QString& message);

private:
    void snapshot();
    // Starts the recording of its kind, or stops it when it runs; refused while the other kind
    // runs, which a shortcut never stops behind the user's back.
    void toggle(GlobalShortcut shortcut);

    CaptureCommands& m_commands;
};

} // namespace Korvel
