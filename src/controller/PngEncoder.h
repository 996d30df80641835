// Lossless PNG encoding fast enough for a whole screen at the moment of the press.
#pragma once

#include <QByteArray>
#include <QImage>

namespace Korvel {

struct PngEncoderOptions
{
    // zlib's level; 1 to 3 use its fast matcher, which is what keeps a screen under 0.1 s.
    int compressionLevel = 2;
    // Parallel pieces; 0: one for each thread of the global thread pool.
    int pieces = 0;
};

// An 8-bit RGB PNG (RGBA when the image has an alpha channel). Rows are filtered, and the filtered
// data deflated, in parallel on the global thread pool; the pieces join into one zlib stream, so
// the file is an ordinary PNG. Blocks the caller until done.
// Throws CaptureEngineError cannotEncode ("Image encoder unavailable") when it cannot encode.
QByteArray encodePNG(const QImage& image, const PngEncoderOptions& options = {});

} // namespace Korvel
