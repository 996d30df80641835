// Where captures go and how snapshot files are written.
#pragma once

#include "CaptureModel.h"
#include "PlatformError.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>

namespace Korvel {

// "yyyy-MM-dd 'at' HH.mm.ss", the date and time part of every capture's name.
QString captureTimestamp(const QDateTime& time);

// prefix, a space, the timestamp of time, then " (n)" when n > 1, a full stop and the extension.
QString captureFileName(const QString& prefix, const QDateTime& time, const QString& extension,
                        int n = 1);

// The first name of captureFileName's series, n = 1, 2, …, in folder for which isTaken answers
// false; so a capture never replaces an earlier one.
QUrl captureURL(const QUrl& folder, const QString& prefix, const QDateTime& time,
                const QString& extension, const std::function<bool(const QString& path)>& isTaken);

// Creates the capture's file, empty, under the first name of captureFileName's series in folder
// that is free on disk (a link, even a dangling one, occupies its name) and that isTaken does not
// refuse. The file is made exclusively and never through a link; the capture then writes into it
// or is renamed onto it. Throws saveFolderError when the folder cannot take the file.
// With nameOnly the file is not made (its maker creates it exclusively itself), but the folder is
// checked all the same.
enum class Reservation { file, nameOnly };
QUrl reserveCaptureFile(const QUrl& folder, const QString& prefix, const QDateTime& time,
                        const QString& extension,
                        const std::function<bool(const QString& path)>& isTaken,
                        Reservation reservation = Reservation::file);

// Throws saveFolderError when folder cannot take a new file, without leaving anything in it.
void checkSaveFolder(const QUrl& folder);

// "Korvel can't save to “Downloads” (~/Downloads): the folder is read-only.": the folder by its
// name and its place, then the cause of the OS's error number osError.
PlatformError saveFolderError(const QString& folder, int osError);

// Writes the image to url: PNG (lossless), JPEG at quality 92, or a one-page PDF whose media box
// is the image's pixel size in points, the image drawn lossless over the page. The file appears
// whole or not at all: it is written beside url and renamed onto it, replacing what is there (the
// reserved empty file; a link itself, never its target). Throws CaptureEngineError cannotEncode
// ("Image encoder unavailable" or "PDF encoder unavailable") when encoding fails, saveFolderError
// when writing fails.
void saveSnapshot(const QImage& image, const QUrl& url, SnapshotExportFormat format);

} // namespace Korvel
