// A capture service and media writer whose answers each test scripts, and a workspace that
// records what it is asked to show; the engine runs on them unchanged.
#pragma once

#include "AssetWriter.h"
#include "IdleMediaWriters.h"
#include "PlatformError.h"
#include "ScreenCaptureService.h"
#include "Workspace.h"

#include <QFuture>
#include <QImage>
#include <QPromise>
#include <QUrl>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace Korvel {

// A failure the platform reports with this text; none: success.
using ScriptedOutcome = std::optional<QString>;

// Builds a future that has already ended and carries a PlatformError, which is thrown again in
// whoever takes the result.
template <typename T> QFuture<T> failedFuture(const QString& text)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(PlatformError(text)));
    promise.finish();
    return promise.future();
}

// Presence alone decides, so even an empty text is a failure.
inline QFuture<void> outcomeFuture(const ScriptedOutcome& outcome)
{
    return outcome ? failedFuture<void>(*outcome) : QtFuture::makeReadyFuture();
}

// What the service answers; read from the engine's threads, so the tests set it before acting.
struct CaptureScript
{
    bool permitted = true;
    bool screenHasDisplayID = true;
    // False gives a successful query with an empty list, unlike contentQuery, which makes the
    // query itself fail.
    bool listsDisplays = true;
    ScriptedOutcome contentQuery;
    ScriptedOutcome startCapture;
    ScriptedOutcome stopCapture;
    ScriptedOutcome captureImage;
    ScriptedOutcome recording; // the recording output's outcome after the stop
};

class ScriptedStream : public Stream
{
public:
    // The script is copied here, so a later setScript() changes only streams made after it. The
    // output pointer leads to a slot in the service, so the service must outlive its streams.
    ScriptedStream(const CaptureScript& script, std::shared_ptr<RecordingOutput>* output)
        : m_script(script), m_output(output)
    {}
    // The output is dropped: this stream never delivers a frame or a sample.
    void addStreamOutput(StreamOutput*, StreamOutputType, SerialQueue*) override {}
    void addRecordingOutput(std::shared_ptr<RecordingOutput> output) override
    {
        *m_output = std::move(output);
    }
    QFuture<void> startCapture() override { return outcomeFuture(m_script.startCapture); }
    QFuture<void> stopCapture() override;

private:
    const CaptureScript m_script;
    std::shared_ptr<RecordingOutput>* m_output;
};

class ScriptedRecordingOutput : public RecordingOutput
{
public:
    explicit ScriptedRecordingOutput(RecordingOutputDelegate* d) : delegate(d) {}
    // Not owned; it has to live until the stop has reported the recording's outcome.
    RecordingOutputDelegate* delegate;
};

// Stands after ScriptedRecordingOutput because the cast and the use of its delegate need the
// complete type.
inline QFuture<void> ScriptedStream::stopCapture()
{
    // A failed stop tells the delegate nothing, whatever the script holds for the recording.
    if (m_script.stopCapture)
        return failedFuture<void>(*m_script.stopCapture);
    // The delegate is told before the future is returned, in the caller's thread. With an empty
    // slot the cast yields null and the stop simply succeeds.
    if (auto* output = dynamic_cast<ScriptedRecordingOutput*>(m_output->get())) {
        if (m_script.recording)
            output->delegate->recordingOutputDidFail(
                *output, std::make_exception_ptr(PlatformError(*m_script.recording)));
        else
            output->delegate->recordingOutputDidFinishRecording(*output);
    }
    return QtFuture::makeReadyFuture();
}

class ScriptedCaptureService : public ScreenCaptureService
{
public:
    // The main display, the listed display and the ID given for a screen are all this one, so
    // lookups between them match.
    static constexpr quint32 screenDisplayID = 7;

    void setScript(const CaptureScript& script)
    {
        std::lock_guard guard(m_lock);
        m_script = script;
    }
    CaptureScript script()
    {
        // A copy taken under the lock lets each answer work from one whole script while a test
        // sets the next.
        std::lock_guard guard(m_lock);
        return m_script;
    }
    // While held, screenshots wait (on the engine's thread) until released.
    void holdImages(bool hold)
    {
        {
            std::lock_guard guard(m_lock);
            m_holdImages = hold;
        }
        // Notified after the lock is released, so a woken thread can take it at once.
        m_imagesReleased.notify_all();
    }

    QFuture<ShareableContent> shareableContent(bool, bool) override
    {
        const CaptureScript s = script();
        if (s.contentQuery)
            return failedFuture<ShareableContent>(*s.contentQuery);
        ShareableContent content;
        if (s.listsDisplays)
            content.displays.push_back({screenDisplayID, QRectF(0, 0, 640, 480), 1.0});
        return QtFuture::makeReadyFuture(content);
    }
    quint32 mainDisplayID() override { return screenDisplayID; }
    std::optional<quint32> displayID(const QScreen*) override
    {
        return script().screenHasDisplayID ? std::optional<quint32>(screenDisplayID) : std::nullopt;
    }
    bool preflightScreenCaptureAccess() override { return script().permitted; }
    std::shared_ptr<Stream> makeStream(const ContentFilter&, const StreamConfiguration&,
                                       StreamDelegate*) override
    {
        // Streams share one slot, so a recording output added later replaces the earlier one.
        return std::make_shared<ScriptedStream>(script(), &m_recordingOutput);
    }
    RecordingOutputConfiguration makeRecordingOutputConfiguration() override
    {
        RecordingOutputConfiguration configuration;
        configuration.availableVideoCodecTypes = {VideoCodec::h264};
        return configuration;
    }
    std::shared_ptr<RecordingOutput> makeRecordingOutput(const RecordingOutputConfiguration&,
                                                         RecordingOutputDelegate* delegate) override
    {
        return std::make_shared<ScriptedRecordingOutput>(delegate);
    }
    QFuture<QImage> captureImage(const ContentFilter&,
                                 const StreamConfiguration& configuration) override
    {
        {
            // The wait comes before the script is read, so a script set while images are held
            // decides the waiting screenshot. The block ends first because script() locks the same
            // mutex, which one thread can't lock twice.
            std::unique_lock guard(m_lock);
            m_imagesReleased.wait(guard, [this] { return !m_holdImages; });
        }
        const CaptureScript s = script();
        if (s.captureImage)
            return failedFuture<QImage>(*s.captureImage);
        QImage image(configuration.width, configuration.height, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        return QtFuture::makeReadyFuture(image);
    }

private:
    // Guards m_script and m_holdImages.
    std::mutex m_lock;
    std::condition_variable m_imagesReleased;
    bool m_holdImages = false;
    CaptureScript m_script;
    // The stream of the recording in progress holds a pointer to this.
    std::shared_ptr<RecordingOutput> m_recordingOutput;
};

class RecordingWorkspace : public Workspace
{
public:
    bool activateFileViewerSelectingURLs(const QList<QUrl>& urls) override
    {
        // Recorded even when the answer is false, so a test can see the attempt behind a failure.
        revealed.append(urls);
        return shows;
    }
    bool openURL(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    bool launchApplication(const QString& program, const QStringList& arguments) override
    {
        // One list for each launch, the program first and its arguments after it.
        launched.append(QStringList{program} + arguments);
        return true;
    }

    bool shows = true; // false: as a desktop with neither a file manager nor a folder opener
    QList<QList<QUrl>> revealed;
    QList<QUrl> opened;
    QList<QStringList> launched;
};

} // namespace Korvel
