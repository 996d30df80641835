// Captures asked for from outside Korvel's window: by the command line, over the bus, from the
// tray menu and by global shortcuts. Each request hears of its own outcome; a failure is also
// notified on the desktop while no window of Korvel's is on screen to show it. Main thread only.
#pragma once

#include "CaptureRequest.h"
#include "KorvelController.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace Korvel {

class CaptureCommands : public QObject
{
    Q_OBJECT

public:
    using Succeeded = std::function<void(const QString& path)>;
    using Failed = std::function<void(const QString& message)>;

    explicit CaptureCommands(KorvelController& controller, QObject* parent = nullptr);

    KorvelController& controller() const { return m_controller; }
    // Whether Korvel's window is on screen, where the controller's error alert shows a failure;
    // without it, every failure is notified.
    void setWindowShown(std::function<bool()> shown) { m_windowShown = std::move(shown); }
    bool isRecording() const;
    // Why a video without an area failed when the user dismissed the overlay.
    static QString areaNotChosenText();

    // The capture of a kind, as the three below take it; refused with the controller's reason
    // when this desktop does not offer the kind.
    void capture(CaptureKind kind, const CaptureRequest& request, Succeeded succeeded,
                 Failed failed);
    // Throws CaptureEngineError::refused when the request cannot be honoured here (an area on
    // no screen); otherwise exactly one of the callbacks comes, perhaps before this returns.
    // A snapshot succeeds with its saved file.
    void snapshot(const CaptureRequest& request, Succeeded saved, Failed failed);
    // A recording succeeds once it runs, with the file it is writing; recordingFinished or
    // recordingFailed follow. Refused while a recording runs.
    void recordAudio(const CaptureRequest& request, Succeeded started, Failed failed);
    void recordVideo(const CaptureRequest& request, Succeeded started, Failed failed);
    // Ends a recording's start that waits for the user: the overlay closes and the start fails
    // as when it is dismissed. A start already under way goes on, to be stopped once it runs.
    void cancelStart();
    // Succeeds with the finished file; fails at once when nothing records.
    void stop(Succeeded finished, Failed failed);

Q_SIGNALS:
    void recordingFinished(const QString& path);
    void recordingFailed(const QString& path, const QString& message);

private:
    struct Waiting
    {
        // Empty: whatever comes first (a recording whose file is named in the overlay's turn).
        QUrl url;
        Succeeded succeeded;
        Failed failed;
    };

    void refuseWhileRecording() const;
    void startRecording(const std::function<QUrl()>& start, Succeeded started, Failed failed);
    void saved(const QUrl& url);
    void captureFailed(const QUrl& url, const QString& message);
    void recordingBegan();
    void notifyFailure(const QString& message) const;

    KorvelController& m_controller;
    std::function<bool()> m_windowShown;
    std::vector<Waiting> m_snapshots;
    std::optional<Waiting> m_starting;
    std::vector<Waiting> m_stops;
    // The file of the recording that runs, once it does.
    QUrl m_recording;
    // A failure reported while a capture was being started, before its call returned.
    std::optional<QString> m_immediateFailure;
    bool m_inStartCall = false;
};

} // namespace Korvel
