// A capture service and a media writer whose answers each test scripts and whose calls each test
// reads back; the engine runs on them unchanged. Every recorded field is read and written under
// its fake's lock, as the engine calls from its own threads.
#pragma once

#include "AssetWriter.h"
#include "CaptureEngineError.h"
#include "FutureHandOver.h"
#include "PlatformError.h"
#include "ScreenCaptureService.h"
#include "SerialQueue.h"

#include <QFile>
#include <QFuture>
#include <QImage>
#include <QPromise>
#include <QTest>
#include <QUrl>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace Korvel {

// A value shared between the test thread and the engine's threads.
template <typename T> class Guarded
{
public:
    // Runs f with the mutex held and returns its result by value, since plain auto drops
    // references. The mutex is not recursive, so f must not touch the same Guarded again, and a
    // pointer into the value that f lets out is no longer protected once the call returns.
    template <typename F> auto with(F&& f)
    {
        std::lock_guard guard(m_mutex);
        return f(m_value);
    }
    // Copies the whole value under the lock, so the caller reads one consistent state that later
    // writes don't change. Shared pointers inside the copy still lead to the same objects.
    T get() const
    {
        std::lock_guard guard(m_mutex);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard guard(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    // Value-initialised, so a Guarded that was never set holds zeros, empty containers and the
    // struct's own defaults.
    T m_value{};
};

// A failure the platform reports with this text; none: success.
using ScriptedOutcome = std::optional<QString>;

// The future is already finished when it is returned; the PlatformError inside it is thrown again
// when the receiver waits for it or takes its result.
template <typename T> QFuture<T> failedFuture(const QString& text)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(PlatformError(text)));
}

// Text gives a finished future that throws, no text gives one that finished well. Neither leaves
// anything pending.
inline QFuture<void> outcomeFuture(const ScriptedOutcome& outcome)
{
    return outcome ? failedFuture<void>(*outcome) : QtFuture::makeReadyFuture();
}

// What the engine did, in order, across all fakes.
using EventLog = Guarded<QStringList>;

// Appending under the log's lock gives events from different threads one definite order. Two fakes
// share that order only when both were built with the same log; by default each service makes its
// own.
inline void logEvent(EventLog& log, const QString& event)
{
    log.with([&](QStringList& events) { events.append(event); });
}

// Copied into a stream when makeStream() creates it, so later changes reach only streams made
// afterwards. The copy still shares stopGate's promise, which is how a test can answer a stop
// already under way.
struct StreamScript
{
    // Thrown straight from addStreamOutput() and addRecordingOutput(), whereas the start and stop
    // errors travel inside a future.
    ScriptedOutcome addOutputError;
    ScriptedOutcome startError;
    ScriptedOutcome stopError;
    // When set, stopCapture() answers only once the test finishes this promise.
    std::shared_ptr<QPromise<void>> stopGate;
    // stopCapture() gives its future up without an answer.
    bool abandonsStop = false;
    // A stop that succeeds has the recording output report this outcome first, as the service's
    // does; off, the test reports it through the output's delegate.
    bool reportsRecordingOnStop = true;
    // Turns the report made on stop from finished into failed. It has no effect when stopError,
    // stopGate or abandonsStop is set, as those paths make no report.
    ScriptedOutcome recordingError;
};

// Holds what the engine passed in and does nothing by itself; the stream or the test calls the
// delegate. The delegate is a plain pointer, so it must still be alive when an outcome is
// reported.
class ScriptedRecordingOutput : public RecordingOutput
{
public:
    ScriptedRecordingOutput(RecordingOutputConfiguration c, RecordingOutputDelegate* d)
        : configuration(std::move(c)), delegate(d)
    {}
    const RecordingOutputConfiguration configuration;
    RecordingOutputDelegate* const delegate;
};

class ScriptedStream : public Stream
{
public:
    // The output and queue are borrowed pointers that stay null until addStreamOutput() succeeds.
    // Recording outputs are shared, so they live on here even if the engine drops its own
    // reference.
    struct Record
    {
        StreamOutput* output = nullptr;
        SerialQueue* queue = nullptr;
        StreamOutputType outputType = StreamOutputType::screen;
        std::vector<std::shared_ptr<RecordingOutput>> recordingOutputs;
        int startCalls = 0;
        int stopCalls = 0;
    };

