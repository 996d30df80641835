// The computer's sound as PulseAudio (or PipeWire's pulse server) plays it: the default output's
// monitor, followed when the default changes.
#pragma once

#include "AudioSource.h"

namespace Korvel {

class PulseAudioSource final : public AudioSource
{
public:
    std::unique_ptr<AudioCapture> startCapture(int sampleRate, int channelCount,
                                               BufferHandler onBuffer, StopHandler onStop) override;
};

} // namespace Korvel
