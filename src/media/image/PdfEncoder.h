// A snapshot as a one-page PDF.
#pragma once

#include <QByteArray>
#include <QImage>

namespace Korvel {

// One page whose media box is the image's pixel size in points, the image drawn lossless over it.
// Throws ImageEncoderError (encoding, pdf) when it cannot encode.
QByteArray encodePDF(const QImage& image);

} // namespace Korvel
