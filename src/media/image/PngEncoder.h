// Lossless PNG encoding fast enough for a whole screen at the moment of the press.
#pragma once

#include <QByteArray>
#include <QImage>

namespace Korvel {

struct PngEncoderOptions
{
    // zlib's level for pieces deflated in parallel; 1 to 3 use its fast matcher.
    int compressionLevel = 2;
    // Parallel pieces; 0: one for each thread of the global thread pool.
    int pieces = 0;
    // libdeflate's level when, with two pieces or fewer, the image is deflated at once.
    int wholeImageLevel = 1;
};

// An 8-bit RGB PNG (RGBA when the image has an alpha channel). Rows are filtered in parallel on
// the global thread pool; the filtered data is deflated at once by libdeflate on one or two
// threads, else in parallel pieces by zlib that join into one zlib stream, so the file is an
// ordinary PNG. Blocks the caller until done.
// Throws ImageEncoderError (encoding, png) with the reason when it cannot encode.
QByteArray encodePNG(const QImage& image, const PngEncoderOptions& options = {});

} // namespace Korvel
