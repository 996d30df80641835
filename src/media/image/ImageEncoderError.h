// Why an image file was not made: its encoder's own text, or the OS's error on writing it.
#pragma once

#include "CaptureModel.h"

#include <QByteArray>
#include <QString>
#include <exception>

namespace Korvel {

class ImageEncoderError : public std::exception
{
public:
    enum class Stage { encoding, writing };

    // The encoder of that format could not encode the image; text says why, in its words.
    static ImageEncoderError encoding(SnapshotExportFormat format, const QString& text);
    // The encoded file could not be written into folder; osError is the OS's error number.
    static ImageEncoderError writing(SnapshotExportFormat format, const QString& folder,
                                     int osError);

    Stage stage() const { return m_stage; }
    SnapshotExportFormat format() const { return m_format; }
    // Where writing failed; empty for an encoding failure.
    QString folder() const { return m_folder; }
    // 0 for an encoding failure.
    int osError() const { return m_osError; }
    // The encoder's or the OS's text, untranslated.
    QString text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    ImageEncoderError(Stage stage, SnapshotExportFormat format, QString text, QString folder,
                      int osError);

    Stage m_stage;
    SnapshotExportFormat m_format;
    QString m_text;
    QString m_folder;
    int m_osError;
    QByteArray m_what;
};

} // namespace Korvel
