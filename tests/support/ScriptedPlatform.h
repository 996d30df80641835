// A screen source, a sound source and recorders whose answers each test scripts and whose calls
// each test reads back; the engine runs on them unchanged. Every recorded field is read and
// written under its fake's lock, as the engine calls from its own threads.
#pragma once

#include "AssetWriter.h"
#include "AudioSource.h"
#include "CaptureEngineError.h"
#include "FutureHandOver.h"
#include "PlatformError.h"
#include "Recorders.h"
#include "ScreenSource.h"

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

// What the engine did, in order, across all fakes.
using EventLog = Guarded<QStringList>;

// Appending under the log's lock gives events from different threads one definite order. Two fakes
// share that order only when both were built with the same log; by default each service makes its
// own.
inline void logEvent(EventLog& log, const QString& event)
{
    log.with([&](QStringList& events) { events.append(event); });
}

// Waits for a test's gate to open; false when the gate closed with an exception.
inline bool passGate(const std::shared_ptr<QPromise<void>>& gate, QString* failure = nullptr)
{
    QFuture<void> opened = gate->future();
    opened.waitForFinished();
    noteHandOver();
    try {
        opened.waitForFinished();
    } catch (const PlatformError& e) {
        if (failure)
            *failure = e.description();
        return false;
    }
    return true;
}

struct ScreenScript
{
    // One display, the main one, which every screen maps to.
    ScreenContent content{{Display{1, QRectF(0, 0, 640, 480), 1.0}}, {}};
    ScriptedOutcome contentError;
    // The content query fails as the screen source's refusal to show the screen.
    bool refusesCapture = false;
    quint32 mainDisplayID = 1;
    std::optional<quint32> screenDisplayID = 1;
    bool permitted = true;
    // A null image: one of the requested size.
    QImage image;
    ScriptedOutcome imageError;
    // The frames of a video cannot be had.
    ScriptedOutcome framesError;
};

class ScriptedScreenSource : public ScreenSource
{
public:
    struct Record
    {
        std::optional<ScreenArea> imageArea;
        std::vector<ScreenArea> videoAreas;
        int contentQueries = 0;
    };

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

    ScreenContent content() override
    {
        record.with([](Record& r) { ++r.contentQueries; });
        const ScreenScript s = script.get();
        if (s.refusesCapture)
            throw PlatformError(QStringLiteral("Capture refused"),
                                PlatformError::Kind::screenCaptureRefused);
        if (s.contentError)
            throw PlatformError(*s.contentError);
        return s.content;
    }
    quint32 mainDisplayID() override { return script.get().mainDisplayID; }
    std::optional<quint32> displayID(const QScreen*) override
    {
        return script.get().screenDisplayID;
    }
    bool preflight() override { return script.get().permitted; }
    QImage captureImage(const ScreenArea& area) override
    {
        {
            std::unique_lock guard(m_holdLock);
            m_imagesReleased.wait(guard, [this] { return !m_holdImages; });
        }
        record.with([&](Record& r) { r.imageArea = area; });
        const ScreenScript s = script.get();
        if (s.imageError)
            throw PlatformError(*s.imageError);
        if (!s.image.isNull())
            return s.image;
        QImage image(area.sizePx, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        return image;
    }
    VideoFrames makeVideoFrames(const ScreenArea& area) override
    {
        record.with([&](Record& r) { r.videoAreas.push_back(area); });
        if (const ScriptedOutcome error = script.get().framesError)
            throw PlatformError(*error);
        const QSize size = area.sizePx;
        return {[size](QImage& frame) {
                    if (frame.size() != size)
                        frame = QImage(size, QImage::Format_RGB32);
                    frame.fill(Qt::darkCyan);
                },
                size};
    }

    Guarded<ScreenScript> script;
    Guarded<Record> record;

private:
    std::mutex m_holdLock;
    std::condition_variable m_imagesReleased;
    bool m_holdImages = false;
};

struct AudioScript
{
    ScriptedOutcome startError;
    // The sound server goes away just as the capture is stopped, with this text.
    ScriptedOutcome stopCause;
    // When set, a capture's stop() returns only once the test opens this gate.
    std::shared_ptr<QPromise<void>> stopGate;
};

// One capture of the scripted sound source, which the test drives as the sound server would.
class ScriptedAudioCapture
{
public:
    struct Record
    {
        int stopCalls = 0;
    };

    ScriptedAudioCapture(int rate, int channels, AudioSource::BufferHandler buffers,
                         AudioSource::StopHandler stopped, AudioScript s,
                         std::shared_ptr<EventLog> log)
        : sampleRate(rate), channelCount(channels), m_onBuffer(std::move(buffers)),
          m_onStop(std::move(stopped)), m_script(std::move(s)), m_log(std::move(log))
    {}

