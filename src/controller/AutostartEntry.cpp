/*
 * Turns starting at login on and off by writing or removing a desktop entry, and offers that as a
 * check item in a menu. No state is kept here: isEnabled() looks for the file each time, and the
 * menu item copies that answer when it is made, when the menu opens and after a click.
 * setEnabled() reports failure by throwing, which the menu item turns into a message box.
 */
#include "AutostartEntry.h"

#include "PlatformError.h"
#include "UserFolders.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>

namespace Korvel {

QString AutostartEntry::path(const QProcessEnvironment& environment)
{
    QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = homeFolder(environment) + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/korvel.desktop");
}

bool AutostartEntry::isEnabled()
{
    return QFileInfo::exists(path());
}

// Takes a bare program path, not a command with arguments, since the quotes make it one word. For
// /opt/a$b the first pass gives "/opt/a\$b" and the second "/opt/a\\$b"; a single backslash in the
// path ends up as four.
QString AutostartEntry::execValue(const QString& command)
{
    // Inside the quotes `"`, `` ` ``, `$` and `\` are escaped; then the value's own escaping
    // doubles every backslash once more.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : command) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
}

void AutostartEntry::setEnabled(bool enabled, const QString& command)
{
    const QString file = path();
    if (!enabled) {
        QFile entry(file);
        // Removing an entry that isn't there counts as success.
        if (entry.exists() && !entry.remove())
            throw PlatformError(tr("Cannot remove %1: %2")
                                    .arg(QDir::toNativeSeparators(file), entry.errorString()));
        return;
    }
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw PlatformError(tr("Cannot make the folder %1.").arg(QDir::toNativeSeparators(folder)));
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure before
    // that leaves an existing entry untouched.
    QSaveFile entry(file);
    const QByteArray text = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Korvel\n"
                                           "Comment=Start Korvel in the tray at login\n"
                                           "Exec=%1\n"
                                           "Icon=org.korvel.Korvel\n"
                                           "Terminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n")
                                .arg(execValue(command))
                                .toUtf8();
    // The order matters: a short or failed write stops before commit().
    if (!entry.open(QIODevice::WriteOnly) || entry.write(text) != text.size() || !entry.commit())
        throw PlatformError(
            tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(file), entry.errorString()));
}

QAction* AutostartEntry::addMenuItem(QMenu& menu)
{
    QAction* item = menu.addAction(tr("Start at Login"));
    item->setCheckable(true);
    item->setChecked(isEnabled());
    QObject::connect(&menu, &QMenu::aboutToShow, item, [item] { item->setChecked(isEnabled()); });
    // triggered comes from the user's click and not from setChecked(), so refreshing the check
    // mark never writes the entry.
    QObject::connect(item, &QAction::triggered, item, [item](bool checked) {
        try {
            setEnabled(checked);
        } catch (const PlatformError& error) {
            QMessageBox::warning(nullptr, tr("Start at Login"), error.description());
        }
        // Qt has already flipped the check mark by now; after a failure this puts it back to what
        // is on disk.
        item->setChecked(isEnabled());
    });
    return item;
}

} // namespace Korvel
