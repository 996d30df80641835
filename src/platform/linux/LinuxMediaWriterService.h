// The media writer service on Linux: audio files written with FFmpeg (AAC in M4A or MP4, PCM WAV).
#pragma once

#include "AssetWriter.h"

namespace Korvel {

// Callable from any thread.
class LinuxMediaWriterService : public MediaWriterService
{
public:
    // Throws PlatformError for a URL that is not a local file, or a file that cannot be created
    // (missing or read-only folder, an existing file), with the OS's text.
    using MediaWriterService::makeAssetWriter;
    std::shared_ptr<AssetWriter> makeAssetWriter(const QUrl& url, FileType fileType,
                                                 FileAccess access) override;
    std::shared_ptr<AssetWriterInput>
    makeAudioInput(const AudioOutputSettings& outputSettings) override;
};

} // namespace Korvel
