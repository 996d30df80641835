/*
 * Translates activations of the global keys into calls on CaptureCommands. Each activation reaches
 * act, which takes a snapshot or toggles a recording after looking at what runs at that moment.
 * Outcomes worth telling leave through the notice signal, while success stays silent here.
 */
#include "GlobalShortcutActions.h"

#include "CaptureCommands.h"
#include "CaptureEngineError.h"

#include <QLocale>

namespace Korvel {

GlobalShortcutActions::GlobalShortcutActions(GlobalShortcuts& shortcuts, CaptureCommands& commands,
                                             QObject* parent)
    : QObject(parent), m_commands(commands)
{
    connect(&shortcuts, &GlobalShortcuts::activated, this, &GlobalShortcutActions::act);
}

QString GlobalShortcutActions::unavailableText(const QStringList& keys)
{
    // The keys are joined in the manner of the user's locale, in English for instance "Print and
    // Ctrl+Print".
    return tr("Korvel cannot use %1, which another program holds already; Korvel's tray menu "
              "and commands (\"korvel snapshot\", \"korvel record audio\", \"korvel record "
              "video\", \"korvel stop\") still work.")
        .arg(QLocale().createSeparatedList(keys));
}

void GlobalShortcutActions::act(GlobalShortcut shortcut)
{
    if (shortcut == GlobalShortcut::snapshot)
        snapshot();
    else
        toggle(shortcut);
}

void GlobalShortcutActions::snapshot()
{
    // A snapshot would take the place of the running recording's file in the controller.
    if (m_commands.isRecording()) {
        Q_EMIT notice(tr("%1 takes no snapshot while Korvel records; stop the recording first.")
                          .arg(GlobalShortcuts::keyText(GlobalShortcut::snapshot)));
        return;
    }
    // The empty request sets no option of its own.
    m_commands.snapshot(
        {}, [](const QString&) {}, [this](const QString& message) { Q_EMIT notice(message); });
}

void GlobalShortcutActions::toggle(GlobalShortcut shortcut)
{
    const bool audio = shortcut == GlobalShortcut::audioRecording;
    const KorvelMode own = audio ? KorvelMode::recordingAudio : KorvelMode::recordingVideo;
    const KorvelMode mode = m_commands.controller().mode();
    // Captures only the pointer to this object, by value, because the callback may come after
    // toggle has returned. The object must still exist then.
    const auto failed = [this](const QString& message) { Q_EMIT notice(message); };
    // Compared before the general isRecording test, which is also true for the key's own kind and
    // would turn a stop into a refusal.
    if (mode == own) {
        m_commands.stop([](const QString&) {}, failed);
        return;
    }
    // Only the other kind can be running here. With a video running, the audio key gets a notice
    // that names the video key.
    if (m_commands.isRecording()) {
        const GlobalShortcut other =
            audio ? GlobalShortcut::videoRecording : GlobalShortcut::audioRecording;
        Q_EMIT notice(
            audio
                ? tr("A video recording runs; %1 stops it.").arg(GlobalShortcuts::keyText(other))
                : tr("An audio recording runs; %1 stops it.").arg(GlobalShortcuts::keyText(other)));
        return;
    }
    // A start can be refused by an exception or fail later through its callback; both end in the
    // same notice.
    try {
        if (audio)
            m_commands.recordAudio(
                {}, [](const QString&) {}, failed);
        else
            m_commands.recordVideo(
                {}, [](const QString&) {},
                [failed](const QString& message) {
                    // Escape on the overlay is the user's own choice, nothing to tell.
                    if (message != CaptureCommands::areaNotChosenText())
                        failed(message);
                });
    } catch (const CaptureEngineError& refusal) {
        // The overlay of a video is open already.
        Q_EMIT notice(refusal.errorDescription());
    }
}

} // namespace Korvel
