// What the global keys do: a capture of a moment's key takes it at once (Print: a snapshot); a
// recording's key starts it or stops it when it runs (Ctrl+Print: audio, Shift+Print: the area
// overlay for a video); always in the current format and folder. Main thread only.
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

    void act(CaptureKind kind);

    // The text said once when some of the keys cannot be had: held by another program, or
    // lent by no one (the desktop offers no global keys).
    static QString unavailableText(const GlobalShortcuts& shortcuts);

Q_SIGNALS:
    // Why a key did nothing, or why its capture failed: for the user to read.
    void notice(const QString& message);

private:
    // Starts the recording of its kind, or stops it when it runs; refused while another kind
    // runs, which a shortcut never stops behind the user's back.
    void toggle(CaptureKind kind);
    void start(CaptureKind kind);

    CaptureCommands& m_commands;
};

} // namespace Korvel
