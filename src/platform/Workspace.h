// The desktop's file manager and URL handlers: showing files selected, opening URLs, starting a
// desktop program. Main thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Korvel {

class Workspace
{
public:
    virtual ~Workspace() = default;
    // Shows the files selected in a file-manager window; false when nothing on the desktop could
    // show them.
    virtual bool activateFileViewerSelectingURLs(const QList<QUrl>& urls) = 0;
    // False when nothing on the desktop handles the URL.
    virtual bool openURL(const QUrl& url) = 0;
    // Starts the program with exactly these arguments, no shell, detached; false when it cannot.
    virtual bool launchApplication(const QString& program, const QStringList& arguments) = 0;
};

} // namespace Korvel