    ScriptedStream(ContentFilter f, StreamConfiguration c, StreamDelegate* d, StreamScript s,
                   std::shared_ptr<EventLog> log)
        : filter(std::move(f)), configuration(std::move(c)), delegate(d), script(std::move(s)),
          m_log(std::move(log))
    {}

    // A scripted error is thrown before the record is touched, so a refused output leaves no
    // trace. A second successful call replaces the first, and deliver() then uses only the latest
    // output and queue.
    void addStreamOutput(StreamOutput* output, StreamOutputType type, SerialQueue* queue) override
    {
        if (script.addOutputError)
            throw PlatformError(*script.addOutputError);
        record.with([&](Record& r) {
            r.output = output;
            r.outputType = type;
            r.queue = queue;
        });
    }
    // Throws the same scripted error as addStreamOutput(). Outputs accumulate here, but
    // reportRecording() speaks for the last one only.
    void addRecordingOutput(std::shared_ptr<RecordingOutput> output) override
    {
        if (script.addOutputError)
            throw PlatformError(*script.addOutputError);
        record.with([&](Record& r) { r.recordingOutputs.push_back(std::move(output)); });
    }
    QFuture<void> startCapture() override
    {
        // Counted and logged before the outcome is chosen, so a start that fails is recorded as
        // well.
        record.with([](Record& r) { ++r.startCalls; });
        logEvent(*m_log, QStringLiteral("startCapture"));
        return outcomeFuture(script.startError);
    }
    // The call is counted and logged first, whatever follows. Then a gate wins over abandonsStop,
    // and both win over stopError; with either of them the stream makes no recording report of its
    // own.
    QFuture<void> stopCapture() override
    {
        record.with([](Record& r) { ++r.stopCalls; });
        logEvent(*m_log, QStringLiteral("stopCapture"));
        if (script.stopGate)
            return script.stopGate->future();
        if (script.abandonsStop) {
            QPromise<void> abandoned;
            abandoned.start();
            return abandoned.future(); // cancelled and finished as the promise goes
        }
        // The delegate is called on the thread that called stopCapture(), before the future is
        // returned, so the engine learns the recording's outcome before it can see that the stop
        // succeeded.
        if (!script.stopError && script.reportsRecordingOnStop)
            reportRecording();
        return outcomeFuture(script.stopError);
    }

    // Hands the buffer to the stream's output on its queue, as the service does.
    void deliver(const AudioSampleBuffer& buffer)
    {
        // Works on a copy so that the queue is called without the record's lock. An output must
        // have been added first, because the queue pointer is used unchecked.
        const Record r = record.get();
        // The buffer and the output pointer are captured by value, but the stream only as this, so
        // the stream must stay alive until the task has run.
        r.queue->async([this, output = r.output, buffer] {
            output->streamDidOutputSampleBuffer(*this, buffer, StreamOutputType::audio);
        });
    }
    // Returns once every buffer delivered so far has been handled.
    void drain()
    {
        // The queue is serial, so a task added now runs after the buffers queued before it.
        // Calling this from a task on that same queue would wait for ever. Waiting also keeps the
        // promise, captured by reference, alive until the task uses it.
        std::promise<void> done;
        record.get().queue->async([&] { done.set_value(); });
        done.get_future().wait();
    }

    // These members are const and fixed at construction, so they need no lock; what changes later
    // lives in record.
    const ContentFilter filter;
    const StreamConfiguration configuration;
    StreamDelegate* const delegate;
    const StreamScript script;
    Guarded<Record> record;

private:
    // Reports for the recording output added last, and does nothing for a stream that has none,
    // such as one with only an audio output.
    void reportRecording()
    {
        // The copy keeps the outputs alive and releases the lock before the delegate is called, so
        // a delegate that leads back to this stream's record doesn't deadlock.
        const auto outputs = record.get().recordingOutputs;
        if (outputs.empty())
            return;
        // Casting to a reference throws std::bad_cast for an output that ScriptedCaptureService
        // didn't make, rather than giving null.
        auto& output = dynamic_cast<ScriptedRecordingOutput&>(*outputs.back());
        if (script.recordingError)
            output.delegate->recordingOutputDidFail(
                output, std::make_exception_ptr(PlatformError(*script.recordingError)));
        else
            output.delegate->recordingOutputDidFinishRecording(output);
    }

    const std::shared_ptr<EventLog> m_log;
};

