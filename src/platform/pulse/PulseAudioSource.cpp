/*
 * Builds a capture around the caller's handlers and returns it already recording; when start()
 * throws, the unique_ptr destroys the capture and the exception goes on to the caller.
 */
#include "PulseAudioSource.h"

#include "PulseAudioCapture.h"

namespace Korvel {

std::unique_ptr<AudioCapture> PulseAudioSource::startCapture(int sampleRate, int channelCount,
                                                             BufferHandler onBuffer,
                                                             StopHandler onStop)
{
    auto capture = std::make_unique<PulseAudioCapture>(sampleRate, channelCount,
                                                       std::move(onBuffer), std::move(onStop));
    capture->start();
    return capture;
}

} // namespace Korvel
