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

CaptureEngineError CaptureEngineError::keptAsWAV(const QString& keptWAV, const QString& cause)
{
    return {Case::keptAsWAV, mp3ConversionFailedDetail() +
                                 QStringLiteral(" The recording was kept as WAV: ") + keptWAV +
                                 QStringLiteral(". ") + cause};
}

QString CaptureEngineError::encoderUnavailableDetail(AudioExportFormat writerFormat)
{
    return QStringLiteral("The ") + rawValue(writerFormat) +
           QStringLiteral(" encoder is unavailable on this computer.");
}

QString CaptureEngineError::unknownEncodingErrorDetail()
{
    return QStringLiteral("Unknown encoding error");
}

QString CaptureEngineError::mp3EncoderMissingDetail()
{
    return QStringLiteral("The bundled MP3 encoder is missing.");
}

QString CaptureEngineError::mp3ConversionFailedDetail()
{
    return QStringLiteral("Korvel could not convert the recording to MP3.");
}

QString CaptureEngineError::mp3EncoderNotStartedDetail(const QString& osText)
{
    return QStringLiteral("The MP3 encoder could not be started: ") + osText + QStringLiteral(".");
}

QString CaptureEngineError::mp3EncoderFailedDetail(int exitStatus)
{
    return exitStatus < 0
               ? QStringLiteral("The MP3 encoder was ended by a signal.")
               : QStringLiteral("The MP3 encoder exited with status %1.").arg(exitStatus);
}

QString CaptureEngineError::mp3EncoderWroteNothingDetail()
{
    return QStringLiteral("The MP3 encoder wrote nothing.");
}

QString CaptureEngineError::mp3EncoderTimedOutDetail(int seconds)
{
    return QStringLiteral("The MP3 encoder did not finish within %1 seconds and was stopped.")
        .arg(seconds);
}

QString CaptureEngineError::imageEncoderUnavailableDetail()
{
    return QStringLiteral("Image encoder unavailable");
}

QString CaptureEngineError::pdfEncoderUnavailableDetail()
{
    return QStringLiteral("PDF encoder unavailable");
}

QString CaptureEngineError::errorDescription() const
{
    switch (m_case) {
    case Case::cannotCreateWriter:
        return QStringLiteral("The recording could not start: ") + m_detail.value_or(QString());
    case Case::cannotEncode:
        return QStringLiteral("The capture could not be saved: ") + m_detail.value_or(QString());
    case Case::noDisplay:
        return QStringLiteral("Korvel could not find a display to capture.");
    case Case::keptAsWAV:
        return m_detail.value_or(QString());
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace Korvel