// With the defaults no call fails: a test sets only the answers it wants to differ.
struct CaptureScript
{
    // One display, the main one, which every screen maps to.
    ShareableContent content{{Display{1, QRectF(0, 0, 640, 480), 1.0}}, {}};
    ScriptedOutcome contentError;
    // The content query fails as the capture service's refusal to show the screen.
    bool refusesCapture = false;
    // Both display numbers match the 1 of the display in content. Changing one alone yields a
    // number that content doesn't list.
    quint32 mainDisplayID = 1;
    // Empty means that the screen has no known display.
    std::optional<quint32> screenDisplayID = 1;
    bool permitted = true;
    StreamScript stream;
    // Handed to the engine in this order through makeRecordingOutputConfiguration(), so a test can
    // change both which codecs are offered and which comes first.
    std::vector<VideoCodec> codecs{VideoCodec::mpeg4, VideoCodec::h264};
    // A null image: one of the requested size.
    QImage image;
    ScriptedOutcome imageError;
};

// Reads its script afresh on each call, so a test can change the answers between calls. Streams
// are the exception, as each keeps the part it was made with.
class ScriptedCaptureService : public ScreenCaptureService
{
public:
    // Streams are kept in the order they were made; the other fields hold the latest value only.
    // The image fields stay empty until a screenshot has got past the hold.
    struct Record
    {
        std::vector<std::shared_ptr<ScriptedStream>> streams;
        std::shared_ptr<ScriptedRecordingOutput> recordingOutput;
        std::optional<ContentFilter> imageFilter;
        std::optional<StreamConfiguration> imageConfiguration;
        int contentQueries = 0;
    };

    explicit ScriptedCaptureService(std::shared_ptr<EventLog> log = std::make_shared<EventLog>())
        : m_log(std::move(log))
    {}

    // While held, screenshots wait (on the engine's thread) until released.
    void holdImages(bool hold)
    {
        {
            // The flag changes under the lock that the waiter uses, or a release could fall
            // between its check and its sleep and be missed. The block ends before the notify, so
            // a woken thread doesn't run straight into a held lock.
            std::lock_guard guard(m_holdLock);
            m_holdImages = hold;
        }
        m_imagesReleased.notify_all();
    }

    // Counts the query, then decides in a fixed order: a query with other flags than false and
    // true fails first, then comes the refusal, then contentError, then the content.
    QFuture<ShareableContent> shareableContent(bool excludingDesktopWindows,
                                               bool onScreenWindowsOnly) override
    {
        record.with([](Record& r) { ++r.contentQueries; });
        // One copy serves the whole call, so a script changed meanwhile can't mix old and new
        // answers.
        const CaptureScript s = script.get();
        if (excludingDesktopWindows || !onScreenWindowsOnly)
            return failedFuture<ShareableContent>(QStringLiteral("unexpected query"));
        // Only the kind sets this apart from contentError, whose PlatformError is built from its
        // text alone.
        if (s.refusesCapture)
            return QtFuture::makeExceptionalFuture<ShareableContent>(
                std::make_exception_ptr(PlatformError(QStringLiteral("Capture refused"),
                                                      PlatformError::Kind::screenCaptureRefused)));
        if (s.contentError)
            return failedFuture<ShareableContent>(*s.contentError);
        return QtFuture::makeReadyFuture(s.content);
    }
    quint32 mainDisplayID() override { return script.get().mainDisplayID; }
    // The screen passed in is ignored; every screen gets the same scripted answer.
    std::optional<quint32> displayID(const QScreen*) override
    {
        return script.get().screenDisplayID;
    }
    bool preflightScreenCaptureAccess() override { return script.get().permitted; }

