/*
 * Passes requests for audio files on to the FFmpeg module, which is fetched per request and not at
 * construction, so a module that cannot be loaded shows up as the PlatformError of a request.
 */
#include "LinuxMediaWriterService.h"

#include "LinuxMediaModule.h"
#include "LinuxPlatform.h"
#include "PlatformError.h"

#include <QCoreApplication>

namespace Korvel {

std::shared_ptr<AssetWriter>
LinuxMediaWriterService::makeAssetWriter(const QUrl& url, FileType fileType, FileAccess access)
{
    // Tested before the module is asked for, so a remote URL is refused without loading FFmpeg.
    if (!url.isLocalFile())
        throw PlatformError(
            QCoreApplication::translate("Korvel::LinuxMediaWriterService", "%1: not a local file")
                .arg(url.toString()));
    return linuxMediaModule().makeAssetWriter(url.toLocalFile(), fileType, access);
}

std::shared_ptr<AssetWriterInput>
LinuxMediaWriterService::makeAudioInput(const AudioOutputSettings& outputSettings)
{
    return linuxMediaModule().makeAudioInput(outputSettings);
}

std::shared_ptr<MediaWriterService> makeLinuxMediaWriterService()
{
    return std::make_shared<LinuxMediaWriterService>();
}

} // namespace Korvel