    // Hands the buffer over on the calling thread, as the sound server does on its own.
    void deliver(const AudioSampleBuffer& buffer) { m_onBuffer(buffer); }
    // The capture ends by itself, as when the sound server goes away.
    void stopByItself(const QString& text)
    {
        m_onStop(std::make_exception_ptr(PlatformError(text)));
    }
    void stop()
    {
        record.with([](Record& r) { ++r.stopCalls; });
        logEvent(*m_log, QStringLiteral("stopCapture"));
        if (m_script.stopGate)
            passGate(m_script.stopGate);
        if (m_script.stopCause)
            stopByItself(*m_script.stopCause);
    }

    const int sampleRate;
    const int channelCount;
    Guarded<Record> record;

private:
    const AudioSource::BufferHandler m_onBuffer;
    const AudioSource::StopHandler m_onStop;
    const AudioScript m_script;
    const std::shared_ptr<EventLog> m_log;
};

class ScriptedAudioSource : public AudioSource
{
public:
    explicit ScriptedAudioSource(std::shared_ptr<EventLog> log = std::make_shared<EventLog>())
        : m_log(std::move(log))
    {}

    std::unique_ptr<AudioCapture> startCapture(int sampleRate, int channelCount,
                                               BufferHandler onBuffer, StopHandler onStop) override
    {
        logEvent(*m_log, QStringLiteral("startCapture"));
        const AudioScript s = script.get();
        if (s.startError)
            throw PlatformError(*s.startError);
        auto capture = std::make_shared<ScriptedAudioCapture>(
            sampleRate, channelCount, std::move(onBuffer), std::move(onStop), s, m_log);
        captures.with([&](auto& all) { all.push_back(capture); });
        return std::make_unique<Handle>(capture);
    }

    std::shared_ptr<ScriptedAudioCapture> lastCapture()
    {
        return captures.with([](auto& all) { return all.empty() ? nullptr : all.back(); });
    }

    Guarded<AudioScript> script;
    Guarded<std::vector<std::shared_ptr<ScriptedAudioCapture>>> captures;

private:
    // The engine owns what it was given; the test keeps reading the capture behind it.
    class Handle : public AudioCapture
    {
    public:
        explicit Handle(std::shared_ptr<ScriptedAudioCapture> capture)
            : m_capture(std::move(capture))
        {}
        void stop() override { m_capture->stop(); }

    private:
        const std::shared_ptr<ScriptedAudioCapture> m_capture;
    };

    const std::shared_ptr<EventLog> m_log;
};

struct VideoScript
{
    // The recorder cannot be made: no encoder, say.
    ScriptedOutcome makeError;
    ScriptedOutcome startError;
    // When set, stop() returns only once the test opens this gate; a gate closed with an
    // exception is the recording's failure.
    std::shared_ptr<QPromise<void>> stopGate;
    // A stop has the recorder report this outcome, as the real one does; off, the test reports
    // it through the recorder's delegate.
    bool reportsRecordingOnStop = true;
    // Turns the report made on stop from finished into failed. It has no effect when stopError,
    // stopGate or abandonsStop is set, as those paths make no report.
    ScriptedOutcome recordingError;
};

class ScriptedVideoRecorder : public VideoRecorder
{
public:
    struct Record
    {
        int startCalls = 0;
        int stopCalls = 0;
        QSize outputSizePx;
        MediaTime minimumFrameInterval;
        int queueDepth = 0;
    };

    ScriptedVideoRecorder(VideoRecorderSettings s, VideoRecorderDelegate* d, VideoScript v,
                          std::shared_ptr<EventLog> log)
        : settings(std::move(s)), delegate(d), m_script(std::move(v)), m_log(std::move(log))
    {}

    void start(FrameSource source, QSize outputSizePx, MediaTime minimumFrameInterval,
               int queueDepth) override
    {
        logEvent(*m_log, QStringLiteral("startCapture"));
        if (m_script.startError)
            throw PlatformError(*m_script.startError);
        // One frame, as the real recorder grabs at once.
        QImage frame;
        source(frame);
        record.with([&](Record& r) {
            ++r.startCalls;
            r.outputSizePx = outputSizePx;
            r.minimumFrameInterval = minimumFrameInterval;
            r.queueDepth = queueDepth;
        });
    }
    void stop() override
    {
        record.with([](Record& r) { ++r.stopCalls; });
        logEvent(*m_log, QStringLiteral("stopCapture"));
        QString failure;
        if (m_script.stopGate && !passGate(m_script.stopGate, &failure))
            fail(failure);
        else if (m_script.reportsRecordingOnStop && m_script.recordingError)
            fail(*m_script.recordingError);
        else if (m_script.reportsRecordingOnStop)
            delegate->videoRecorderDidFinish(*this);
    }
    void fail(const QString& text)
    {
        delegate->videoRecorderDidFail(*this, std::make_exception_ptr(PlatformError(text)));
    }
    void finish() { delegate->videoRecorderDidFinish(*this); }