    std::shared_ptr<Stream> makeStream(const ContentFilter& filter,
                                       const StreamConfiguration& configuration,
                                       StreamDelegate* delegate) override
    {
        // The stream takes its script now and shares this service's log. The record holds a
        // reference too, so a test can inspect the stream after the engine has let go of it, and
        // its destructor can't run before then.
        auto stream = std::make_shared<ScriptedStream>(filter, configuration, delegate,
                                                       script.get().stream, m_log);
        record.with([&](Record& r) { r.streams.push_back(stream); });
        return stream;
    }
    RecordingOutputConfiguration makeRecordingOutputConfiguration() override
    {
        RecordingOutputConfiguration configuration;
        configuration.availableVideoCodecTypes = script.get().codecs;
        return configuration;
    }
    std::shared_ptr<RecordingOutput>
    makeRecordingOutput(const RecordingOutputConfiguration& configuration,
                        RecordingOutputDelegate* delegate) override
    {
        auto output = std::make_shared<ScriptedRecordingOutput>(configuration, delegate);
        record.with([&](Record& r) { r.recordingOutput = output; });
        return output;
    }
    // Waits out a hold, records the request, then answers with the scripted error, the scripted
    // image or a plain one.
    QFuture<QImage> captureImage(const ContentFilter& filter,
                                 const StreamConfiguration& configuration) override
    {
        {
            // Blocks the calling thread itself. While held, nothing is recorded yet, so an empty
            // imageFilter shows that the request hasn't gone through.
            std::unique_lock guard(m_holdLock);
            m_imagesReleased.wait(guard, [this] { return !m_holdImages; });
        }
        record.with([&](Record& r) {
            r.imageFilter = filter;
            r.imageConfiguration = configuration;
        });
        // Read after the wait, so a test can still change the image or the error while the
        // screenshot is held.
        const CaptureScript s = script.get();
        if (s.imageError)
            return failedFuture<QImage>(*s.imageError);
        if (!s.image.isNull())
            return QtFuture::makeReadyFuture(s.image);
        // A new QImage has undefined pixels, so it is filled. A configuration of 640 by 480 gives
        // an image of exactly that many pixels.
        QImage image(configuration.width, configuration.height, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        return QtFuture::makeReadyFuture(image);
    }

    // Null until the engine has made its first stream.
    std::shared_ptr<ScriptedStream> lastStream()
    {
        return record.with(
            [](Record& r) { return r.streams.empty() ? nullptr : r.streams.back(); });
    }

    Guarded<CaptureScript> script;
    Guarded<Record> record;

private:
    const std::shared_ptr<EventLog> m_log;
    std::mutex m_holdLock;
    std::condition_variable m_imagesReleased;
    bool m_holdImages = false;
};

class ScriptedWriterInput : public AssetWriterInput
{
public:
    // Once set, appendedAfterFinish stays true, so one late buffer is still visible at the end of
    // a test. The samples of all buffers lie end to end, channels interleaved.
    struct Record
    {
        bool realTime = false;
        bool finished = false;
        bool appendedAfterFinish = false;
        std::vector<MediaTime> appended;
        std::vector<float> samples;
    };

    ScriptedWriterInput(AudioOutputSettings s, bool keepsAudio, std::shared_ptr<EventLog> log)
        : settings(std::move(s)), m_keepsAudio(keepsAudio), m_log(std::move(log))
    {}

    void setExpectsMediaDataInRealTime(bool realTime) override
    {
        record.with([&](Record& r) { r.realTime = realTime; });
    }
    bool isReadyForMoreMediaData() const override { return ready; }
    // Accepts any buffer, even while ready is false: honouring isReadyForMoreMediaData() is left
    // to the caller.
    bool append(const AudioSampleBuffer& buffer) override
    {
        // Leaves before taking the lock or copying, so with audio off not even time stamps or late
        // appends are recorded.
        if (!m_keepsAudio)
            return true;
        record.with([&](Record& r) {
            r.appendedAfterFinish = r.appendedAfterFinish || r.finished;
            r.appended.push_back(buffer.presentationTimeStamp());
            // The buffer holds frames times channels floats: 480 stereo frames add 960.
            r.samples.insert(r.samples.end(), buffer.data(),
                             buffer.data() + buffer.frameCount() * buffer.channelCount());
        });
        return true;
    }
    void markAsFinished() override
    {
        record.with([](Record& r) { r.finished = true; });
        logEvent(*m_log, QStringLiteral("markAsFinished"));
    }

    const AudioOutputSettings settings;
    // Atomic rather than guarded, as the test flips it while the engine may be polling it from
    // another thread.
    std::atomic<bool> ready = true;
    mutable Guarded<Record> record;

private:
    const bool m_keepsAudio;
    const std::shared_ptr<EventLog> m_log;
};

// Writes 16-bit stereo PCM at 48000 Hz, as the real WAV writer does.
inline bool writeWave(const QString& path, const std::vector<float>& samples)
{
    // Truncating reuses the file that startWriting() created, so the owner-only permissions set
    // there remain.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Each sample takes two bytes: 480 stereo frames are 960 samples and 1920 bytes.
    const auto dataBytes = quint32(samples.size() * 2);
    auto le32 = [&](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        file.write(reinterpret_cast<const char*>(&le), 4);
    };
    auto le16 = [&](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        file.write(reinterpret_cast<const char*>(&le), 2);
    };
    file.write("RIFF");
    // RIFF counts what follows its first 8 bytes: 36 bytes of header plus the data. For 1920 data
    // bytes that is 1956, in a file of 1964.
    le32(36 + dataBytes);
    // The trailing space belongs to the chunk's name, which must be four characters long.
    file.write("WAVEfmt ");
    // The format chunk's 16 bytes: PCM, two channels, the sample rate, the bytes per second, the
    // bytes per frame (two channels of two bytes) and the bits per sample. Readers depend on this
    // order.
    le32(16);
    le16(1);
    le16(2);
    le32(48000);
    le32(48000 * 4);
    le16(4);
    le16(16);
    file.write("data");
    le32(dataBytes);
    // Clamping comes before scaling, as a sample above 1.0 would not fit 16 bits. 0.25 becomes
    // 8191.75 and rounds to 8192; -1.0 and below become -32767.
    for (float s : samples)
        le16(quint16(qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767))));
    return file.error() == QFileDevice::NoError;
}

