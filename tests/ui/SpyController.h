// A controller that records the operations the views call instead of carrying them out.
#pragma once

#include "KorvelController.h"

#include <QStringList>

class SpyController : public Korvel::KorvelController
{
    Q_OBJECT

public:
    SpyController() : Korvel::KorvelController(chooser()) {}

    QStringList calls;
    // What the controller's own chooseFolder takes, as if the user had chosen it.
    static inline QUrl chosenFolder;

    void takeSnapshot() override { calls << "takeSnapshot"; }
    void startAudio() override { calls << "startAudio"; }
    void beginVideoSelection() override { calls << "beginVideoSelection"; }
    Q_INVOKABLE void stopCapture() { calls << "stopCapture"; }
    Q_INVOKABLE void chooseFolder() { calls << "chooseFolder"; }
    Q_INVOKABLE void revealLastCapture() { calls << "revealLastCapture"; }
    Q_INVOKABLE void showAbout() { calls << "showAbout"; }
    Q_INVOKABLE void openScreenRecordingSettings() { calls << "openScreenRecordingSettings"; }
    Q_INVOKABLE void revealRunningApplication() { calls << "revealRunningApplication"; }

private:
    static Services chooser()
    {
        Services services;
        services.folderChooser = [](const QString&, const QUrl&) -> std::optional<QUrl> {
            return chosenFolder;
        };
        return services;
    }
};
