/*
 * Turns the words of a request into checked values, and throws CaptureEngineError::refused with
 * the user's message at the first thing wrong. Formats and the area's size are judged from the
 * text alone, the folder against the file system. screenHolding() stands apart, as it needs the
 * screens' frames from its caller.
 */
#include "CaptureRequest.h"

#include "CaptureEngineError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace Korvel {

namespace {

// Compares with both the format's raw value and its file extension, ignoring case, so "jpeg" and
// "JPG" are both found. The names in the refusal come from the same allCases, so a new format is
// accepted and listed together.
template <typename Format> Format formatNamed(const QString& name, const QString& kind)
{
    for (const Format format : allCases<Format>()) {
        if (name.compare(rawValue(format), Qt::CaseInsensitive) == 0 ||
            name.compare(fileExtension(format), Qt::CaseInsensitive) == 0)
            return format;
    }
    QStringList known;
    for (const Format format : allCases<Format>())
        known << rawValue(format).toLower();
    throw CaptureEngineError::refused(
        QCoreApplication::translate("Korvel::CaptureRequest", "Unknown %1 format \"%2\"; use %3.")
            .arg(kind, name, known.join(QStringLiteral(", "))));
}

} // namespace

SnapshotExportFormat snapshotFormatNamed(const QString& name)
{
    return formatNamed<SnapshotExportFormat>(name, QStringLiteral("snapshot"));
}

AudioExportFormat audioFormatNamed(const QString& name)
{
    return formatNamed<AudioExportFormat>(name, QStringLiteral("audio"));
}

QString checkedFolder(const QString& folder)
{
    // An empty name would otherwise resolve to the current directory.
    if (folder.isEmpty())
        throw CaptureEngineError::refused(
            QCoreApplication::translate("Korvel::CaptureRequest", "The folder is empty."));
    const QFileInfo info(QDir::current().absoluteFilePath(folder));
    // From /srv/media, "../shots/./new" becomes /srv/shots/new. Only the text is tidied; symbolic
    // links in it are not resolved.
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    // Each capture's path is printed on one line, which a script reads as the whole path.
    if (path.contains(QLatin1Char('\n')))
        throw CaptureEngineError::refused(
            QCoreApplication::translate(
                "Korvel::CaptureRequest",
                "The folder \"%1\" has a line break in its name; Korvel prints each capture's "
                "path on one line, so it saves into no such folder.")
                .arg(QString(path).replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
    struct stat status = {};
    // stat is called for its errno, which tells a missing folder from other failures; QFileInfo
    // answers only yes or no.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // Copied at once, as the calls that build the message may change errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw CaptureEngineError::refused(
                QCoreApplication::translate("Korvel::CaptureRequest",
                                            "The folder %1 does not exist.")
                    .arg(path));
        // A name over 255 bytes, say: "File name too long", not "does not exist".
        throw CaptureEngineError::refused(
            QCoreApplication::translate("Korvel::CaptureRequest",
                                        "Korvel can't use the folder %1: %2.")
                .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    if (!info.isDir())
        throw CaptureEngineError::refused(
            QCoreApplication::translate("Korvel::CaptureRequest", "%1 is not a folder.").arg(path));
    // Tells how things stand now; a later write can still fail.
    if (!info.isWritable())
        throw CaptureEngineError::refused(
            QCoreApplication::translate("Korvel::CaptureRequest",
                                        "Korvel may not write into the folder %1.")
                .arg(path));
    return path;
}

QRect areaNamed(const QString& text)
{
    // Five digits at most keep each number within 99999, so toInt() cannot overflow. The offsets
    // must carry a sign, which also separates them from what stands before.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,5})x(\\d{1,5})([+-]\\d{1,5})([+-]\\d{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        throw CaptureEngineError::refused(
            QCoreApplication::translate("Korvel::CaptureRequest",
                                        "The area \"%1\" is not of the form WIDTHxHEIGHT+X+Y.")
                .arg(text));
    // The text has the size first, QRect the position: "800x600-1920+0" becomes QRect(-1920, 0,
    // 800, 600).
    const QRect area(match.captured(3).toInt(), match.captured(4).toInt(),
                     match.captured(1).toInt(), match.captured(2).toInt());
    const int side = minimumAreaSidePx;
    if (area.width() < side || area.height() < side)
        throw CaptureEngineError::refused(
            QCoreApplication::translate("Korvel::CaptureRequest",
                                        "The area %1 is smaller than %2 × %2.")
                .arg(text)
                .arg(side));
    return area;
}

qsizetype screenHolding(const QRect& area, const QList<QRect>& screens)
{
    // The edges count as inside: on a 1920x1080 screen at the origin, 800x600+1120+480 ends at
    // pixel 1919,1079 and fits, but not one pixel further right. An area across two screens is
    // refused, as is any area when the list is empty.
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i].contains(area))
            return i;
    }
    // arg() writes a minus itself, so only the plus is added to get back the form the user typed,
    // as in 800x600-1920+0.
    throw CaptureEngineError::refused(
        QCoreApplication::translate("Korvel::CaptureRequest",
                                    "The area %1x%2%3%4%5%6 does not lie within one screen.")
            .arg(area.width())
            .arg(area.height())
            .arg(area.x() < 0 ? QString() : QStringLiteral("+"))
            .arg(area.x())
            .arg(area.y() < 0 ? QString() : QStringLiteral("+"))
            .arg(area.y()));
}

} // namespace Korvel
