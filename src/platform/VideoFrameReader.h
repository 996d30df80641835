// Reads pictures back out of Korvel's video files, for thumbnails. Callable from any thread.
#pragma once

#include <QImage>
#include <QSize>
#include <QUrl>

namespace Korvel {

class VideoFrameReader
{
public:
    virtual ~VideoFrameReader() = default;
    // The video's first frame, scaled down to fit within bound (never up), Format_RGB32. Throws
    // PlatformError, with the decoder's text, for a file that is not a readable video.
    virtual QImage firstFrame(const QUrl& file, QSize bound) = 0;
};

} // namespace Korvel
