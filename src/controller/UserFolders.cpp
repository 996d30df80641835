/*
 * Finds the folder captures are first saved in. initialCaptureFolder asks downloadFolder, which
 * takes the entry in user-dirs.dirs, then a Downloads folder under home that exists or can be
 * made, and falls back to home itself. HOME and XDG_CONFIG_HOME come from the environment passed
 * in, not from the process; only an empty HOME falls back to Qt's answer.
 */
#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Korvel {

namespace {

QString userDirsFile(const QProcessEnvironment& environment)
{
    QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = homeFolder(environment) + QStringLiteral("/.config");
    return config + QStringLiteral("/user-dirs.dirs");
}

} // namespace

QString homeFolder(const QProcessEnvironment& environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QDir::homePath() : home;
}

std::optional<QString> downloadFolder(const QProcessEnvironment& environment)
{
    // A configured folder is returned even when it does not exist yet; makeMissingInitialFolder
    // can create it later.
    if (std::optional<QString> configured = configuredDownloadFolder(environment))
        return configured;
    const QString usual = homeFolder(environment) + QStringLiteral("/Downloads");
    if (QFileInfo(usual).isDir())
        return usual;
    // Without user-dirs.dirs the XDG default holds, ~/Downloads: made, as xdg-user-dirs would.
    if (!QFileInfo::exists(userDirsFile(environment)) && QDir().mkdir(usual))
        return usual;
    return std::nullopt;
}

std::optional<QString> configuredDownloadFolder(const QProcessEnvironment& environment)
{
    QFile file(userDirsFile(environment));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;

    // The value ends at the first quote without a backslash before it, so "$HOME/a\"b" is captured
    // whole. A line that starts with # does not match.
    static const QRegularExpression entry(
        QStringLiteral(R"re(^\s*XDG_DOWNLOAD_DIR\s*=\s*"((?:[^"\\]|\\.)*)"\s*$)re"));
    std::optional<QString> found;
    while (!file.atEnd()) {
        // xdg-user-dirs writes paths in the locale's 8-bit encoding, as file names are.
        const QString line = QFile::decodeName(file.readLine()).trimmed();
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch())
            continue;
        QString path = match.captured(1);
        // Turns each escaped character back into itself: a\"b becomes a"b.
        path.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
        if (path.startsWith(QStringLiteral("$HOME")))
            path = homeFolder(environment) + path.mid(5);
        // xdg-user-dirs accepts only absolute paths and $HOME-relative ones; the last entry wins.
        if (QDir::isAbsolutePath(path))
            found = QDir::cleanPath(path);
    }
    return found;
}

QString initialCaptureFolder(const QProcessEnvironment& environment)
{
    return downloadFolder(environment).value_or(homeFolder(environment));
}

void makeMissingInitialFolder(const QString& folder)
{
    // mkpath makes missing parents too, as a configured folder several levels deep may need. A
    // failure is not reported here.
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
}

} // namespace Korvel
