// Encodes pictures converted from RGB32 frames into a fragmented MP4 file through FFmpeg, so that
// the file stays playable up to its last fragment if the process dies. Not thread-safe: one thread
// drives it.
#pragma once

#include "AvResources.h"
#include "Recorders.h"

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

    // A picture of that size in the encoder's pixel format, for convert(). Any thread. Throws
    // PlatformError.
    static AvFramePtr makePicture(QSize sizePx);
    // Converts a Format_RGB32 frame into a picture of its size. Any thread. Throws PlatformError.
    static void convert(const QImage& frame, AVFrame& picture);
    // Timestamps must grow; the picture is the size given and may be reused once this returns.
    // Throws PlatformError.
    void encode(AVFrame& picture, std::chrono::microseconds timestamp);
    // Drains the encoder and writes the trailer. Throws PlatformError.
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Korvel
