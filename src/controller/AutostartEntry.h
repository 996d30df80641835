// Korvel's freedesktop autostart entry, which starts it at login: autostart/korvel.desktop in the
// user's configuration folder. Its presence is the whole setting.
#pragma once

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QString>

class QAction;
class QMenu;

namespace Korvel {

class AutostartEntry
{
    Q_DECLARE_TR_FUNCTIONS(Korvel::AutostartEntry)

public:
    // In $XDG_CONFIG_HOME/autostart, or ~/.config/autostart where that is unset or relative.
    static QString
    path(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    static bool isEnabled();
    // Writes the entry, which starts `command`, or removes it. Throws PlatformError with the
    // file system's reason; the entry is then as it was.
    static void setEnabled(bool enabled,
                           const QString& command = QCoreApplication::applicationFilePath());
    // The command as the entry's Exec line holds it: quoted, its reserved characters escaped.
    static QString execValue(const QString& command);

    // Adds the "Start at Login" check item, checked when the entry is there each time the menu
    // opens; a failure to change it is shown in a message box.
    static QAction* addMenuItem(QMenu& menu);
};

} // namespace Korvel
