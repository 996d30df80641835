// Records the computer's audio output through PulseAudio: the default sink's monitor, following
// the default sink when it changes.
#pragma once

#include "AudioSampleBuffer.h"

#include <exception>
#include <functional>
#include <memory>

namespace Korvel {

// start() and stop() are called by one owner thread, never from a handler.
class PulseAudioCapture
{
public:
    // Called on PulseAudio's thread for every buffer, in order; must return quickly and not throw.
    using BufferHandler = std::function<void(const AudioSampleBuffer&)>;
    // The capture ended by itself (sound server gone, source removed), with a PlatformError.
    // Called at most once, on PulseAudio's thread; no buffer follows it.
    using StopHandler = std::function<void(std::exception_ptr error)>;

    // Buffers hold interleaved 32-bit float frames of this rate and channel count; their times
    // count frames since the start on a timescale of sampleRate.
    PulseAudioCapture(int sampleRate, int channelCount, BufferHandler onBuffer, StopHandler onStop);
    ~PulseAudioCapture();
    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    // Blocks until recording; throws PlatformError with PulseAudio's text.
    void start();
    // Blocks until no handler call is running or will come. Safe to call more than once.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Korvel
