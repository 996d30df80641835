// The capture engine: records audio and video and takes snapshots through the platform's screen
// source, sound source and recorders.
#pragma once

#include "AudioSource.h"
#include "CaptureModel.h"
#include "Mp3Maker.h"
#include "Recorders.h"
#include "ScreenSource.h"
#include "SerialQueue.h"

#include <QFuture>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>

namespace Korvel {

class Recording;

// The one object that starts and stops recordings and takes snapshots. The operations that
// return a future run on Qt's global thread pool; each finishes, or fails with one exception: a
// CaptureEngineError or the platform's PlatformError as it came. Callers need no lock.
class CaptureEngine
{
public:
    // No recorders: snapshots only.
    CaptureEngine(std::shared_ptr<ScreenSource> screens, std::shared_ptr<AudioSource> audio,
                  std::shared_ptr<Recorders> recorders, QString resourceFolder);
    // Lets a running recording go without finishing its file.
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Korvel's resource folder: <folder of the executable>/../share/korvel.
    static QString resourceFolderBesideExecutable();

    // Completes once the source captures; the file's writer starts with the first audio buffer.
    QFuture<void> startAudio(const QUrl& to, AudioExportFormat format);
    // region and screenFrame in Qt's logical virtual-desktop coordinates (origin top-left, y down).
    QFuture<void> startVideo(const QUrl& to, const QRectF& region, quint32 screenID,
                             const QRectF& screenFrame, qreal scale);
    QFuture<QImage> snapshot(quint32 screenID, const QSizeF& size, qreal scale);
    // Readies, in the background, the snapshot of that screen that the user is about to take,
    // so that the press costs less. It cannot fail: a snapshot that finds nothing ready does
    // the whole work itself, and reports what goes wrong.
    void prepareSnapshot(quint32 screenID, const QSizeF& size, qreal scale);
    // Lets the preparation go (the user left without a snapshot), in order after it.
    void forgetSnapshotPreparation();
    // Completes once the recording in progress has ended and its file is complete.
    QFuture<void> stop();

    // Called, from any thread and without the engine's lock, when the running recording fails by
    // itself (its source stops, its file cannot be written); stop() then finishes the file with
    // what was captured and fails with the cause. Set while no recording runs.
    void onRecordingFailure(std::function<void()> handler)
    {
        m_failureHandler = std::move(handler);
    }

    // The temporary WAV files of MP3 recordings that ended before they were converted.
    static QStringList interruptedRecordings() { return Mp3Maker::interruptedRecordings(); }
    // Converts one of them to the MP3 at destination and answers its path; when no MP3 can be
    // made, moves the WAV beside it and answers that path. Throws keptAsWAV when the WAV could
    // not even move.
    QFuture<QString> recoverRecording(const QString& wav, const QUrl& destination);

private:
    friend class CaptureEngineTestAccess;

    template <typename Body> auto withLock(Body&& body)
    {
        std::lock_guard guard(m_lock);
        return body();
    }

    ScreenContent queryContent();
    ScreenArea areaOf(const Display& display, const ScreenContent& content) const;
    // The content query and the area of exactly that display; throws noDisplay.
    ScreenArea displayArea(quint32 displayID);
    ScreenArea snapshotArea(quint32 screenID, const QSizeF& size, qreal scale);
    std::shared_ptr<Recorders> recorders() const;

    void runStartAudio(const QUrl& to, AudioExportFormat format);
    void runStartVideo(const QUrl& to, const QRectF& region, quint32 screenID,
                       const QRectF& screenFrame, qreal scale);
    // Makes the recording current once it captures.
    void begin(const std::shared_ptr<Recording>& recording);
    void runStop();
    // The user can leave a recording's screen for another capture's setup while it goes on; a
    // new start finishes that recording and keeps its file rather than dropping it half-written.
    void finishRunningRecording();
    void reportFailure();

    const std::shared_ptr<ScreenSource> m_screens;
    const std::shared_ptr<AudioSource> m_audio;
    const std::shared_ptr<Recorders> m_recorders;
    const QString m_resourceFolder;
    const Mp3Maker m_mp3Maker;
    std::function<void()> m_failureHandler;

    std::mutex m_lock;
    // Guarded by m_lock: the recording started last, until a stop has completed it.
    std::shared_ptr<Recording> m_recording;
    // "Korvel.capture.writer", where audio buffers are written. Declared after what its tasks
    // use, so that it is drained and joined while that is still alive.
    SerialQueue m_writingQueue;
    // Snapshot preparations and their release, in the order asked.
    SerialQueue m_preparationQueue;
};

} // namespace Korvel
