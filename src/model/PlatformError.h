// A failure reported by the platform (X, PulseAudio, FFmpeg, the file system, a child process),
// carrying the platform's own description, which is what the user reads.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace Korvel {

class PlatformError : public std::exception
{
public:
    // Where the failure came from, where the user must be told more than its text.
    enum class Kind {
        failure,
        // The capture service refused to show Korvel the screen: a permission is missing.
        screenCaptureRefused,
    };

    explicit PlatformError(QString description, Kind kind = Kind::failure)
        : m_description(std::move(description)), m_what(m_description.toUtf8()), m_kind(kind)
    {}

    QString description() const { return m_description; }
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
    Kind m_kind;
};

// Whether the failure is the capture service's refusal to capture the screen.
bool isScreenCaptureRefusal(std::exception_ptr error);

// The user-facing text of any failure Korvel may be handed.
QString errorDescription(std::exception_ptr error);

} // namespace Korvel
