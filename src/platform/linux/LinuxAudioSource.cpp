/*
 * Makes PulseAudio the audio source on Linux, whatever the session.
 */
#include "LinuxPlatform.h"

#include "pulse/PulseAudioSource.h"

namespace Korvel {

std::shared_ptr<AudioSource> makeLinuxAudioSource()
{
    return std::make_shared<PulseAudioSource>();
}

} // namespace Korvel
