// What Korvel records sound from: the default output's monitor, through PulseAudio (or
// PipeWire's pulse server). Errors are PlatformError, carrying the sound server's text.
#pragma once

#include "AudioSampleBuffer.h"

#include <exception>
#include <functional>
#include <memory>

namespace Korvel {

// A capture under way. Its owner stops it; stop() blocks until no handler call is running or
// will come, and may be called more than once.
class AudioCapture
{
public:
    virtual ~AudioCapture() = default;
    virtual void stop() = 0;
};

class AudioSource
{
public:
    // Called on the sound server's thread for every buffer, in order; returns quickly and
    // never throws.
    using BufferHandler = std::function<void(const AudioSampleBuffer&)>;
    // The capture ended by itself (the sound server went away), with a PlatformError; called
    // at most once, on the sound server's thread, and no buffer follows it.
    using StopHandler = std::function<void(std::exception_ptr error)>;

    virtual ~AudioSource() = default;
    // Blocks until capturing. Buffers hold interleaved 32-bit float frames of this rate and
    // channel count; their times count frames since the start on a timescale of sampleRate.
    virtual std::unique_ptr<AudioCapture>
    startCapture(int sampleRate, int channelCount, BufferHandler onBuffer, StopHandler onStop) = 0;
};

} // namespace Korvel
