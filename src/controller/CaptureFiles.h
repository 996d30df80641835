// What captures are named, and the reservation of that name in the folder they go to.
#pragma once

#include "PlatformError.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>

namespace Korvel {

// "yyyy-MM-dd 'at' HH.mm.ss", the date and time part of every capture's name.
QString captureTimestamp(const QDateTime& time);

// prefix, a space, the timestamp of time, then " (n)" when n > 1, a full stop and the extension.
QString captureFileName(const QString& prefix, const QDateTime& time, const QString& extension,
                        int n = 1);

// Creates the capture's file, empty, under the first name of captureFileName's series, n = 1, 2, …,
// in folder that is free on disk (a link, even a dangling one, occupies its name) and that isTaken
// (when given) does not refuse; so a capture never replaces an earlier one, nor one another process
// makes at the same time. The file is made exclusively and never through a link; the capture then
// writes into it or is renamed onto it. Throws saveFolderError when the folder cannot take the
// file. Every capture's name comes from here. With nameOnly the file is not made (its maker creates
// it exclusively itself), but the folder is checked all the same.
enum class Reservation { file, nameOnly };
QUrl reserveCaptureFile(const QUrl& folder, const QString& prefix, const QDateTime& time,
                        const QString& extension,
                        const std::function<bool(const QString& path)>& isTaken = {},
                        Reservation reservation = Reservation::file);

// Throws saveFolderError when folder cannot take a new file, without leaving anything in it.
void checkSaveFolder(const QUrl& folder);

// "Korvel can't save to “Downloads” (~/Downloads): the folder is read-only.": the folder by its
// name and its place, then the cause of the OS's error number osError.
PlatformError saveFolderError(const QString& folder, int osError);

} // namespace Korvel
