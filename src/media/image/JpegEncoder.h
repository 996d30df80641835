// JPEG encoding through libjpeg-turbo's SIMD encoder.
#pragma once

#include <QByteArray>
#include <QImage>

namespace Korvel {

// Baseline JPEG, 4:2:0 chroma, at the given quality (1 to 100); alpha is dropped. Horizontal
// bands are encoded in parallel on the global thread pool (`pieces` of them; 0: one for each of
// its threads) and their bits joined into one scan, so the file is byte for byte the one a single
// encoder makes. Blocks the caller until done.
// Throws ImageEncoderError (encoding, jpeg) with libjpeg's or its own reason when it cannot
// encode.
QByteArray encodeJPEG(const QImage& image, int quality, int pieces = 0);

} // namespace Korvel
