// A controller that records the operations the views call instead of carrying them out.
#pragma once

#include "KorvelController.h"

#include <QStringList>

class SpyController : public Korvel::KorvelController
{
    Q_OBJECT

public:
    SpyController() : Korvel::KorvelController(Services{}) {}

    QStringList calls;

    void takeSnapshot() override { calls << "takeSnapshot"; }
    void startAudio() override { calls << "startAudio"; }
    void beginVideoSelection() override { calls << "beginVideoSelection"; }
    Q_INVOKABLE void stopCapture() { calls << "stopCapture"; }
    Q_INVOKABLE void chooseFolder() { calls << "chooseFolder"; }
    Q_INVOKABLE void revealLastCapture() { calls << "revealLastCapture"; }
    Q_INVOKABLE void showAbout() { calls << "showAbout"; }
    Q_INVOKABLE void openScreenRecordingSettings() { calls << "openScreenRecordingSettings"; }
    Q_INVOKABLE void revealRunningApplication() { calls << "revealRunningApplication"; }
};
