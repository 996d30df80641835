// Scripted stand-ins for the capture service and the media writer, for tests that must script
// platform failures and timings. Every recorded field is read and written under its fake's lock.
#pragma once

#include "AssetWriter.h"
#include "CaptureEngine.h"
#include "FutureHandOver.h"
#include "PlatformError.h"
#include "ScreenCaptureService.h"
#include "SerialQueue.h"

#include <QFile>
#include <QPromise>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <deque>
#include <future>
#include <mutex>

namespace Korvel {

// A value shared between the test thread and the engine's threads.
template <typename T> class Guarded
{
public:
    // Holds the lock for the whole of f, so several fields can be read or changed as one step. The
    // mutex is not recursive: f must not call with() or get() on the same object. The plain auto
    // return type hands back a copy, not a reference into the guarded value.
    template <typename F> auto with(F&& f)
    {
        std::lock_guard guard(m_mutex);
        return f(m_value);
    }
    // Returns a snapshot: later changes do not show in it, and changing it does not alter the
    // shared value.
    T get() const
    {
        std::lock_guard guard(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    // Value-initialised, so plain members without an initialiser start at zero.
    T m_value{};
};

// Both futures are already finished when returned. What counts is whether an error is present, not
// its text: an empty string still gives a failure.
inline QFuture<void> outcomeFuture(const std::optional<QString>& error)
{
    if (error)
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(PlatformError(*error)));
    return QtFuture::makeReadyFuture();
}

// What the engine did, in order, across all fakes.
using EventLog = Guarded<QStringList>;

inline void logEvent(EventLog& log, const QString& event)
{
    log.with([&](QStringList& events) { events.append(event); });
}

// Answers the engine's calls from a script fixed at construction and notes them in a guarded
// record. A test then plays the service's part through deliver() and drain(), or calls the
// delegate.
class FakeStream : public Stream
{
public:
    struct Script
    {
        // Applies to addStreamOutput() and addRecordingOutput() alike.
        std::optional<QString> addOutputError;
        std::optional<QString> startError;
        std::optional<QString> stopError;
        // When set, stopCapture() answers only once the test finishes this promise.
        std::shared_ptr<QPromise<void>> stopGate;
        // stopCapture() gives its future up without an answer.
        bool abandonsStop = false;
    };
    // The output and queue pointers are not owned; both must outlive any buffer still waiting on
    // the queue.
    struct Record
    {
        StreamOutput* output = nullptr;
        SerialQueue* queue = nullptr;
        StreamOutputType outputType = StreamOutputType::screen;
        std::vector<std::shared_ptr<RecordingOutput>> recordingOutputs;
        int startCalls = 0;
        int stopCalls = 0;
    };

    FakeStream(ContentFilter f, StreamConfiguration c, StreamDelegate* d, Script s, EventLog& log)
        : filter(std::move(f)), configuration(std::move(c)), delegate(d), script(std::move(s)),
          m_log(log)
    {}

    // A scripted error is thrown before anything is recorded, so output and queue stay null after
    // a failure.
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
    void addRecordingOutput(std::shared_ptr<RecordingOutput> output) override
    {
        if (script.addOutputError)
            throw PlatformError(*script.addOutputError);
        record.with([&](Record& r) { r.recordingOutputs.push_back(std::move(output)); });
    }
    QFuture<void> startCapture() override
    {
        // Counted and logged before the outcome is chosen, so a start that fails still shows up.
        record.with([](Record& r) { ++r.startCalls; });
        logEvent(m_log, QStringLiteral("startCapture"));
        return outcomeFuture(script.startError);
    }
    QFuture<void> stopCapture() override
    {
        record.with([](Record& r) { ++r.stopCalls; });
        logEvent(m_log, QStringLiteral("stopCapture"));
        // The gate wins over abandonsStop, which wins over stopError. With a gate set, success or
        // failure is whatever the test puts into the promise.
        if (script.stopGate)
            return script.stopGate->future();
        if (script.abandonsStop) {
            QPromise<void> abandoned;
            abandoned.start();
            return abandoned.future(); // cancelled and finished as the promise goes
        }
        return outcomeFuture(script.stopError);
    }

    // Hands the buffer to the stream's output on its queue, as the service does.
    void deliver(const AudioSampleBuffer& buffer)
    {
        // Works on a copy, so the record's lock is not held while the output handles the buffer.
        // addStreamOutput() must have succeeded first, or there is no queue to use.
        const Record r = record.get();
        // The buffer is captured by value, but the stream by its bare pointer, so the stream has
        // to live until this has run; drain() waits for that.
        r.queue->async([this, output = r.output, buffer] {
            output->streamDidOutputSampleBuffer(*this, buffer, StreamOutputType::audio);
        });
    }
    // Returns once every buffer delivered so far has been handled.
    void drain()
    {
        // Queues a marker behind the delivered buffers and waits for it, which relies on the queue
        // running its work in order. Calling this from the queue itself would wait forever.
        std::promise<void> done;
        record.get().queue->async([&] { done.set_value(); });
        done.get_future().wait();
    }

    // Const from construction on, so any thread can read these four without the lock; what changes
    // later goes into record.
    const ContentFilter filter;
    const StreamConfiguration configuration;
    StreamDelegate* const delegate;
    const Script script;
    Guarded<Record> record;

private:
    // The log is shared with the other fakes and not owned, so it must outlive them.
    EventLog& m_log;
};

// Keeps what it was made with and does nothing by itself; a recording's outcome comes only when a
// test calls the delegate.
class FakeRecordingOutput : public RecordingOutput
{
public:
    FakeRecordingOutput(RecordingOutputConfiguration c, RecordingOutputDelegate* d)
        : configuration(std::move(c)), delegate(d)
    {}
    const RecordingOutputConfiguration configuration;
    RecordingOutputDelegate* const delegate;
};

// Reads its script afresh on each call, so a test can change an answer between two calls. A stream
// is the exception: it keeps the copy it was made with.
class FakeScreenCaptureService : public ScreenCaptureService
{
public:
    struct Script
    {
        ShareableContent content;
        std::optional<QString> contentError;
        quint32 mainDisplayID = 1;
        FakeStream::Script stream;
        std::vector<VideoCodec> codecs{VideoCodec::mpeg4, VideoCodec::h264};
        QImage image;
        std::optional<QString> imageError;
    };
    struct Record
    {
        // These shared pointers keep every stream alive as long as the service, so a test can
        // still inspect one the engine has let go of.
        std::vector<std::shared_ptr<FakeStream>> streams;
        std::shared_ptr<FakeRecordingOutput> recordingOutput;
        std::optional<ContentFilter> imageFilter;
        std::optional<StreamConfiguration> imageConfiguration;
        int contentQueries = 0;
    };

    explicit FakeScreenCaptureService(EventLog& log) : m_log(log) {}

    QFuture<ShareableContent> shareableContent(bool excludingDesktopWindows,
                                               bool onScreenWindowsOnly) override
    {
        // Counted first, so refused and failing queries are included.
        record.with([](Record& r) { ++r.contentQueries; });
        const Script s = script.get();
        // Only a query that keeps desktop windows and asks for on-screen windows is answered. Any
        // other combination fails, so a wrong query surfaces as an error and not as plausible
        // content.
        if (excludingDesktopWindows || !onScreenWindowsOnly)
            return QtFuture::makeExceptionalFuture<ShareableContent>(
                std::make_exception_ptr(PlatformError(QStringLiteral("unexpected query"))));
        if (s.contentError)
            return QtFuture::makeExceptionalFuture<ShareableContent>(
                std::make_exception_ptr(PlatformError(*s.contentError)));
        return QtFuture::makeReadyFuture(s.content);
    }
    quint32 mainDisplayID() override { return script.get().mainDisplayID; }
    std::optional<quint32> displayID(const QScreen*) override { return std::nullopt; }
    bool preflightScreenCaptureAccess() override { return true; }

    std::shared_ptr<Stream> makeStream(const ContentFilter& filter,
                                       const StreamConfiguration& configuration,
                                       StreamDelegate* delegate) override
    {
        // Changing script.stream after this point affects only streams made later.
        auto stream = std::make_shared<FakeStream>(filter, configuration, delegate,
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
        auto output = std::make_shared<FakeRecordingOutput>(configuration, delegate);
        // Only the latest recording output is kept, unlike the streams, which are all kept.
        record.with([&](Record& r) { r.recordingOutput = output; });
        return output;
    }
    QFuture<QImage> captureImage(const ContentFilter& filter,
                                 const StreamConfiguration& configuration) override
    {
        // Recorded before the outcome is looked up, so the filter and configuration can be checked
        // after a failed capture too. A second capture overwrites them.
        record.with([&](Record& r) {
            r.imageFilter = filter;
            r.imageConfiguration = configuration;
        });
        const Script s = script.get();
        if (s.imageError)
            return QtFuture::makeExceptionalFuture<QImage>(
                std::make_exception_ptr(PlatformError(*s.imageError)));
        return QtFuture::makeReadyFuture(s.image);
    }

    // Null until the engine has made a stream.
    std::shared_ptr<FakeStream> lastStream()
    {
        return record.with(
            [](Record& r) { return r.streams.empty() ? nullptr : r.streams.back(); });
    }

    Guarded<Script> script;
    Guarded<Record> record;

private:
    EventLog& m_log;
};

class FakeWriterInput : public AssetWriterInput
{
public:
    struct Record
    {
        bool realTime = false;
        bool ready = true;
        bool finished = false;
        // Latches: once a buffer arrives after markAsFinished(), this stays true for the rest of
        // the test.
        bool appendedAfterFinish = false;
        std::vector<MediaTime> appended;
        // Interleaved samples of all buffers in order of arrival; 480 stereo frames add 960
        // values.
        std::vector<float> samples;
    };

    explicit FakeWriterInput(AudioOutputSettings s, EventLog& log)
        : settings(std::move(s)), m_log(log)
    {}

    void setExpectsMediaDataInRealTime(bool realTime) override
    {
        record.with([&](Record& r) { r.realTime = realTime; });
    }
    // Only reports the scripted flag. append() does not consult it, so a buffer appended while
    // ready is false is still recorded and can be detected.
    bool isReadyForMoreMediaData() const override
    {
        return record.with([](Record& r) { return r.ready; });
    }
    bool append(const AudioSampleBuffer& buffer) override
    {
        record.with([&](Record& r) {
            // Tested under the same lock that sets finished, so a buffer racing with
            // markAsFinished() falls clearly on one side of it.
            r.appendedAfterFinish = r.appendedAfterFinish || r.finished;
            r.appended.push_back(buffer.presentationTimeStamp());
            r.samples.insert(r.samples.end(), buffer.data(),
                             buffer.data() + buffer.frameCount() * buffer.channelCount());
        });
        return true;
    }
    void markAsFinished() override
    {
        record.with([](Record& r) { r.finished = true; });
        logEvent(m_log, QStringLiteral("markAsFinished"));
    }

    const AudioOutputSettings settings;
    // Mutable because the const isReadyForMoreMediaData() goes through with(), which is not const.
    mutable Guarded<Record> record;

private:
    EventLog& m_log;
};

// Writes 16-bit stereo PCM at 48000 Hz, as the real WAV writer does.
inline bool writeWave(const QString& path, const std::vector<float>& samples)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Two bytes a sample: 480 stereo frames are 960 samples, so 1920 bytes of data.
    const auto dataBytes = quint32(samples.size() * 2);
    // Converted explicitly because WAV fields are little-endian whatever the host's byte order.
    auto le32 = [&](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        file.write(reinterpret_cast<const char*>(&le), 4);
    };
    auto le16 = [&](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        file.write(reinterpret_cast<const char*>(&le), 2);
    };
    file.write("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. With 1920 data bytes the field is 1956 and the file
    // 1964 bytes long.
    le32(36 + dataBytes);
    file.write("WAVEfmt ");
    // The format chunk: 16 bytes long, PCM, two channels, 48000 frames a second, 192000 bytes a
    // second, 4 bytes a frame, 16 bits a sample. The byte rate and frame size follow from the
    // others and must change with them.
    le32(16);
    le16(1);
    le16(2);
    le32(48000);
    le32(48000 * 4);
    le16(4);
    le16(16);
    file.write("data");
    le32(dataBytes);
    // Clamping comes first so that loud input cannot wrap around: 1.5 becomes 32767, -1.0 becomes
    // -32767, and 0.25 gives 8191.75, rounded to 8192.
    for (float s : samples)
        le16(quint16(qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767))));
    return file.error() == QFileDevice::NoError;
}

class FakeAssetWriter : public AssetWriter
{
public:
    struct Script
    {
        bool acceptsInput = true;
        // Answers of startWriting(), one a call; true once they run out.
        std::deque<bool> startAnswers;
        Status finalStatus = Status::completed;
        // Shown by error() only while the status is failed, which a refused startWriting() also
        // brings about.
        std::optional<QString> finalError;
        // Write the appended audio as a WAV file when finishing.
        bool writesWave = true;
    };
    struct Record
    {
        std::shared_ptr<FakeWriterInput> input;
        int startWritingCalls = 0;
        std::vector<MediaTime> sessions;
        bool finishCalled = false;
        bool cancelled = false;
        Status status = Status::unknown;
    };

