#include "ImageFile.h"

#include "ImageEncoderError.h"
#include "JpegEncoder.h"
#include "PdfEncoder.h"
#include "PngEncoder.h"
#include "UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvel {

namespace {

// 0 on success, else the OS's error number.
int writeAll(int fd, const QByteArray& data)
{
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
mode_t newFileMode(const QByteArray& path)
{
    struct stat reserved = {};
    if (::lstat(path.constData(), &reserved) == 0 && S_ISREG(reserved.st_mode))
        return reserved.st_mode & 07777;
    return 0644;
}

} // namespace

QByteArray encodeImage(const QImage& image, SnapshotExportFormat format)
{
    switch (format) {
    case SnapshotExportFormat::png:
        return encodePNG(image);
    case SnapshotExportFormat::jpeg:
        return encodeJPEG(image, jpegQuality);
    case SnapshotExportFormat::pdf:
        break;
    }
    return encodePDF(image);
}

void writeImageFile(const QImage& image, const QString& path, SnapshotExportFormat format)
{
    const QByteArray data = encodeImage(image, format);
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral(".Korvel-XXXXXX")));
    const UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file)
        throw ImageEncoderError::writing(format, folder, errno);
    int error = ::fchmod(file.get(), newFileMode(target)) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(file.get(), data);
    // rename() replaces a link at the name itself and never writes through it.
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        throw ImageEncoderError::writing(format, folder, error);
    }
}

} // namespace Korvel
