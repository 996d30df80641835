// Where captures go and how snapshot files are written.
#pragma once

#include "CaptureModel.h"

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

// Writes the image to url: PNG (lossless), JPEG at quality 92, or a one-page PDF whose media box
// is the image's pixel size in points, the image drawn lossless over the page. The file appears
// whole or not at all. Throws CaptureEngineError cannotEncode ("Image encoder unavailable" or
// "PDF encoder unavailable") when encoding fails, PlatformError with the file system's text when
// writing fails.
void saveSnapshot(const QImage& image, const QUrl& url, SnapshotExportFormat format);

} // namespace Korvel
