// An image file in one of the snapshot formats, written whole or not at all.
#pragma once

#include "CaptureModel.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace Korvel {

// The quality of Korvel's JPEG snapshots.
constexpr int jpegQuality = 92;

// The image in that format: PNG (lossless), JPEG at jpegQuality, or a one-page PDF (PdfEncoder.h).
// Throws ImageEncoderError (encoding) when it cannot encode.
QByteArray encodeImage(const QImage& image, SnapshotExportFormat format);

// Encodes the image and writes it to path: beside it first, then renamed onto it, replacing what
// is there (a reserved empty file; a link itself, never its target). The new file takes the mode
// of the file it replaces, else 0644. Throws ImageEncoderError: encoding, or writing with the
// OS's error; nothing is left behind either way.
void writeImageFile(const QImage& image, const QString& path, SnapshotExportFormat format);

} // namespace Korvel
