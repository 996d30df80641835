// A home folder of the test's own whose user-dirs.dirs names its Downloads, as a new user's
// desktop has it; HOME points there for the rest of the process.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace Korvel::Test {

// The Downloads folder made in `home`; empty when it could not be made.
inline QString makeHomeWithDownloads(const QTemporaryDir& home)
{
    const QString downloads = home.filePath("Downloads");
    QFile dirs(home.filePath(".config/user-dirs.dirs"));
    if (!home.isValid() || !QDir().mkpath(downloads) || !QDir().mkpath(home.filePath(".config")) ||
        !dirs.open(QIODevice::WriteOnly) ||
        dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n") < 0)
        return {};
    dirs.close();
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    return downloads;
}

} // namespace Korvel::Test
