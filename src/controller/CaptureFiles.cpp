#include "CaptureFiles.h"

#include "CaptureEngineError.h"
#include "JpegEncoder.h"
#include "PlatformError.h"
#include "PngEncoder.h"

#include <QDir>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace Korvel {

namespace {

constexpr int jpegQuality = 92;

void writeAtomically(const QUrl& url, const std::function<void(QSaveFile&)>& write)
{
    QSaveFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformError(file.errorString());
    write(file);
    // commit() also reports a failed write of the data: the temporary file is then removed.
    if (!file.commit())
        throw PlatformError(file.errorString());
}

void writePDF(const QImage& image, QSaveFile& file)
{
    QPdfWriter writer(&file);
    // At 72 dots per inch one device pixel is one point.
    writer.setResolution(72);
    writer.setPageSize(
        QPageSize(QSizeF(image.size()), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer)) {
        file.cancelWriting();
        throw CaptureEngineError::cannotEncode(CaptureEngineError::pdfEncoderUnavailableDetail());
    }
    // Without this hint Qt stores the image as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(image.size())), image);
    painter.end();
}

} // namespace

QString captureTimestamp(const QDateTime& time)
{
    return QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

QString captureFileName(const QString& prefix, const QDateTime& time, const QString& extension,
                        int n)
{
    QString name = prefix + QLatin1Char(' ') + captureTimestamp(time);
    if (n > 1)
        name += QStringLiteral(" (%1)").arg(n);
    return name + QLatin1Char('.') + extension;
}

QUrl captureURL(const QUrl& folder, const QString& prefix, const QDateTime& time,
                const QString& extension, const std::function<bool(const QString& path)>& isTaken)
{
    const QDir directory(folder.toLocalFile());
    for (int n = 1;; ++n) {
        const QString path = directory.filePath(captureFileName(prefix, time, extension, n));
        if (!isTaken(path))
            return QUrl::fromLocalFile(path);
    }
}

void saveSnapshot(const QImage& image, const QUrl& url, SnapshotExportFormat format)
{
    switch (format) {
    case SnapshotExportFormat::png: {
        const QByteArray data = encodePNG(image);
        writeAtomically(url, [&](QSaveFile& file) { file.write(data); });
        return;
    }
    case SnapshotExportFormat::jpeg: {
        const QByteArray data = encodeJPEG(image, jpegQuality);
        writeAtomically(url, [&](QSaveFile& file) { file.write(data); });
        return;
    }
    case SnapshotExportFormat::pdf:
        if (image.isNull())
            throw CaptureEngineError::cannotEncode(
                CaptureEngineError::pdfEncoderUnavailableDetail());
        writeAtomically(url, [&](QSaveFile& file) { writePDF(image, file); });
        return;
    }
}

} // namespace Korvel
