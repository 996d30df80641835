// The one way a snapshot becomes a file, in the running Korvel and in a `korvel snapshot` that runs
// alone: the screen read by the engine, then the image encoded and saved on Qt's global pool.
#pragma once

#include "CaptureModel.h"

#include <QFuture>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <functional>

class QObject;

namespace Korvel {

class CaptureEngine;

// The display a snapshot reads, as the engine takes it.
struct SnapshotScreen
{
    quint32 displayID = 0;
    // In logical pixels.
    QSizeF size;
    qreal scale = 1.0;
};

struct SavedSnapshot
{
    QUrl file;
    // The snapshot made small for its notification (CaptureNotifier::pictureBound).
    QImage picture;
};

class SnapshotSaver
{
public:
    // What a snapshot is saved as when nobody chose a format.
    static constexpr SnapshotExportFormat defaultFormat = SnapshotExportFormat::png;
    // The start of every snapshot's file name (reserveCaptureFile).
    static QString filePrefix();

    // The continuations run on context's thread; the engine must outlive what save hands out.
    SnapshotSaver(CaptureEngine& engine, QObject* context) : m_engine(engine), m_context(context) {}

    // Reads the screen through the engine, then encodes the image and writes it into the
    // reserved file on Qt's global pool, so that the context's thread only hands the image on.
    // format is asked for on the context's thread once the image is there: the user may have
    // chosen another meanwhile, and the name stays. On failure the reserved file is removed and
    // the future fails with what the user reads.
    QFuture<SavedSnapshot> save(const SnapshotScreen& screen, const QUrl& reserved,
                                std::function<SnapshotExportFormat()> format);

private:
    CaptureEngine& m_engine;
    QObject* m_context;
};

// Writes the image to url (writeImageFile) with the failures as the user reads them:
// CaptureEngineError cannotEncode ("Image encoder unavailable", "PDF encoder unavailable") when
// it cannot be encoded, saveFolderError when it cannot be written. Blocks the caller.
void saveSnapshot(const QImage& image, const QUrl& url, SnapshotExportFormat format);

} // namespace Korvel