// Copied into each writer as it is made, so startAnswers is used up per writer and the service's
// own copy stays whole.
struct WriterScript
{
    ScriptedOutcome makeWriterError;
    bool acceptsInput = true;
    // Answers of startWriting(), one a call; true once they run out.
    std::deque<bool> startAnswers;
    // Becomes the status when finishWriting() is called; only completed also writes the WAV file.
    AssetWriter::Status finalStatus = AssetWriter::Status::completed;
    // Visible through error() only while the status is failed, which includes a failed start.
    ScriptedOutcome finalError;
    // The appended audio is kept and written as a WAV file when finishing; off, for timing the
    // engine's own part of an audio callback, the writer keeps and writes nothing.
    bool keepsAudio = true;
};

// The status goes from unknown to writing or failed on start, then to the scripted final status or
// to cancelled. The writer doesn't enforce this order of calls; it only records them.
class ScriptedAssetWriter : public AssetWriter
{
public:
    struct Record
    {
        std::shared_ptr<ScriptedWriterInput> input;
        int startWritingCalls = 0;
        std::vector<MediaTime> sessions;
        bool finishCalled = false;
        bool cancelled = false;
        Status status = Status::unknown;
    };

    ScriptedAssetWriter(QUrl u, FileType t, FileAccess a, WriterScript s,
                        std::shared_ptr<EventLog> log)
        : url(std::move(u)), fileType(t), access(a), m_script(std::move(s)), m_log(std::move(log))
    {}

    bool canAddInput(const AssetWriterInput&) const override { return m_script.acceptsInput; }
    void addInput(std::shared_ptr<AssetWriterInput> input) override
    {
        // An input of another type becomes null here, and finishWriting() then writes no audio.
        record.with(
            [&](Record& r) { r.input = std::dynamic_pointer_cast<ScriptedWriterInput>(input); });
    }
    bool startWriting() override
    {
        bool answer = true;
        // With answers false and true, the first call fails and the second goes on to open the
        // file; a third finds the list empty and counts as true.
        if (!m_script.startAnswers.empty()) {
            answer = m_script.startAnswers.front();
            m_script.startAnswers.pop_front();
        }
        // The file is opened here and must not exist yet, as with the real writer.
        if (answer && m_script.keepsAudio) {
            QFile file(url.toLocalFile());
            // NewOnly fails if the path exists, which turns a scripted true into a failed start.
            // The file is closed at the end of the block and stays empty until finishWriting()
            // fills it.
            answer = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
            if (answer && access == FileAccess::ownerOnly)
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        record.with([&](Record& r) {
            ++r.startWritingCalls;
            r.status = answer ? Status::writing : Status::failed;
        });
        return answer;
    }
    void startSession(MediaTime sourceTime) override
    {
        record.with([&](Record& r) { r.sessions.push_back(sourceTime); });
    }
    QFuture<void> finishWriting() override
    {
        logEvent(*m_log, QStringLiteral("finishWriting"));
        // Takes the input out of one record before reading the other, so the two locks are never
        // held together.
        const auto input = record.get().input;
        if (m_script.keepsAudio && m_script.finalStatus == Status::completed && input)
            writeWave(url.toLocalFile(), input->record.get().samples);
        record.with([&](Record& r) {
            r.finishCalled = true;
            r.status = m_script.finalStatus;
        });
        // The future succeeds even when finalStatus is failed; the caller has to look at status()
        // and error() to learn that.
        return QtFuture::makeReadyFuture();
    }
    // Changes the record only: a file created by startWriting() stays on disk.
    void cancelWriting() override
    {
        logEvent(*m_log, QStringLiteral("cancelWriting"));
        record.with([](Record& r) {
            r.cancelled = true;
            r.status = Status::cancelled;
        });
    }
    Status status() const override { return record.get().status; }
    std::optional<QString> error() const override
    {
        return status() == Status::failed ? m_script.finalError : std::nullopt;
    }

    const QUrl url;
    const FileType fileType;
    const FileAccess access;
    mutable Guarded<Record> record;

private:
    WriterScript m_script; // touched only by the engine's calls, which never overlap
    const std::shared_ptr<EventLog> m_log;
};

class ScriptedMediaWriterService : public MediaWriterService
{
public:
    explicit ScriptedMediaWriterService(
        std::shared_ptr<EventLog> log = std::make_shared<EventLog>())
        : m_log(std::move(log))
    {}

