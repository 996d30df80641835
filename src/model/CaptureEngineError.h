// Korvel's own capture failures, with the text the user reads.
#pragma once

#include "CaptureModel.h"

#include <QCoreApplication>
#include <QString>
#include <exception>
#include <optional>

namespace Korvel {

class CaptureEngineError : public std::exception
{
    Q_DECLARE_TR_FUNCTIONS(Korvel::CaptureEngineError)

public:
    enum class Case { cannotCreateWriter, cannotEncode, noDisplay, keptAsWAV, refused };

    static CaptureEngineError cannotCreateWriter(const QString& detail);
    static CaptureEngineError cannotEncode(const QString& detail);
    static CaptureEngineError noDisplay();
    // A request Korvel will not start, such as an unknown format or a folder it cannot write;
    // the detail is the whole text.
    static CaptureEngineError refused(const QString& detail);
    // The MP3 could not be made; the recording is kept as the WAV file at keptWAV. cause: one
    // sentence saying why.
    static CaptureEngineError keptAsWAV(const QString& keptWAV, const QString& cause);

    // Details raised from more than one place, kept here so that every place says the same.
    static QString encoderUnavailableDetail(AudioExportFormat writerFormat);
    static QString unknownEncodingErrorDetail();
    static QString mp3EncoderMissingDetail();
    static QString mp3ConversionFailedDetail();
    static QString mp3EncoderNotStartedDetail(const QString& osText);
    static QString mp3EncoderFailedDetail(int exitStatus);
    static QString mp3EncoderWroteNothingDetail();
    static QString mp3EncoderTimedOutDetail(int seconds);
    static QString imageEncoderUnavailableDetail();
    // The sound server's own text (cause) with what Korvel could not do.
    static QString soundUnavailableText(const QString& cause);
    static QString soundLostText(const QString& cause);
    static QString pdfEncoderUnavailableDetail();

    Case errorCase() const { return m_case; }
    std::optional<QString> detail() const { return m_detail; }

    // The user-facing text, verbatim.
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    CaptureEngineError(Case errorCase, std::optional<QString> detail);

    Case m_case;
    std::optional<QString> m_detail;
    QByteArray m_what;
};

} // namespace Korvel
