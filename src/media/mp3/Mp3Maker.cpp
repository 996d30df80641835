#include "Mp3Maker.h"

#include "CaptureEngineError.h"
#include "PlatformError.h"
#include "ProcessRunner.h"
#include "SafeMove.h"
#include "UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Korvel {

namespace {

// The per-user temporary folder: the session's runtime folder (owned by the user, mode 0700) when
// there is one, so the recording is never readable by others, else the usual temporary folder.
QString userTemporaryFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

// lame runs at more than 30 times real time; a tenth of the recording's length, on top of a few
// seconds, leaves room for a slow machine and still ends an encoder that hangs.
std::chrono::milliseconds encoderTimeLimit(const QString& wav)
{
    constexpr qint64 bytesPerSecond = 48000 * 2 * 2;
    const qint64 recordedMs = QFileInfo(wav).size() * 1000 / bytesPerSecond;
    return std::chrono::milliseconds(5000 + recordedMs / 10);
}

// Whether a writer holds the file (every writer locks the file it makes for as long as it lives).
bool isInUse(const QString& path)
{
    const UniqueFd file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        return true; // not a file to take
    return ::flock(file.get(), LOCK_EX | LOCK_NB) != 0;
}

// Keeps the WAV beside where the MP3 would have been, else in Korvel's own folder; answers where
// it now is, its old place if it could move nowhere.
QString keep(const QString& wav, const QString& mp3)
{
    const QString beside = keepWAV(wav, mp3);
    if (beside != wav)
        return beside;
    const QString folder = Mp3Maker::keptRecordingsFolder();
    if (!QDir().mkpath(folder))
        return wav;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return keepWAV(wav, QDir(folder).filePath(QFileInfo(mp3).fileName()));
}

} // namespace

QString Mp3Maker::keptRecordingsFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(state).filePath(QStringLiteral("korvel"));
}

QUrl Mp3Maker::temporaryWAVFile()
{
    const QString name = QStringLiteral("Korvel-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".wav");
    return QUrl::fromLocalFile(QDir(userTemporaryFolder()).filePath(name));
}

QStringList Mp3Maker::interruptedRecordings()
{
    QStringList found;
    const QDir folder(userTemporaryFolder());
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("Korvel-*.wav")},
                                                      QDir::Files | QDir::Hidden, QDir::Time)) {
        // A shared temporary folder holds other users' files, and no link is followed.
        if (file.isSymLink() || file.ownerId() != ::getuid())
            continue;
        if (!isInUse(file.filePath()))
            found.push_back(file.filePath());
    }
    return found;
}

Mp3Maker::Outcome Mp3Maker::make(const QString& source, const QString& destination) const
{
    // lame writes by name: the file is made here first, exclusively and never through a link, so
    // that lame writes into a file of Korvel's own; a name taken meanwhile is left as it is.
    if (!UniqueFd(::open(QFile::encodeName(destination).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666))) {
        const QString cause = QString::fromLocal8Bit(std::strerror(errno));
        return {keep(source, destination), CaptureEngineError::mp3EncoderNotStartedDetail(cause)};
    }
    const std::optional<QString> failure = encode(source, destination);
    if (!failure) {
        QFile::remove(source);
        return {destination, std::nullopt};
    }
    // Whatever a failed encoder left is not the recording; the WAV is.
    QFile::remove(destination);
    return {keep(source, destination), failure};
}

std::optional<QString> Mp3Maker::encode(const QString& source, const QString& destination) const
{
    const QString encoder = QDir(m_encoderFolder).filePath(QStringLiteral("lame"));
    if (!QFileInfo::exists(encoder))
        return CaptureEngineError::mp3EncoderMissingDetail();
    const auto limit = encoderTimeLimit(source);
    std::optional<int> exitStatus;
    try {
        exitStatus = runToEnd(encoder,
                              {QStringLiteral("--silent"), QStringLiteral("-b"),
                               QStringLiteral("192"), source, destination},
                              limit);
    } catch (const PlatformError& error) {
        return CaptureEngineError::mp3EncoderNotStartedDetail(error.description());
    }
    if (!exitStatus)
        return CaptureEngineError::mp3EncoderTimedOutDetail(
            int(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    if (*exitStatus != 0)
        return CaptureEngineError::mp3EncoderFailedDetail(*exitStatus);
    if (QFileInfo(destination).size() == 0)
        return CaptureEngineError::mp3EncoderWroteNothingDetail();
    return std::nullopt;
}

} // namespace Korvel
