#include "CaptureEngineError.h"

namespace Korvel {

CaptureEngineError::CaptureEngineError(Case errorCase, std::optional<QString> detail)
    : m_case(errorCase), m_detail(std::move(detail)), m_what(errorDescription().toUtf8())
{}

CaptureEngineError CaptureEngineError::cannotCreateWriter(const QString& detail)
{
    return {Case::cannotCreateWriter, detail};
}

CaptureEngineError CaptureEngineError::cannotEncode(const QString& detail)
{
    return {Case::cannotEncode, detail};
}

CaptureEngineError CaptureEngineError::noDisplay()
{
    return {Case::noDisplay, std::nullopt};
}

QString CaptureEngineError::encoderUnavailableDetail(AudioExportFormat writerFormat)
{
    return tr("The %1 encoder is unavailable on this computer.").arg(rawValue(writerFormat));
}

QString CaptureEngineError::unknownEncodingErrorDetail()
{
    return tr("Unknown encoding error");
}

QString CaptureEngineError::mp3EncoderMissingDetail()
{
    return tr("The bundled MP3 encoder is missing.");
}

QString CaptureEngineError::mp3ConversionFailedDetail()
{
    return tr("Korvel could not convert the recording to MP3.");
}

QString CaptureEngineError::imageEncoderUnavailableDetail()
{
    return tr("Image encoder unavailable");
}

QString CaptureEngineError::pdfEncoderUnavailableDetail()
{
    return tr("PDF encoder unavailable");
}

QString CaptureEngineError::errorDescription() const
{
    switch (m_case) {
    case Case::cannotCreateWriter:
        return tr("The recording could not start: %1").arg(m_detail.value_or(QString()));
    case Case::cannotEncode:
        return tr("The capture could not be saved: %1").arg(m_detail.value_or(QString()));
    case Case::noDisplay:
        return tr("Korvel could not find a display to capture.");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace Korvel
