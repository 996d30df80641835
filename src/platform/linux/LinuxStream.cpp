/*
 * Runs one capture from ready through capturing to stopped, with no way back to ready. Outputs are
 * attached while it is ready; start() then opens audio before video, and stop() ends them in the
 * same order. Audio is pushed: Pulse's callback reaches deliver(), which queues the buffer for the
 * output. Video is pulled: the recording output is given a grab function from the backend. m_mutex
 * guards the state and the attaching of outputs, while the audio callbacks work without it.
 */
#include "LinuxStream.h"

#include "CaptureBackend.h"
#include "CompletedFuture.h"
#include "PlatformError.h"
#include "SerialQueue.h"
#include "media/MediaModule.h"
#include "pulse/PulseAudioCapture.h"

#include <QCoreApplication>

namespace Korvel {

LinuxStream::LinuxStream(std::shared_ptr<CaptureBackend> backend, ContentFilter filter,
                         StreamConfiguration configuration, StreamDelegate* delegate)
    : m_backend(std::move(backend)), m_filter(std::move(filter)),
      m_configuration(std::move(configuration)), m_delegate(delegate)
{}

LinuxStream::~LinuxStream()
{
    // Outputs must not call back into a stream that is gone.
    if (m_audio)
        m_audio->stop();
    // Also reached for an output that was attached but never started, and again after stop(),
    // which keeps its pointers, so the output's stop() has to bear both.
    if (m_recordingOutput)
        m_recordingOutput->stop();
}

void LinuxStream::addStreamOutput(StreamOutput* output, StreamOutputType type,
                                  SerialQueue* sampleHandlerQueue)
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::ready)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::LinuxStream", "An output can only be added before the capture starts."));
    if (type != StreamOutputType::audio)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::LinuxStream", "Screen frames are only delivered to a recording output."));
    if (!m_configuration.capturesAudio)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::LinuxStream", "This stream is not configured to capture audio."));
    if (!output || !sampleHandlerQueue)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::LinuxStream", "An audio output needs a queue for its buffers."));
    // Both pointers are borrowed: output and queue must live until the last queued buffer has been
    // delivered.
    m_audioOutput = output;
    m_audioQueue = sampleHandlerQueue;
}

void LinuxStream::addRecordingOutput(std::shared_ptr<RecordingOutput> output)
{
    // A null output casts to null too, so the check for a foreign type below refuses it as well.
    auto video = std::dynamic_pointer_cast<FrameRecordingOutput>(output);
    std::lock_guard lock(m_mutex);
    if (m_state != State::ready)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::LinuxStream",
            "A recording output can only be added before the capture starts."));
    if (!video)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::LinuxStream", "This recording output cannot record this stream."));
    if (m_recordingOutput)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::LinuxStream", "The stream already has a recording output."));
    m_recordingOutput = std::move(video);
}

QFuture<void> LinuxStream::startCapture()
{
    return completedFuture([this] { start(); });
}

QFuture<void> LinuxStream::stopCapture()
{
    return completedFuture([this] { stop(); });
}

void LinuxStream::start()
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::ready)
        throw PlatformError(QCoreApplication::translate("Korvel::LinuxStream",
                                                        "The capture has already been started."));

    if (m_audioOutput) {
        // Buffers hold the stream alive until their queued delivery has run.
        const std::weak_ptr<LinuxStream> weakSelf = weak_from_this();
        // The stream owns this capture, so callbacks holding a shared pointer would form a cycle
        // and keep both alive for good. The weak pointer works only if the stream itself is held
        // by a shared_ptr, as makeStream() does.
        auto audio = std::make_unique<PulseAudioCapture>(
            m_configuration.sampleRate, m_configuration.channelCount,
            [weakSelf](const AudioSampleBuffer& buffer) {
                if (auto self = weakSelf.lock())
                    self->deliver(buffer);
            },
            [weakSelf](std::exception_ptr error) {
                if (auto self = weakSelf.lock())
                    self->stoppedByItself(error);
            });
        // Started before it is stored: if this throws, m_audio stays empty and the state stays
        // ready.
        audio->start();
        m_audio = std::move(audio);
    }
    if (m_recordingOutput) {
        try {
            VideoFrames frames = m_backend->makeVideoFrames(m_filter, m_configuration);
            m_recordingOutput->start(std::move(frames.grab), frames.outputSize,
                                     m_configuration.minimumFrameInterval,
                                     m_configuration.queueDepth);
        } catch (...) {
            // Audio is already running when the video fails, so it is taken down again before the
            // error goes on to the caller.
            if (m_audio)
                m_audio->stop();
            m_audio.reset();
            throw;
        }
    }
    // Set last, so an exception above leaves the stream ready. Audio may arrive before this line,
    // which is why deliver() does not look at the state.
    m_state = State::capturing;
}

void LinuxStream::stop()
{
    std::unique_lock lock(m_mutex);
    if (m_state != State::capturing)
        throw PlatformError(
            QCoreApplication::translate("Korvel::LinuxStream", "The capture is not running."));
    // Changed under the lock, so of two concurrent calls one does the stopping and the other finds
    // the state stopped and throws.
    m_state = State::stopped;
    lock.unlock();
    // Both stops wait for their threads; neither calls back into this stream's lock.
    if (m_audio)
        m_audio->stop();
    if (m_recordingOutput)
        m_recordingOutput->stop();
}

void LinuxStream::deliver(const AudioSampleBuffer& buffer)
{
    // The output and its queue are fixed before the capture starts.
    m_audioQueue->async([self = shared_from_this(), buffer] {
        // The lambda owns a copy of the buffer because it runs after Pulse's callback has
        // returned. stop() does not wait for this queue.
        self->m_audioOutput->streamDidOutputSampleBuffer(*self, buffer, StreamOutputType::audio);
    });
}

// The state stays capturing, so stopCapture() is still accepted afterwards and is what ends an
// attached recording output.
void LinuxStream::stoppedByItself(std::exception_ptr error)
{
    if (m_delegate)
        m_delegate->streamDidStopWithError(*this, error);
}

} // namespace Korvel