    FakeAssetWriter(QUrl u, FileType t, FileAccess a, Script s, EventLog& log)
        : url(std::move(u)), fileType(t), access(a), m_script(std::move(s)), m_log(log)
    {}

    bool canAddInput(const AssetWriterInput&) const override { return m_script.acceptsInput; }
    void addInput(std::shared_ptr<AssetWriterInput> input) override
    {
        // An input that is not a FakeWriterInput is stored as null, and finishWriting() then
        // writes no audio.
        record.with(
            [&](Record& r) { r.input = std::dynamic_pointer_cast<FakeWriterInput>(input); });
    }
    bool startWriting() override
    {
        bool answer = true;
        // With the answers {false}, the first call fails and the second succeeds, which lets a
        // test script a retry.
        if (!m_script.startAnswers.empty()) {
            answer = m_script.startAnswers.front();
            m_script.startAnswers.pop_front();
        }
        // The file is opened here and must not exist yet, as with the real writer.
        if (answer) {
            QFile file(url.toLocalFile());
            // An existing file turns a scripted success into a failure. Otherwise an empty file is
            // left behind, which finishWriting() later overwrites; a scripted false never touches
            // the disk.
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
        logEvent(m_log, QStringLiteral("finishWriting"));
        // Copies the pointer out first, so the writer's lock is free again before the input's lock
        // is taken.
        const auto input = record.get().input;
        // The file is written before the status changes, so whoever sees completed finds the audio
        // in place. With writesWave off, the empty file from startWriting() stays as it is.
        if (m_script.writesWave && m_script.finalStatus == Status::completed && input)
            writeWave(url.toLocalFile(), input->record.get().samples);
        record.with([&](Record& r) {
            r.finishCalled = true;
            r.status = m_script.finalStatus;
        });
        return QtFuture::makeReadyFuture();
    }
    void cancelWriting() override
    {
        logEvent(m_log, QStringLiteral("cancelWriting"));
        // Only the status and the flag change; a file created by startWriting() remains on disk.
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
    Script m_script; // touched only by the engine's calls, which never overlap
    EventLog& m_log;
};

class FakeMediaWriterService : public MediaWriterService
{
public:
    struct Script
    {
        // When set, makeAssetWriter() throws before a writer exists, so nothing is added to
        // writers.
        std::optional<QString> makeWriterError;
        FakeAssetWriter::Script writer;
    };

    explicit FakeMediaWriterService(EventLog& log) : m_log(log) {}

    using MediaWriterService::makeAssetWriter;
    std::shared_ptr<AssetWriter> makeAssetWriter(const QUrl& url, FileType fileType,
                                                 FileAccess access) override
    {
        const Script s = script.get();
        if (s.makeWriterError)
            throw PlatformError(*s.makeWriterError);
        // Each writer gets its own copy of the script, so the start answers one writer uses up are
        // all there again for the next.
        auto writer = std::make_shared<FakeAssetWriter>(url, fileType, access, s.writer, m_log);
        writers.with([&](auto& all) { all.push_back(writer); });
        return writer;
    }
    std::shared_ptr<AssetWriterInput>
    makeAudioInput(const AudioOutputSettings& outputSettings) override
    {
        return std::make_shared<FakeWriterInput>(outputSettings, m_log);
    }

    // Null until a writer has been made. Earlier writers stay in the list, so a test can also look
    // at those.
    std::shared_ptr<FakeAssetWriter> lastWriter()
    {
        return writers.with([](auto& all) { return all.empty() ? nullptr : all.back(); });
    }

    Guarded<Script> script;
    Guarded<std::vector<std::shared_ptr<FakeAssetWriter>>> writers;

private:
    EventLog& m_log;
};

// The engine's guarded state, read under its lock.
class CaptureEngineTestAccess
{
public:
    struct State
    {
        bool stream = false;
        bool writer = false;
        bool writerInput = false;
        bool writerStarted = false;
        bool sessionStarted = false;
        std::optional<std::pair<QUrl, QUrl>> pendingMP3Conversion;
        bool recordingOutput = false;
        bool recordingResult = false;
        int waitingContinuations = 0;
    };

    static State state(CaptureEngine& engine)
    {
        // All fields are copied in one hold of the engine's lock, so they belong to the same
        // moment. Pointers are reduced to flags, so the copy keeps none of the engine's objects
        // alive.
        return engine.withLock([&] {
            State s;
            s.stream = bool(engine.m_stream);
            s.writer = bool(engine.m_writer);
            s.writerInput = bool(engine.m_writerInput);
            s.writerStarted = engine.m_writerStarted;
            s.sessionStarted = engine.m_sessionStarted;
            if (engine.m_pendingMP3Conversion)
                s.pendingMP3Conversion = std::pair(engine.m_pendingMP3Conversion->source,
                                                   engine.m_pendingMP3Conversion->destination);
            s.recordingOutput = bool(engine.m_recordingOutput);
            s.recordingResult = engine.m_recordingResult.has_value();
            s.waitingContinuations = int(engine.m_recordingContinuations.size());
            return s;
        });
    }
};

// A buffer of `frames` stereo frames of a quiet tone, stamped at value/48000 s.
inline AudioSampleBuffer audioBuffer(qint64 value, int frames = 480)
{
    auto samples = std::make_shared<std::vector<float>>();
    samples->reserve(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The phase follows the absolute frame number, so audioBuffer(480) carries on the 440 Hz
        // tone where audioBuffer(0) stopped, stamped 0.01 s. The factor keeps samples within 0.25
        // of zero, well clear of clipping.
        const float s = 0.25f * std::sin(float(value + i) * 2.0f * 3.14159265f * 440.0f / 48000.0f);
        samples->push_back(s);
        samples->push_back(s);
    }
    return AudioSampleBuffer(std::move(samples), 2, 48000, MediaTime{value, 48000});
}

// How an engine future ended.
struct Ending
{
    enum class Kind { timedOut, completed, engineError, platformError, otherError };
    Kind kind = Kind::timedOut;
    QString text;
    // Set only when kind is engineError.
    std::optional<CaptureEngineError::Case> engineCase;
};

template <typename T> Ending endingOf(QFuture<T> future, int timeoutMs = 10000)
{
    // Processes events while it waits, so work posted to the test's own thread can still run. A
    // timeout returns the default Ending, whose kind is timedOut.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs))
        return {};
    noteHandOver();
    try {
        // Rethrows the exception stored in the future, which the handlers below sort by type. A
        // future that was cancelled without an exception throws nothing, so it counts as
        // completed.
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
