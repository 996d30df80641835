/*
 * Hands out a Recorders object without state of its own: its methods fetch the module through
 * linuxMediaModule() and pass their arguments on unchanged. Whichever method comes first pays for
 * the loading.
 */
#include "LinuxMediaModule.h"
#include "LinuxPlatform.h"

namespace Korvel {

namespace {

// Asks the module only when a recording needs it, so that an idle Korvel maps no FFmpeg.
class LoadedOnFirstUse final : public Recorders
{
public:
    std::shared_ptr<AssetWriter> makeAssetWriter(const QString& path, FileType fileType,
                                                 FileAccess access) override
    {
        return linuxMediaModule().makeAssetWriter(path, fileType, access);
    }
    std::shared_ptr<AssetWriterInput>
    makeAudioInput(const AudioOutputSettings& outputSettings) override
    {
        return linuxMediaModule().makeAudioInput(outputSettings);
    }
    // Even this query loads the module, so it can throw where a caller might expect an empty list.
    std::vector<VideoCodec> availableVideoCodecs() override
    {
        return linuxMediaModule().availableVideoCodecs();
    }
    // The delegate goes straight to the module's recorder; nothing is kept here.
    std::shared_ptr<VideoRecorder> makeVideoRecorder(const VideoRecorderSettings& settings,
                                                     VideoRecorderDelegate* delegate) override
    {
        return linuxMediaModule().makeVideoRecorder(settings, delegate);
    }
    std::shared_ptr<VideoFrameReader> makeVideoFrameReader() override
    {
        return linuxMediaModule().makeVideoFrameReader();
    }
};

} // namespace

// Loads nothing yet, so it succeeds even where FFmpeg is missing.
std::shared_ptr<Recorders> makeLinuxRecorders()
{
    return std::make_shared<LoadedOnFirstUse>();
}

} // namespace Korvel
