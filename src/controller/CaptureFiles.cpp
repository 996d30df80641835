/*
 * Picks free names for captures, reserves them on disk and writes finished snapshots. A name
 * passes from captureFileName through captureURL's counting loop, and reserveCaptureFile supplies
 * that loop with a test that creates the file itself, so testing a name and taking it are one
 * step. saveSnapshot encodes the image in memory first, then writes a temporary file in the same
 * folder and renames it over the reserved one. Failures of the OS travel as error numbers until
 * saveFolderError turns them into a message.
 */
#include "CaptureFiles.h"

#include "CaptureEngineError.h"
#include "JpegEncoder.h"
#include "PlatformError.h"
#include "PngEncoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvel {

namespace {

constexpr int jpegQuality = 92;

// A file descriptor that is closed when it goes.
class OwnedFile
{
public:
    explicit OwnedFile(int fd) : m_fd(fd) {}
    ~OwnedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// 0 on success, else the OS's error number.
int writeAll(int fd, const QByteArray& data)
{
    // write() may take fewer bytes than it is given: if it takes 4 of 10, the next turn starts at
    // offset 4 with 6 left.
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        written += n;
    }
    // A full disk may only show when the data reaches it.
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

// The mode a new file in the folder gets from the user's umask: that of the reserved file when
// there is one.
mode_t newFileMode(const QString& path)
{
    struct stat reserved = {};
    // lstat() looks at the name itself, so a link there gives the default 0644 and not its
    // target's mode. The mask strips the file type and keeps the permission bits.
    if (::lstat(encodedPath(path).constData(), &reserved) == 0 && S_ISREG(reserved.st_mode))
        return reserved.st_mode & 07777;
    return 0644;
}

void writeAtomically(const QUrl& url, const QByteArray& data)
{
    const QString path = url.toLocalFile();
    const QString folder = folderOf(path);
    // The temporary file lies in the target's folder because rename() cannot cross file systems.
    // mkostemp writes the real name over the X's in this array, which rename() and unlink() use
    // later.
    QByteArray temporary = encodedPath(QDir(folder).filePath(QStringLiteral(".Korvel-XXXXXX")));
    const OwnedFile file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.isOpen())
        throw saveFolderError(folder, errno);
    // mkostemp creates files with mode 0600; without this step the snapshot would be readable by
    // its owner alone.
    int error = ::fchmod(file.get(), newFileMode(path)) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(file.get(), data);
    // rename() replaces a link at the name itself and never writes through it.
    if (error == 0 && ::rename(temporary.constData(), encodedPath(path).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        throw saveFolderError(folder, error);
    }
}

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
    // With the home folder /home/me, /home/me/Pictures becomes ~/Pictures, while /home/media stays
    // as it is because of the added slash.
    if (home != QStringLiteral("/") && folder.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

QByteArray encodePDF(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one device pixel is one point.
    writer.setResolution(72);
    // ExactMatch keeps a size close to a standard paper format from being replaced by that format;
    // an 800 × 600 image gets a page of 800 by 600 points.
    writer.setPageSize(
        QPageSize(QSizeF(image.size()), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        throw CaptureEngineError::cannotEncode(CaptureEngineError::pdfEncoderUnavailableDetail());
    // Without this hint Qt stores the image as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(image.size())), image);
    // Ending the painter completes the document; until then the buffer holds only part of a PDF.
    painter.end();
    return data;
}

} // namespace

QString captureTimestamp(const QDateTime& time)
{
    return QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

QString captureFileName(const QString& prefix, const QDateTime& time, const QString& extension,
                        int n)
{
    QString name = prefix + QLatin1Char(' ') + captureTimestamp(time);
    if (n > 1)
        name += QStringLiteral(" (%1)").arg(n);
    return name + QLatin1Char('.') + extension;
}

QUrl captureURL(const QUrl& folder, const QString& prefix, const QDateTime& time,
                const QString& extension, const std::function<bool(const QString& path)>& isTaken)
{
    const QDir directory(folder.toLocalFile());
    // The count has no upper limit: the loop ends when isTaken answers false or throws.
    for (int n = 1;; ++n) {
        const QString path = directory.filePath(captureFileName(prefix, time, extension, n));
        if (!isTaken(path))
            return QUrl::fromLocalFile(path);
    }
}

QUrl reserveCaptureFile(const QUrl& folder, const QString& prefix, const QDateTime& time,
                        const QString& extension,
                        const std::function<bool(const QString& path)>& isTaken,
                        Reservation reservation)
{
    const QString folderPath = folder.toLocalFile();
    // No file is created below in this mode, so a folder that refuses files would go unnoticed
    // without this check.
    if (reservation == Reservation::nameOnly)
        checkSaveFolder(folder);
    // This test has an effect: with Reservation::file, answering false means that the empty file
    // now exists. It must be asked once for each name, as a second call would meet its own file
    // and answer true.
    return captureURL(folder, prefix, time, extension, [&](const QString& path) {
        if (isTaken(path))
            return true;
        if (reservation == Reservation::nameOnly) {
            struct stat entry = {};
            return ::lstat(encodedPath(path).constData(), &entry) == 0;
        }
        // O_EXCL refuses any name that exists, a link included, and so never follows one.
        const OwnedFile file(::open(encodedPath(path).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        // The descriptor is closed on return and the empty file stays. Its mode, 0666 less the
        // umask, is what newFileMode reads back later.
        if (file.isOpen())
            return false;
        // Only an occupied name moves on to the next number; another error would repeat for each
        // name and keep the loop running.
        if (errno != EEXIST)
            throw saveFolderError(folderPath, errno);
        return true;
    });
}

void checkSaveFolder(const QUrl& folder)
{
    const QString path = folder.toLocalFile();
    // An unnamed file is made and checked exactly as a capture's would be, and vanishes unseen.
    const OwnedFile probe(
        ::open(encodedPath(path).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (probe.isOpen())
        return;
    const int error = errno;
    // Some file systems cannot make unnamed files; there the folder's own answer has to do.
    if (error == EOPNOTSUPP || error == EISDIR) {
        // Making an entry in a folder takes both write and search permission on it.
        if (::access(encodedPath(path).constData(), W_OK | X_OK) != 0)
            throw saveFolderError(path, errno);
        return;
    }
    throw saveFolderError(path, error);
}

PlatformError saveFolderError(const QString& folder, int osError)
{
    // The root folder, or a path with a trailing slash, has no last component; the whole path is
    // shown then.
    const QString name = QFileInfo(folder).fileName();
    return PlatformError(
        QCoreApplication::translate("Korvel::CaptureFiles",
                                    "Korvel can't save to \u201c%1\u201d (%2): %3")
            .arg(name.isEmpty() ? folder : name, shownPlace(folder), causeText(osError)));
}

// The encoders run before writeAtomically is entered, so a failed encoding leaves the reserved
// file untouched.
void saveSnapshot(const QImage& image, const QUrl& url, SnapshotExportFormat format)
{
    switch (format) {
    case SnapshotExportFormat::png:
        writeAtomically(url, encodePNG(image));
        return;
    case SnapshotExportFormat::jpeg:
        writeAtomically(url, encodeJPEG(image, jpegQuality));
        return;
    case SnapshotExportFormat::pdf:
        // A null image has no size to make a page from; encodeJPEG makes the same test itself.
        if (image.isNull())
            throw CaptureEngineError::cannotEncode(
                CaptureEngineError::pdfEncoderUnavailableDetail());
        writeAtomically(url, encodePDF(image));
        return;
    }
}

} // namespace Korvel
