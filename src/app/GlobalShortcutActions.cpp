/*
 * Turns each activation of a global key into a call on the shared CaptureCommands, or into a
 * notice when the key can do nothing. act() sorts the press: an unavailable kind is refused, a
 * recording goes through toggle(), and a capture of a moment goes to start() unless a recording
 * runs. Success is silent here; refusals and failures come out as notice().
 */
#include "GlobalShortcutActions.h"

#include "CaptureCommands.h"
#include "CaptureEngineError.h"
#include "CaptureKinds.h"

#include <QLocale>

namespace Korvel {

GlobalShortcutActions::GlobalShortcutActions(GlobalShortcuts& shortcuts, CaptureCommands& commands,
                                             QObject* parent)
    : QObject(parent), m_commands(commands)
{
    connect(&shortcuts, &GlobalShortcuts::activated, this, &GlobalShortcutActions::act);
}

QString GlobalShortcutActions::unavailableText(const GlobalShortcuts& shortcuts)
{
    QStringList commands;
    for (const CaptureKindInfo& info : captureKinds())
        commands << QStringLiteral("\"korvel %1\"").arg(QString::fromUtf8(info.verb));
    commands << QStringLiteral("\"korvel stop\"");
    const QString keys = QLocale().createSeparatedList(shortcuts.unavailable());
    const QString list = commands.join(QStringLiteral(", "));
    // Both texts take the same two arguments: %1 the keys in the locale's own list form, %2 the
    // commands joined by commas.
    if (shortcuts.desktopOffersNone())
        return tr("This desktop offers programs no global keys, so %1 cannot reach Korvel. Bind "
                  "them to Korvel's commands (%2) in the desktop's keyboard settings (on GNOME: "
                  "Settings, Keyboard, Keyboard Shortcuts, Custom Shortcuts); Korvel's tray menu "
                  "works meanwhile.")
            .arg(keys, list);
    return tr("Korvel cannot use %1, which another program holds already; Korvel's tray menu "
              "and commands (%2) still work.")
        .arg(keys, list);
}

void GlobalShortcutActions::act(CaptureKind kind)
{
    if (const std::optional<QString> reason = m_commands.controller().unavailableReason(kind)) {
        Q_EMIT notice(*reason);
        return;
    }
    // Recordings branch off before the check below, since their key must still work while one
    // runs: it may be the one that stops it.
    if (captureKindInfo(kind).isRecording()) {
        toggle(kind);
        return;
    }
    // A capture of a moment would take the place of the running recording's file in the
    // controller.
    if (m_commands.isRecording()) {
        Q_EMIT notice(
            kindText(captureKindInfo(kind).keyNotice).arg(GlobalShortcuts::keyText(kind)));
        return;
    }
    start(kind);
}

void GlobalShortcutActions::toggle(CaptureKind kind)
{
    const KorvelMode mode = m_commands.controller().mode();
    if (mode == captureKindInfo(kind).recordingMode) {
        m_commands.stop([](const QString&) {},
                        [this](const QString& message) { Q_EMIT notice(message); });
        return;
    }
    // Another kind records, so the notice names the key of the running kind, not the pressed one:
    // Shift+Print during an audio recording names Ctrl+Print. A mode that no kind matches gives no
    // notice.
    if (m_commands.isRecording()) {
        if (const std::optional<CaptureKind> running = kindOfMode(mode))
            Q_EMIT notice(kindText(captureKindInfo(*running).keyNotice)
                              .arg(GlobalShortcuts::keyText(*running)));
        return;
    }
    start(kind);
}

void GlobalShortcutActions::start(CaptureKind kind)
{
    try {
        // The empty request leaves format and folder at the current ones. Failures come two ways:
        // through the callback, or as a thrown refusal, caught below.
        m_commands.capture(
            kind, {}, [](const QString&) {},
            [this](const QString& message) {
                // Escape on a video's overlay is the user's own choice, nothing to tell.
                if (message != CaptureCommands::areaNotChosenText())
                    Q_EMIT notice(message);
            });
    } catch (const CaptureEngineError& refusal) {
        // The overlay of a video is open already.
        Q_EMIT notice(refusal.errorDescription());
    }
}

} // namespace Korvel
