// Encodes RGB32 frames into a fragmented MP4 file through FFmpeg, so that the file stays
// playable up to its last fragment if the process dies. Not thread-safe: one thread drives it.
#pragma once

#include "ScreenCaptureService.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <chrono>
#include <memory>

namespace Korvel {

class VideoEncoder
{
public:
    // Opens the encoder, then the file, and writes the header. Throws PlatformError with FFmpeg's
    // or the OS's text; no file is created when the encoder refuses the size.
    VideoEncoder(const QString& filePath, VideoCodec codec, QSize sizePx, int framesPerSecond);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Timestamps must grow; frame is Format_RGB32 of the size given. Throws PlatformError.
    void encode(const QImage& frame, std::chrono::microseconds timestamp);
    // Drains the encoder and writes the trailer. Throws PlatformError.
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Korvel
