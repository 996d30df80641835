// The Workspace of a freedesktop.org desktop: the FileManager1 D-Bus interface on the session
// bus, QDesktopServices for URLs.
#pragma once

#include "Workspace.h"

namespace Korvel {

class DesktopWorkspace : public Workspace
{
public:
    // How long a file manager may take to answer ShowItems before the folder is opened instead.
    explicit DesktopWorkspace(int showItemsTimeoutMs = 3000);

    // Asks org.freedesktop.FileManager1 to show the items; when no file manager answers, opens
    // the folder holding the first item instead; false when neither happened.
    bool activateFileViewerSelectingURLs(const QList<QUrl>& urls) override;
    bool openURL(const QUrl& url) override;
    bool launchApplication(const QString& program, const QStringList& arguments) override;

private:
    bool showItems(const QList<QUrl>& urls);

    int m_showItemsTimeoutMs;
};

} // namespace Korvel
