// The capture engine: records audio and video and takes snapshots through the platform services.
#pragma once

#include "AssetWriter.h"
#include "CaptureModel.h"
#include "ScreenCaptureService.h"
#include "SerialQueue.h"

#include <QFuture>
#include <QImage>
#include <QPromise>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Korvel {

// The one object that starts and stops recordings and takes snapshots. The four public
// operations run on Qt's global thread pool; each finishes, or fails with one exception: a
// CaptureEngineError or the platform's PlatformError as it came. Callers need no lock.
class CaptureEngine : public StreamDelegate, public StreamOutput, public RecordingOutputDelegate
{
public:
    // The Linux services, with the resources installed beside the executable. Defined by
    // korvel_linux, which whoever calls it links.
    CaptureEngine();
    CaptureEngine(std::shared_ptr<ScreenCaptureService> service,
                  std::shared_ptr<MediaWriterService> writers, QString resourceFolder);
    // Releases the fields only: it neither stops a running stream nor finishes a writer.
    ~CaptureEngine() override;
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Korvel's resource folder: <folder of the executable>/../share/korvel.
    static QString resourceFolderBesideExecutable();

    // Completes once the stream captures; the file's writer starts with the first audio buffer.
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
    // itself (its stream stops, its file cannot be written); stop() then finishes the file with
    // what was captured and fails with the cause. Set while no recording runs.
    void onRecordingFailure(std::function<void()> handler)
    {
        m_failureHandler = std::move(handler);
    }

    // The temporary WAV files of MP3 recordings that ended before they were converted (Korvel
    // crashed, or the machine went down): the user's own, in the user's temporary folder, and
    // written by no one now.
    static QStringList interruptedRecordings();
    // Converts one of them to the MP3 at destination and answers its path; when no MP3 can be
    // made, moves the WAV beside it and answers that path. Throws keptAsWAV when the WAV could
    // not even move.
    QFuture<QString> recoverRecording(const QString& wav, const QUrl& destination);

    // Platform callbacks, from any thread; the sample-buffer callback on "Korvel.capture.writer".
    void streamDidStopWithError(Stream& stream, std::exception_ptr error) override;
    void streamDidOutputSampleBuffer(Stream& stream, const AudioSampleBuffer& buffer,
                                     StreamOutputType type) override;
    void recordingOutputDidStartRecording(RecordingOutput& output) override;
    void recordingOutputDidFinishRecording(RecordingOutput& output) override;
    void recordingOutputDidFail(RecordingOutput& output, std::exception_ptr error) override;

private:
    friend class CaptureEngineTestAccess;

    struct CaptureTarget
    {
        Display display;
        ContentFilter filter;
    };
    struct MP3Conversion
    {
        QUrl source;
        QUrl destination;
    };
    struct AudioWriter
    {
        std::shared_ptr<AssetWriter> writer;
        std::shared_ptr<AssetWriterInput> input;
    };
    // Null: the recording succeeded.
    using RecordingOutcome = std::exception_ptr;
    using Continuation = std::shared_ptr<QPromise<void>>;

    template <typename Body> auto withLock(Body&& body)
    {
        std::lock_guard guard(m_lock);
        return body();
    }

    ShareableContent queryContent();
    ContentFilter filterFor(const Display& display, const ShareableContent& content) const;
    CaptureTarget captureTarget(const ShareableContent& content);
    // The content query and the filter for exactly that display; throws noDisplay.
    ContentFilter filterForDisplay(quint32 displayID);

    void runStartAudio(const QUrl& to, AudioExportFormat format);
    AudioWriter makeAudioWriter(const QUrl& url, AudioExportFormat format, FileAccess access);
    void prepare(const AudioWriter& audioWriter);
    void finishWriting();
    // Throws keptAsWAV when the MP3 could not be made; the WAV then stays.
    void convertPendingMP3();
    struct MP3Outcome
    {
        QString path; // the MP3, or the WAV where it was kept
        std::optional<QString> failure;
    };
    // Converts source to destination, or keeps source as a WAV beside destination.
    MP3Outcome makeMP3(const QString& source, const QString& destination);
    // Why lame made no MP3 of source at destination, or nothing when it did.
    std::optional<QString> encodeMP3(const QString& source, const QString& destination);

    void runStartVideo(const QUrl& to, const QRectF& region, quint32 screenID,
                       const QRectF& screenFrame, qreal scale);
    QImage runSnapshot(quint32 screenID, const QSizeF& size, qreal scale);
    StreamConfiguration snapshotConfiguration(const QSizeF& size, qreal scale) const;
    void runStop();
    // Stops and finishes the running recording; returns why its capture broke off, if it did.
    std::exception_ptr stopRecording();
    void finishRunningRecording();
    void completeNativeRecording(RecordingOutcome outcome);
    void awaitRecordingCompletion(const std::shared_ptr<RecordingOutput>& noted);
    void abandonRecordingOutput(std::exception_ptr error);
    void discardWriter();
    void reportFailure();

    const std::shared_ptr<ScreenCaptureService> m_service;
    const std::shared_ptr<MediaWriterService> m_writers;
    const QString m_resourceFolder;
    std::function<void()> m_failureHandler;

    std::mutex m_lock;
    // Guarded by m_lock.
    std::shared_ptr<Stream> m_stream;
    // The stream's capture started and no stop has ended it yet.
    bool m_capturing = false;
    // Why the current stream stopped by itself, if it did: an audio recording's stop reports it
    // once the file holds what was captured until then.
    std::exception_ptr m_streamStopError;
    std::shared_ptr<AssetWriter> m_writer;
    std::shared_ptr<AssetWriterInput> m_writerInput;
    bool m_writerStarted = false;
    bool m_sessionStarted = false;
    // The writer refused a buffer: the recording is reported as failed, once.
    bool m_writerFailed = false;
    std::optional<MP3Conversion> m_pendingMP3Conversion;
    std::shared_ptr<RecordingOutput> m_recordingOutput;
    std::optional<RecordingOutcome> m_recordingResult;
    // Every stop waiting for the native recording's outcome; all of them receive it.
    std::vector<Continuation> m_recordingContinuations;
    // "Korvel.capture.writer", where sample buffers arrive. Declared last so that it is drained
    // and joined while the fields its tasks use are still alive.
    SerialQueue m_writingQueue;
    // Snapshot preparations and their release, in the order asked.
    SerialQueue m_preparationQueue;
};

} // namespace Korvel
