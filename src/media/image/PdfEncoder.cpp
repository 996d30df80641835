/*
 * Paints the image onto a single PDF page in memory and returns the bytes; a null image or a
 * painter that will not start ends in an exception.
 */
#include "PdfEncoder.h"

#include "ImageEncoderError.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace Korvel {

QByteArray encodePDF(const QImage& image)
{
    if (image.isNull())
        throw ImageEncoderError::encoding(SnapshotExportFormat::pdf,
                                          QStringLiteral("the image is empty"));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one device pixel is one point.
    writer.setResolution(72);
    writer.setPageSize(
        QPageSize(QSizeF(image.size()), QPageSize::Point, QString(), QPageSize::ExactMatch));
    // The painter's origin is the corner inside the margins, so a margin would shift the image off
    // the page's own corner.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        throw ImageEncoderError::encoding(SnapshotExportFormat::pdf,
                                          QStringLiteral("Qt's PDF writer could not start a page"));
    // Without this hint Qt stores the image as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(image.size())), image);
    // Ending the painter finishes the document; data is complete only after this.
    painter.end();
    return data;
}

} // namespace Korvel
