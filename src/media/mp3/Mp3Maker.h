// MP3 recordings: the temporary WAV they are recorded into, its conversion by lame, and the WAVs
// that a crash left unconverted.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace Korvel {

class Mp3Maker
{
public:
    // lame is looked for in this folder.
    explicit Mp3Maker(QString encoderFolder) : m_encoderFolder(std::move(encoderFolder)) {}

    struct Outcome
    {
        QString path; // the MP3, or the WAV where it was kept
        std::optional<QString> failure;
    };
    // Converts source to destination, or keeps source as a WAV beside destination. Blocks.
    Outcome make(const QString& source, const QString& destination) const;

    // A new name for a recording's temporary WAV, in the user's own temporary folder.
    static QUrl temporaryWAVFile();
    // The temporary WAVs of recordings that ended before they were converted (Korvel crashed,
    // or the machine went down): the user's own, and written by no one now.
    static QStringList interruptedRecordings();
    // Where a recording that could be kept neither as MP3 nor beside it goes, so that it outlives
    // the session whose runtime folder it was made in: $XDG_STATE_HOME/korvel (~/.local/state).
    static QString keptRecordingsFolder();

private:
    // Why lame made no MP3 of source at destination, or nothing when it did.
    std::optional<QString> encode(const QString& source, const QString& destination) const;

    const QString m_encoderFolder;
};

} // namespace Korvel