    const VideoRecorderSettings settings;
    VideoRecorderDelegate* const delegate;
    Guarded<Record> record;

private:
    const VideoScript m_script;
    const std::shared_ptr<EventLog> m_log;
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

struct WriterScript
{
    std::vector<VideoCodec> codecs{VideoCodec::mpeg4, VideoCodec::h264};
    ScriptedOutcome makeWriterError;
    bool acceptsInput = true;
    // Answers of startWriting(), one a call; true once they run out.
    std::deque<bool> startAnswers;
    AssetWriter::Status finalStatus = AssetWriter::Status::completed;
    ScriptedOutcome finalError;
    // finishWriting() gives its future up without an answer.
    bool abandonsFinish = false;
    // The appended audio is kept and written as a WAV file when finishing; off, for timing the
    // engine's own part of an audio callback, the writer keeps and writes nothing.
    bool keepsAudio = true;
};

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
        record.with(
            [&](Record& r) { r.input = std::dynamic_pointer_cast<ScriptedWriterInput>(input); });
    }
    bool startWriting() override
    {
        bool answer = true;
        if (!m_script.startAnswers.empty()) {
            answer = m_script.startAnswers.front();
            m_script.startAnswers.pop_front();
        }
        // The file is opened here and must not exist yet, as with the real writer.
        if (answer && m_script.keepsAudio) {
            QFile file(url.toLocalFile());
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
        const auto input = record.get().input;
        if (m_script.keepsAudio && m_script.finalStatus == Status::completed && input)
            writeWave(url.toLocalFile(), input->record.get().samples);
        record.with([&](Record& r) {
            r.finishCalled = true;
            r.status = m_script.finalStatus;
        });
        if (m_script.abandonsFinish) {
            QPromise<void> abandoned;
            abandoned.start();
            return abandoned.future(); // cancelled and finished as the promise goes
        }
        return QtFuture::makeReadyFuture();
    }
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

class ScriptedRecorders : public Recorders
{
public:
    explicit ScriptedRecorders(std::shared_ptr<EventLog> log = std::make_shared<EventLog>())
        : m_log(std::move(log))
    {}

    std::shared_ptr<AssetWriter> makeAssetWriter(const QString& path, FileType fileType,
                                                 FileAccess access) override
    {
        const WriterScript s = script.get();
        if (s.makeWriterError)
            throw PlatformError(*s.makeWriterError);
        auto writer = std::make_shared<ScriptedAssetWriter>(QUrl::fromLocalFile(path), fileType,
                                                            access, s, m_log);
        writers.with([&](auto& all) { all.push_back(writer); });
        return writer;
    }
    std::shared_ptr<AssetWriterInput>
    makeAudioInput(const AudioOutputSettings& outputSettings) override
    {
        return std::make_shared<ScriptedWriterInput>(outputSettings, script.get().keepsAudio,
                                                     m_log);
    }
    std::vector<VideoCodec> availableVideoCodecs() override { return script.get().codecs; }
    std::shared_ptr<VideoRecorder> makeVideoRecorder(const VideoRecorderSettings& settings,
                                                     VideoRecorderDelegate* delegate) override
    {
        const VideoScript v = video.get();
        if (v.makeError)
            throw PlatformError(*v.makeError);
        auto recorder = std::make_shared<ScriptedVideoRecorder>(settings, delegate, v, m_log);
        recorders.with([&](auto& all) { all.push_back(recorder); });
        return recorder;
    }
    std::shared_ptr<VideoFrameReader> makeVideoFrameReader() override { return nullptr; }

    std::shared_ptr<ScriptedAssetWriter> lastWriter()
    {
        return writers.with([](auto& all) { return all.empty() ? nullptr : all.back(); });
    }
    std::shared_ptr<ScriptedVideoRecorder> lastRecorder()
    {
        return recorders.with([](auto& all) { return all.empty() ? nullptr : all.back(); });
    }

    Guarded<WriterScript> script;
    Guarded<VideoScript> video;
    Guarded<std::vector<std::shared_ptr<ScriptedAssetWriter>>> writers;
    Guarded<std::vector<std::shared_ptr<ScriptedVideoRecorder>>> recorders;

private:
    const std::shared_ptr<EventLog> m_log;
};

// The three fakes an engine runs on, sharing one log.
struct ScriptedPlatform
{
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<ScriptedScreenSource> screens = std::make_shared<ScriptedScreenSource>();
    std::shared_ptr<ScriptedAudioSource> audio = std::make_shared<ScriptedAudioSource>(log);
    std::shared_ptr<ScriptedRecorders> recorders = std::make_shared<ScriptedRecorders>(log);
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
