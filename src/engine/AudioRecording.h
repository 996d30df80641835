// An audio recording: the sound source's buffers, handed over on the engine's writing queue to
// the file's writer; for an MP3, a temporary WAV converted by lame once complete.
//
//   sound server thread ──buffers──▶ "Korvel.capture.writer" queue ──▶ AssetWriter (the file)
//                                                                    └─ stop: drain, finish, lame
#pragma once

#include "AssetWriter.h"
#include "AudioSource.h"
#include "Recording.h"

#include <QUrl>
#include <memory>
#include <optional>

namespace Korvel {

class Mp3Maker;
class SerialQueue;

class AudioRecording final : public Recording, public std::enable_shared_from_this<AudioRecording>
{
public:
    struct Writer
    {
        std::shared_ptr<AssetWriter> writer;
        std::shared_ptr<AssetWriterInput> input;
    };
    // The temporary WAV an MP3 is made of once the recording is complete, and the MP3.
    struct Mp3Conversion
    {
        QUrl source;
        QUrl destination;
    };

    // The queue and the maker must outlive the recording.
    AudioRecording(Writer writer, std::optional<Mp3Conversion> conversion, const Mp3Maker& maker,
                   SerialQueue& writingQueue, std::function<void()> failedByItself);
    ~AudioRecording() override;

    // Blocks until the source captures; throws its PlatformError, and then the file is gone.
    void start(AudioSource& source, int sampleRate, int channelCount);
    std::optional<Mp3Conversion> mp3Conversion() const { return m_conversion; }

    void abandon() override;

protected:
    void finish() override;

private:
    void append(const AudioSampleBuffer& buffer);
    void drainWritingQueue();
    void finishWriting(Writer writer, bool sessionStarted, bool writerFailed);

    const std::optional<Mp3Conversion> m_conversion;
    const Mp3Maker& m_maker;
    SerialQueue& m_writingQueue;
    std::unique_ptr<AudioCapture> m_capture; // set by start(), before any stop

    // What the writing queue touches, and the stop once the queue is drained.
    std::mutex m_writerMutex;
    Writer m_writer;
    bool m_writerStarted = false;
    bool m_sessionStarted = false;
    // The writer refused a buffer: the recording is reported as failed, once.
    bool m_writerFailed = false;
};

} // namespace Korvel
