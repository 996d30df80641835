// Records the computer's audio output through PulseAudio: the default sink's monitor, following
// the default sink when it changes.
#pragma once

#include "AudioSource.h"

#include <exception>
#include <functional>
#include <memory>

namespace Korvel {

// start() and stop() are called by one owner thread, never from a handler.
class PulseAudioCapture final : public AudioCapture
{
public:
    using BufferHandler = AudioSource::BufferHandler;
    using StopHandler = AudioSource::StopHandler;

    // Buffers hold interleaved 32-bit float frames of this rate and channel count; their times
    // count frames since the start on a timescale of sampleRate.
    PulseAudioCapture(int sampleRate, int channelCount, BufferHandler onBuffer, StopHandler onStop);
    ~PulseAudioCapture() override;
    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    // Blocks until recording; throws PlatformError with PulseAudio's text.
    void start();
    // Blocks until no handler call is running or will come. Safe to call more than once.
    void stop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Korvel
