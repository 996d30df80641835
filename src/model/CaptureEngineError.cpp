/*
 * Builds the errors a capture can end with and the sentences the user reads for them. Each named
 * factory pairs a case with an optional detail; the private constructor renders both into the
 * bytes that what() hands out, while errorDescription() renders them anew on each call. The static
 * text functions only translate and fill in text, and keptAsWAV() builds its detail from one of
 * them.
 */
#include "CaptureEngineError.h"

namespace Korvel {

// m_what comes from errorDescription(), which reads m_case and m_detail, so both must stay
// declared before it in the class: members are initialised in declaration order. With the bytes
// kept, what() has nothing to convert and its pointer lasts as long as the error.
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

CaptureEngineError CaptureEngineError::refused(const QString& detail)
{
    return {Case::refused, detail};
}

CaptureEngineError CaptureEngineError::keptAsWAV(const QString& keptWAV, const QString& cause)
{
    // One arg() call with three texts fills every place in a single pass, so a "%2" inside the
    // WAV's path stays as it is; chained calls would substitute into it.
    return {Case::keptAsWAV, tr("%1 The recording was kept as WAV: %2. %3")
                                 .arg(mp3ConversionFailedDetail(), keptWAV, cause)};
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

QString CaptureEngineError::mp3EncoderNotStartedDetail(const QString& osText)
{
    return tr("The MP3 encoder could not be started: %1.").arg(osText);
}

QString CaptureEngineError::mp3EncoderFailedDetail(int exitStatus)
{
    // Any negative status means an end by a signal, and its value is not shown: -1 gives the first
    // sentence, 1 gives "exited with status 1".
    return exitStatus < 0 ? tr("The MP3 encoder was ended by a signal.")
                          : tr("The MP3 encoder exited with status %1.").arg(exitStatus);
}

QString CaptureEngineError::mp3EncoderWroteNothingDetail()
{
    return tr("The MP3 encoder wrote nothing.");
}

QString CaptureEngineError::mp3EncoderTimedOutDetail(int seconds)
{
    return tr("The MP3 encoder did not finish within %1 seconds and was stopped.").arg(seconds);
}

QString CaptureEngineError::soundUnavailableText(const QString& cause)
{
    return tr("Korvel can't record sound from the session's sound server: %1.").arg(cause);
}

QString CaptureEngineError::soundLostText(const QString& cause)
{
    return tr("Korvel lost the session's sound server while recording (%1); the recording keeps "
              "the sound that came before.")
        .arg(cause);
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
    // There is no default branch, so that the compiler can warn when a new Case has no text.
    switch (m_case) {
    case Case::cannotCreateWriter:
        return tr("The recording could not start: %1").arg(m_detail.value_or(QString()));
    case Case::cannotEncode:
        return tr("The capture could not be saved: %1").arg(m_detail.value_or(QString()));
    case Case::noDisplay:
        return tr("Korvel could not find a display to capture.");
    case Case::keptAsWAV:
    case Case::refused:
        return m_detail.value_or(QString());
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace Korvel
