// A capture stream on Linux: the audio output from PulseAudio, delivered on the output's queue,
// and the frames of an attached MP4 recording output from the capture backend.
#pragma once

#include "ScreenCaptureService.h"

#include <memory>
#include <mutex>

namespace Korvel {

class PulseAudioCapture;
class FrameRecordingOutput;
class CaptureBackend;

class LinuxStream : public Stream, public std::enable_shared_from_this<LinuxStream>
{
public:
    LinuxStream(std::shared_ptr<CaptureBackend> backend, ContentFilter filter,
                StreamConfiguration configuration, StreamDelegate* delegate);
    ~LinuxStream() override;

    void addStreamOutput(StreamOutput* output, StreamOutputType type,
                         SerialQueue* sampleHandlerQueue) override;
    void addRecordingOutput(std::shared_ptr<RecordingOutput> output) override;
    QFuture<void> startCapture() override;
    QFuture<void> stopCapture() override;

private:
    enum class State { ready, capturing, stopped };

    void start();
    void stop();
    void deliver(const AudioSampleBuffer& buffer);
    void stoppedByItself(std::exception_ptr error);

    const std::shared_ptr<CaptureBackend> m_backend;
    const ContentFilter m_filter;
    const StreamConfiguration m_configuration;
    StreamDelegate* const m_delegate;

    // Start and stop come from the engine's pool threads; the audio callbacks from Pulse's.
    std::mutex m_mutex;
    State m_state = State::ready;
    StreamOutput* m_audioOutput = nullptr;
    SerialQueue* m_audioQueue = nullptr;
    std::shared_ptr<FrameRecordingOutput> m_recordingOutput;
    std::unique_ptr<PulseAudioCapture> m_audio;
};

} // namespace Korvel
