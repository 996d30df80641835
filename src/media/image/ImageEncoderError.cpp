/*
 * Builds the exception for a failed encode or write, its message kept as UTF-8 bytes so that
 * what() has storage to point into.
 */
#include "ImageEncoderError.h"

#include <cstring>
#include <utility>

namespace Korvel {

// m_what converts m_text because text is already moved from, so m_text must stay declared before
// it.
ImageEncoderError::ImageEncoderError(Stage stage, SnapshotExportFormat format, QString text,
                                     QString folder, int osError)
    : m_stage(stage), m_format(format), m_text(std::move(text)), m_folder(std::move(folder)),
      m_osError(osError), m_what(m_text.toUtf8())
{}

ImageEncoderError ImageEncoderError::encoding(SnapshotExportFormat format, const QString& text)
{
    return {Stage::encoding, format, text, QString(), 0};
}

ImageEncoderError ImageEncoderError::writing(SnapshotExportFormat format, const QString& folder,
                                             int osError)
{
    // With folder "/a" and ENOSPC, typically "/a: No space left on device".
    return {Stage::writing, format,
            folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(osError)), folder,
            osError};
}

} // namespace Korvel
