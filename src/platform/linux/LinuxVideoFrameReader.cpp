/*
 * Supplies the video frame reader, a new FirstFrameReader for each call.
 */
#include "LinuxPlatform.h"

#include "media/FirstFrameReader.h"

namespace Korvel {

std::shared_ptr<VideoFrameReader> makeLinuxVideoFrameReader()
{
    return std::make_shared<FirstFrameReader>();
}

} // namespace Korvel
