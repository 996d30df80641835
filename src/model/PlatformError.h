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
    explicit PlatformError(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8())
    {}

    QString description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// The user-facing text of any failure Korvel may be handed.
QString errorDescription(std::exception_ptr error);

} // namespace Korvel
