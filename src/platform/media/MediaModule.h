// The FFmpeg backend as a module of its own, loaded the first time a recording, an audio file or
// a video thumbnail needs it: FFmpeg and the libraries it pulls in stay out of an idle Korvel.
// Header only: the loader includes it without linking the backend.
#pragma once

#include "AssetWriter.h"
#include "MediaTime.h"
#include "ScreenCaptureService.h"
#include "VideoFrameReader.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace Korvel {

// Fills a preallocated Format_RGB32 frame of the output size, or replaces it with one over the
// source's own memory that stays valid until the next call; throws PlatformError when it cannot
// (the X server went away, say). Called on the capture thread only.
using FrameSource = std::function<void(QImage& frame)>;

// A recording output that takes its frames from a FrameSource.
class FrameRecordingOutput : public RecordingOutput
{
public:
    // Opens the encoder and the file and starts capturing, at most 30 frames a second (an invalid
    // interval means 30), through a pool of queueDepth frames. Throws PlatformError with FFmpeg's
    // or the OS's text when it cannot; call once.
    virtual void start(FrameSource source, QSize outputSizePx, MediaTime minimumFrameInterval,
                       int queueDepth) = 0;
    // Returns once no more frames are grabbed; the file is then finished on the encoding thread,
    // which reports the outcome. Harmless before start() and when repeated; callable from any
    // thread, also from inside a callback.
    virtual void stop() = 0;
};

class MediaModule
{
public:
    virtual ~MediaModule() = default;
    virtual std::shared_ptr<AssetWriter> makeAssetWriter(const QString& path, FileType fileType,
                                                         FileAccess access) = 0;
    virtual std::shared_ptr<AssetWriterInput>
    makeAudioInput(const AudioOutputSettings& outputSettings) = 0;
    // The codecs a recording can use, the default first.
    virtual std::vector<VideoCodec> availableVideoCodecs() = 0;
    virtual std::shared_ptr<FrameRecordingOutput>
    makeRecordingOutput(const RecordingOutputConfiguration& configuration,
                        RecordingOutputDelegate* delegate) = 0;
    virtual std::shared_ptr<VideoFrameReader> makeVideoFrameReader() = 0;
};

// The module's one exported function, with C linkage.
using MediaModuleEntry = MediaModule* (*)();
inline constexpr char mediaModuleEntryName[] = "korvelMediaModule";

} // namespace Korvel
