// What Korvel writes recordings with: audio files (AAC in M4A, PCM WAV), MP4 videos of a frame
// source, and the first frame of a video read back. On Linux that is FFmpeg, in a module loaded
// the first time one is needed.
#pragma once

#include "AssetWriter.h"
#include "MediaTime.h"
#include "ScreenSource.h"
#include "VideoFrameReader.h"

#include <QSize>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace Korvel {

enum class VideoCodec { h264, mpeg4 };

enum class FileType { mpeg4, m4a, wave };

class VideoRecorder;

// Every call comes on the recorder's encoding thread: exactly one of finished (after stop()) or
// failed (at any time).
class VideoRecorderDelegate
{
public:
    virtual ~VideoRecorderDelegate() = default;
    virtual void videoRecorderDidFinish(VideoRecorder& recorder) = 0;
    virtual void videoRecorderDidFail(VideoRecorder& recorder, std::exception_ptr error) = 0;
};

struct VideoRecorderSettings
{
    QString path;
    // None: the recorder's default codec.
    std::optional<VideoCodec> codec;
};

// Records an MP4 file from a frame source.
class VideoRecorder
{
public:
    virtual ~VideoRecorder() = default;
    // Opens the encoder and the file and starts capturing, at most 30 frames a second (an
    // invalid interval means 30), through a pool of queueDepth frames. Throws PlatformError
    // with FFmpeg's or the OS's text when it cannot; call once.
    virtual void start(FrameSource source, QSize outputSizePx, MediaTime minimumFrameInterval,
                       int queueDepth) = 0;
    // Returns once no more frames are grabbed; the file is then finished on the encoding
    // thread, which reports the outcome. Harmless before start() and when repeated; callable
    // from any thread, also from inside a callback.
    virtual void stop() = 0;
};

// Callable from any thread.
class Recorders
{
public:
    virtual ~Recorders() = default;
    // The file is created at once, empty, never replacing another nor following a link (an
    // empty file reserved under its name is taken over). Throws PlatformError when it cannot.
    virtual std::shared_ptr<AssetWriter> makeAssetWriter(const QString& path, FileType fileType,
                                                         FileAccess access) = 0;
    virtual std::shared_ptr<AssetWriterInput>
    makeAudioInput(const AudioOutputSettings& outputSettings) = 0;
    // The codecs a recording can use, the default first.
    virtual std::vector<VideoCodec> availableVideoCodecs() = 0;
    // The delegate must outlive the recorder.
    virtual std::shared_ptr<VideoRecorder> makeVideoRecorder(const VideoRecorderSettings& settings,
                                                             VideoRecorderDelegate* delegate) = 0;
    virtual std::shared_ptr<VideoFrameReader> makeVideoFrameReader() = 0;
};

} // namespace Korvel
