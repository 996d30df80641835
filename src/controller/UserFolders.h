// The user's folders as the desktop defines them (XDG user directories).
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace Korvel {

// XDG_DOWNLOAD_DIR from user-dirs.dirs under XDG_CONFIG_HOME (or ~/.config), when the file
// defines one; "$HOME" in it is expanded. The folder need not exist.
std::optional<QString> configuredDownloadFolder(const QProcessEnvironment& environment);

// The configured Downloads folder; without one, ~/Downloads when that folder exists, and made
// when there is no user-dirs.dirs at all.
std::optional<QString> downloadFolder(const QProcessEnvironment& environment);

QString homeFolder(const QProcessEnvironment& environment);

// Where captures go at first: the download folder, else the home folder.
QString initialCaptureFolder(const QProcessEnvironment& environment);

// Like xdg-user-dirs, Korvel makes its initial folder when it is missing before a capture goes
// there; a folder the user chose is never made again behind their back.
void makeMissingInitialFolder(const QString& folder);

} // namespace Korvel
