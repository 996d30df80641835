/*
 * Captures a screen through the engine and writes it into a file reserved beforehand, returning
 * that file with a reduced picture. Encoding and scaling run in a pool task started once the
 * capture arrives. A failure at either step removes the reserved file and stays in the returned
 * future.
 */
#include "SnapshotSaver.h"

#include "CaptureEngine.h"
#include "CaptureEngineError.h"
#include "CaptureFiles.h"
#include "CaptureKinds.h"
#include "CaptureNotifier.h"
#include "ImageEncoderError.h"
#include "ImageFile.h"
#include "PoolTask.h"

#include <QFile>
#include <utility>

namespace Korvel {

namespace {

// Shrinks to fit the bound with proportions kept; a smaller image is returned as it is, not
// enlarged.
QImage pictureOf(const QImage& image)
{
    const QSize bound = CaptureNotifier::pictureBound;
    if (image.width() <= bound.width() && image.height() <= bound.height())
        return image;
    return image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QString SnapshotSaver::filePrefix()
{
    return Korvel::filePrefix(CaptureKind::snapshot);
}

QFuture<SavedSnapshot> SnapshotSaver::save(const SnapshotScreen& screen, const QUrl& reserved,
                                           std::function<SnapshotExportFormat()> format)
{
    return m_engine.snapshot(screen.displayID, screen.size, screen.scale)
        .then(m_context,
              [reserved, format = std::move(format)](const QImage& image) {
                  // format() is called while the lambda is built, so in m_context's thread and
                  // after the capture, not inside the pool task.
                  return runOnPool([image, reserved, chosen = format()] {
                      saveSnapshot(image, reserved, chosen);
                      // Scaling a whole screen takes milliseconds too.
                      return SavedSnapshot{reserved, pictureOf(image)};
                  });
              })
        .unwrap()
        .onFailed([reserved]() -> SavedSnapshot {
            // Nothing was saved into it.
            QFile::remove(reserved.toLocalFile());
            // Rethrows the current exception, so the caller still sees the original failure.
            throw;
        });
}

// Translates encoder errors: a writing failure becomes a folder error, any other stage a
// cannotEncode with the detail for PDF or image.
void saveSnapshot(const QImage& image, const QUrl& url, SnapshotExportFormat format)
{
    try {
        writeImageFile(image, url.toLocalFile(), format);
    } catch (const ImageEncoderError& error) {
        if (error.stage() == ImageEncoderError::Stage::writing)
            throw saveFolderError(error.folder(), error.osError());
        throw CaptureEngineError::cannotEncode(
            error.format() == SnapshotExportFormat::pdf
                ? CaptureEngineError::pdfEncoderUnavailableDetail()
                : CaptureEngineError::imageEncoderUnavailableDetail());
    }
}

} // namespace Korvel