    using MediaWriterService::makeAssetWriter;
    std::shared_ptr<AssetWriter> makeAssetWriter(const QUrl& url, FileType fileType,
                                                 FileAccess access) override
    {
        const WriterScript s = script.get();
        // Thrown before anything is stored, so writers lists only those the engine really
        // received.
        if (s.makeWriterError)
            throw PlatformError(*s.makeWriterError);
        auto writer = std::make_shared<ScriptedAssetWriter>(url, fileType, access, s, m_log);
        writers.with([&](auto& all) { all.push_back(writer); });
        return writer;
    }
    std::shared_ptr<AssetWriterInput>
    makeAudioInput(const AudioOutputSettings& outputSettings) override
    {
        // Reads keepsAudio at this moment, while a writer uses the copy from its own creation.
        // Changing it between the two calls would make writer and input disagree.
        return std::make_shared<ScriptedWriterInput>(outputSettings, script.get().keepsAudio,
                                                     m_log);
    }

    // Null until the first writer has been made.
    std::shared_ptr<ScriptedAssetWriter> lastWriter()
    {
        return writers.with([](auto& all) { return all.empty() ? nullptr : all.back(); });
    }

    Guarded<WriterScript> script;
    Guarded<std::vector<std::shared_ptr<ScriptedAssetWriter>>> writers;

private:
    const std::shared_ptr<EventLog> m_log;
};

// A buffer of `frames` stereo frames of a quiet tone, stamped at value/48000 s.
inline AudioSampleBuffer audioBuffer(qint64 value, int frames = 480)
{
    auto samples = std::make_shared<std::vector<float>>();
    samples->reserve(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The phase follows the absolute frame number, so buffers stamped 0 and 480 join into one
        // continuous tone. The factor 0.25 keeps the peaks far from clipping.
        const float s = 0.25f * std::sin(float(value + i) * 2.0f * 3.14159265f * 440.0f / 48000.0f);
        // Added twice, once for each channel of the interleaved frame.
        samples->push_back(s);
        samples->push_back(s);
    }
    // The stamp counts frames at the sample rate: value 480 is 0.01 s, which is also the length of
    // a default buffer.
    return AudioSampleBuffer(std::move(samples), 2, 48000, MediaTime{value, 48000});
}

// How an engine future ended.
struct Ending
{
    // timedOut is the default kind, so the empty Ending returned by endingOf() on a timeout
    // already says the right thing.
    enum class Kind { timedOut, completed, engineError, platformError, otherError };
    Kind kind = Kind::timedOut;
    QString text;
    // Set for engineError only; every other kind leaves it empty.
    std::optional<CaptureEngineError::Case> engineCase;
};

// Turns the end of a future into a value that a test can compare, with no exception leaving the
// function.
template <typename T> Ending endingOf(QFuture<T> future, int timeoutMs = 10000)
{
    // Runs the event loop while waiting, so work the engine posts to the test's thread can go on.
    // A plain blocking wait here could hold up the very future it waits for.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs))
        return {};
    noteHandOver();
    try {
        // Throws the stored exception again, if there is one. A future that was cancelled without
        // an exception throws nothing and so counts as completed.
        future.waitForFinished();
        return {Ending::Kind::completed, {}, {}};
    } catch (const CaptureEngineError& e) {
        return {Ending::Kind::engineError, e.errorDescription(), e.errorCase()};
    } catch (const PlatformError& e) {
        return {Ending::Kind::platformError, e.description(), {}};
    } catch (...) {
        return {Ending::Kind::otherError, {}, {}};
    }
}

} // namespace Korvel
