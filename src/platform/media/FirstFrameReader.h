// The VideoFrameReader through FFmpeg: the first picture of an MP4 decoded, libyuv for its
// colours.
#pragma once

#include "VideoFrameReader.h"

namespace Korvel {

// Callable from any thread.
class FirstFrameReader : public VideoFrameReader
{
public:
    QImage firstFrame(const QUrl& file, QSize bound) override;
};

} // namespace Korvel
