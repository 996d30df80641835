/*
 * Names capture files and finds or reserves a free name in the save folder. reserveCaptureFile()
 * tries the numbered names in turn, and depending on the reservation either creates an empty file
 * under the first free one or only looks it up. Folder problems leave as a PlatformError from
 * saveFolderError(), which words the system's error for the user; checkSaveFolder() finds them
 * without leaving a file behind.
 */
#include "CaptureFiles.h"

#include "PlatformError.h"
#include "UniqueFd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvel {

namespace {

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

// Ends the sentence that saveFolderError() begins, so each text closes with its own full stop.
QString causeText(int osError)
{
    switch (osError) {
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("Korvel::CaptureFiles", "the folder is read-only.");
    case EROFS:
        return QCoreApplication::translate("Korvel::CaptureFiles",
                                           "the folder is on a read-only disk.");
    case ENOENT:
        return QCoreApplication::translate("Korvel::CaptureFiles", "the folder doesn't exist.");
    case ENOTDIR:
        return QCoreApplication::translate("Korvel::CaptureFiles", "it isn't a folder.");
    default:
        return QString::fromLocal8Bit(std::strerror(osError)) + QLatin1Char('.');
    }
}

// The folder as the user knows it: under the home folder, with "~" for it.
QString shownPlace(const QString& folder)
{
    const QString home = QDir::homePath();
    if (folder == home)
        return QStringLiteral("~");
    // The added slash keeps /home/u2 from passing as a folder under /home/u, while
    // /home/u/Pictures becomes ~/Pictures. With / as the home folder, paths stay as they are.
    if (home != QStringLiteral("/") && folder.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

// The first name of captureFileName's series, n = 1, 2, …, in folder for which isTaken answers
// false.
QUrl captureURL(const QUrl& folder, const QString& prefix, const QDateTime& time,
                const QString& extension, const std::function<bool(const QString& path)>& isTaken)
{
    const QDir directory(folder.toLocalFile());
    // Ends only at a free name or when isTaken throws, so isTaken must not answer true for an
    // error that would come back with every number.
    for (int n = 1;; ++n) {
        const QString path = directory.filePath(captureFileName(prefix, time, extension, n));
        if (!isTaken(path))
            return QUrl::fromLocalFile(path);
    }
}

} // namespace

QString captureTimestamp(const QDateTime& time)
{
    // The C locale keeps names the same whatever the user's language, as in "2024-03-05 at
    // 14.07.09".
    return QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

QString captureFileName(const QString& prefix, const QDateTime& time, const QString& extension,
                        int n)
{
    QString name = prefix + QLatin1Char(' ') + captureTimestamp(time);
    // The first name carries no number; the second ends in " (2)" before the extension.
    if (n > 1)
        name += QStringLiteral(" (%1)").arg(n);
    return name + QLatin1Char('.') + extension;
}

QUrl reserveCaptureFile(const QUrl& folder, const QString& prefix, const QDateTime& time,
                        const QString& extension,
                        const std::function<bool(const QString& path)>& isTaken,
                        Reservation reservation)
{
    const QString folderPath = folder.toLocalFile();
    // Looking a name up doesn't show whether the folder can be written to, so that is checked
    // first; otherwise creating the file tells.
    if (reservation == Reservation::nameOnly)
        checkSaveFolder(folder);
    return captureURL(folder, prefix, time, extension, [&](const QString& path) {
        // The caller's check is optional and comes first, so a name it refuses is never created on
        // disk.
        if (isTaken && isTaken(path))
            return true;
        if (reservation == Reservation::nameOnly) {
            // lstat() looks at a link itself, so a dangling link also counts as taken. Nothing
            // holds the name found this way.
            struct stat entry = {};
            return ::lstat(encodedPath(path).constData(), &entry) == 0;
        }
        // O_EXCL refuses any name that exists, a link included, and so never follows one.
        const UniqueFd file(::open(encodedPath(path).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        // The empty file stays in the folder and holds the name for the caller.
        if (file)
            return false;
        // Only an existing name leads on to the next number. Other errors, such as a missing
        // folder, would repeat for each number and the search would never end.
        if (errno != EEXIST)
            throw saveFolderError(folderPath, errno);
        return true;
    });
}

void checkSaveFolder(const QUrl& folder)
{
    const QString path = folder.toLocalFile();
    // An unnamed file is made and checked exactly as a capture's would be, and vanishes unseen.
    const UniqueFd probe(
        ::open(encodedPath(path).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (probe)
        return;
    // Kept at once, because the access() call below sets errno anew.
    const int error = errno;
    // Some file systems cannot make unnamed files; there the folder's own answer has to do.
    if (error == EOPNOTSUPP || error == EISDIR) {
        // Creating a file in a folder takes both write and search permission on it.
        if (::access(encodedPath(path).constData(), W_OK | X_OK) != 0)
            throw saveFolderError(path, errno);
        return;
    }
    throw saveFolderError(path, error);
}

PlatformError saveFolderError(const QString& folder, int osError)
{
    // fileName() is empty for a path that ends in a slash, such as /, and the whole path is shown
    // instead.
    const QString name = QFileInfo(folder).fileName();
    // With EROFS, /home/u/Pictures as a folder under home gives the name “Pictures”, the place
    // ~/Pictures and the read-only disk text. All three go into one arg() call, so a %1 or %2
    // inside a folder's name is not replaced.
    return PlatformError(
        QCoreApplication::translate("Korvel::CaptureFiles",
                                    "Korvel can't save to \u201c%1\u201d (%2): %3")
            .arg(name.isEmpty() ? folder : name, shownPlace(folder), causeText(osError)));
}

} // namespace Korvel
