// The FFmpeg backend's entry point, the one symbol korvel_media.so exports.
#include "FirstFrameReader.h"
#include "LinuxAssetWriter.h"
#include "MediaModule.h"
#include "VideoRecordingOutput.h"

namespace Korvel {
namespace {

// Builds the FFmpeg-backed objects behind the Recorders interface, so a caller needs none of their
// concrete types. It keeps no state; each make call returns a new object.
class FFmpegModule final : public Recorders
{
public:
    std::shared_ptr<AssetWriter> makeAssetWriter(const QString& path, FileType fileType,
                                                 FileAccess access) override
    {
        // The writer must be owned by a shared_ptr, since addInput and finishWriting use
        // weak_from_this and shared_from_this. Its constructor already creates the file, so
        // PlatformError can come from here.
        return std::make_shared<LinuxAssetWriter>(path, fileType, access);
    }
    std::shared_ptr<AssetWriterInput>
    makeAudioInput(const AudioOutputSettings& outputSettings) override
    {
        return std::make_shared<LinuxAssetWriterInput>(outputSettings);
    }
    std::vector<VideoCodec> availableVideoCodecs() override
    {
        // Without the qualifier the name would find this member and recurse endlessly.
        return Korvel::availableVideoCodecs();
    }
    std::shared_ptr<VideoRecorder> makeVideoRecorder(const VideoRecorderSettings& settings,
                                                     VideoRecorderDelegate* delegate) override
    {
        return std::make_shared<VideoRecordingOutput>(settings, delegate);
    }
    std::shared_ptr<VideoFrameReader> makeVideoFrameReader() override
    {
        return std::make_shared<FirstFrameReader>();
    }
};

} // namespace
} // namespace Korvel

extern "C" __attribute__((visibility("default"))) Korvel::Recorders* korvelMediaModule()
{
    // Constructed on the first call, even with several threads racing; callers must not delete it.
    static Korvel::FFmpegModule module;
    return &module;
}
