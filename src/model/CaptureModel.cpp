/*
 * Turns the export formats into their labels and file extensions. Extensions are derived from the
 * labels, so changing a label changes the extension too, except for JPEG, which has its own.
 */
#include "CaptureModel.h"

namespace Korvel {

QString rawValue(AudioExportFormat format)
{
    switch (format) {
    case AudioExportFormat::m4a:
        return QStringLiteral("M4A");
    case AudioExportFormat::mp3:
        return QStringLiteral("MP3");
    case AudioExportFormat::wav:
        return QStringLiteral("WAV");
    }
    // Reached only by a value outside the enumeration.
    Q_UNREACHABLE();
    return {};
}

QString rawValue(SnapshotExportFormat format)
{
    switch (format) {
    case SnapshotExportFormat::png:
        return QStringLiteral("PNG");
    case SnapshotExportFormat::jpeg:
        return QStringLiteral("JPEG");
    case SnapshotExportFormat::pdf:
        return QStringLiteral("PDF");
    }
    Q_UNREACHABLE();
    return {};
}

QString fileExtension(AudioExportFormat format)
{
    // The audio formats need no exception: M4A gives m4a.
    return rawValue(format).toLower();
}

QString fileExtension(SnapshotExportFormat format)
{
    // The three-letter extension is what every image viewer and file manager expects.
    if (format == SnapshotExportFormat::jpeg)
        return QStringLiteral("jpg");
    return rawValue(format).toLower();
}

} // namespace Korvel
