#include "AudioRecording.h"

#include "Await.h"
#include "CaptureEngineError.h"
#include "Mp3Maker.h"
#include "PlatformError.h"
#include "SerialQueue.h"

#include <QPromise>

namespace Korvel {

namespace {

// The sound server's bare text ("Connection terminated") says neither what ended nor where.
std::exception_ptr withSoundServerContext(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError& platform) {
        return std::make_exception_ptr(
            PlatformError(CaptureEngineError::soundLostText(platform.description())));
    } catch (...) {
        return error;
    }
}

} // namespace

AudioRecording::AudioRecording(Writer writer, std::optional<Mp3Conversion> conversion,
                               const Mp3Maker& maker, SerialQueue& writingQueue,
                               std::function<void()> failedByItself)
    : Recording(std::move(failedByItself)), m_conversion(std::move(conversion)), m_maker(maker),
      m_writingQueue(writingQueue), m_writer(std::move(writer))
{}

AudioRecording::~AudioRecording()
{
    // No buffer may reach a recording that is gone.
    if (m_capture)
        m_capture->stop();
}

void AudioRecording::start(AudioSource& source, int sampleRate, int channelCount)
{
    // Buffers hold the recording alive until their queued hand-over has run.
    const std::weak_ptr<AudioRecording> weakSelf = weak_from_this();
    try {
        m_capture = source.startCapture(
            sampleRate, channelCount,
            [weakSelf](const AudioSampleBuffer& buffer) {
                if (auto self = weakSelf.lock())
                    self->m_writingQueue.async([self, buffer] { self->append(buffer); });
            },
            [weakSelf](std::exception_ptr error) {
                if (auto self = weakSelf.lock())
                    self->brokeOff(withSoundServerContext(error));
            });
    } catch (const PlatformError& error) {
        // A recording that never started leaves no file behind.
        m_writer.writer->cancelWriting();
        throw PlatformError(CaptureEngineError::soundUnavailableText(error.description()),
                            error.kind());
    } catch (...) {
        m_writer.writer->cancelWriting();
        throw;
    }
    setCapturing();
}

void AudioRecording::abandon()
{
    if (m_capture)
        m_capture->stop();
    m_capture.reset();
}

void AudioRecording::append(const AudioSampleBuffer& buffer)
{
    if (!buffer.isValid() || !buffer.dataIsReady())
        return;
    std::unique_lock guard(m_writerMutex);
    const Writer& w = m_writer;
    if (!w.writer || !w.input || m_writerFailed)
        return;
    // A writer that failed takes nothing more: the disk is full, say.
    const auto failed = [&] {
        if (w.writer->status() != AssetWriter::Status::failed)
            return;
        m_writerFailed = true;
        guard.unlock();
        reportFailureWhileCapturing();
    };
    if (!m_writerStarted) {
        if (!w.writer->startWriting()) {
            failed();
            return;
        }
        m_writerStarted = true;
    }
    if (!m_sessionStarted) {
        w.writer->startSession(buffer.presentationTimeStamp());
        m_sessionStarted = true;
    }
    if (w.input->isReadyForMoreMediaData() && !w.input->append(buffer))
        failed();
}

void AudioRecording::drainWritingQueue()
{
    auto drained = std::make_shared<QPromise<void>>();
    drained->start();
    QFuture<void> done = drained->future();
    m_writingQueue.async([drained] {
        announceHandOver();
        drained->finish();
    });
    await(done);
}

void AudioRecording::finish()
{
    abandon();
    // What the source delivered before it stopped still goes into the file.
    drainWritingQueue();
    Writer writer;
    bool sessionStarted = false;
    bool writerFailed = false;
    {
        std::lock_guard guard(m_writerMutex);
        writer = std::exchange(m_writer, {});
        sessionStarted = m_sessionStarted;
        writerFailed = m_writerFailed;
    }
    finishWriting(std::move(writer), sessionStarted, writerFailed);
}

void AudioRecording::finishWriting(Writer w, bool sessionStarted, bool writerFailed)
{
    if (!w.writer)
        return;
    if (w.input)
        w.input->markAsFinished();
    const auto failure = [&w] {
        return CaptureEngineError::cannotEncode(
            w.writer->error().value_or(CaptureEngineError::unknownEncodingErrorDetail()));
    };
    if (!sessionStarted) {
        // No audio reached a file: there is nothing to finish or convert. A writer that could not
        // even open its file is a failure, not an empty success.
        const std::optional<CaptureEngineError> failed =
            writerFailed ? std::optional(failure()) : std::nullopt;
        w.writer->cancelWriting();
        if (failed)
            throw *failed;
        return;
    }
    await(w.writer->finishWriting());
    if (w.writer->status() != AssetWriter::Status::completed)
        throw failure();
    if (!m_conversion)
        return;
    const Mp3Maker::Outcome outcome =
        m_maker.make(m_conversion->source.toLocalFile(), m_conversion->destination.toLocalFile());
    if (outcome.failure)
        throw CaptureEngineError::keptAsWAV(outcome.path, *outcome.failure);
}

} // namespace Korvel
