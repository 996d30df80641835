// One capture asked for from outside Korvel's window (command line, bus, shortcuts), with the
// options that hold for it alone, and the checks that refuse a request before anything starts.
#pragma once

#include "CaptureModel.h"

#include <QList>
#include <QRect>
#include <QString>
#include <optional>

namespace Korvel {

struct CaptureRequest
{
    std::optional<SnapshotExportFormat> snapshotFormat;
    std::optional<AudioExportFormat> audioFormat;
    // An absolute path.
    std::optional<QString> folder;
    // In the virtual desktop's logical coordinates; none: the user drags the area out.
    std::optional<QRect> area;
};

// The smallest side of an area to record, the region selector's too.
constexpr int minimumAreaSidePx = 20;

// Each throws CaptureEngineError::refused with the text the user reads.
// "png", "jpeg" (or "jpg"), "pdf", in any case.
SnapshotExportFormat snapshotFormatNamed(const QString& name);
// "m4a", "wav", "mp3", in any case.
AudioExportFormat audioFormatNamed(const QString& name);
// The folder made absolute against the current directory; it must exist and be writable.
QString checkedFolder(const QString& folder);
// "WxH+X+Y"; at least 20 × 20.
QRect areaNamed(const QString& text);
// The index of the screen that holds the whole area.
qsizetype screenHolding(const QRect& area, const QList<QRect>& screens);

} // namespace Korvel
