// JPEG encoding through libjpeg-turbo's SIMD encoder.
#pragma once

#include <QByteArray>
#include <QImage>

namespace Korvel {

// Baseline JPEG, 4:2:0 chroma, at the given quality (1 to 100); alpha is dropped.
// Throws CaptureEngineError cannotEncode ("Image encoder unavailable") when it cannot encode.
QByteArray encodeJPEG(const QImage& image, int quality);

} // namespace Korvel
