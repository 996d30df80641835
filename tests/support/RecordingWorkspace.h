// A workspace that records what it is asked to show, open or launch.
#pragma once

#include "Workspace.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace Korvel {

class RecordingWorkspace : public Workspace
{
public:
    bool activateFileViewerSelectingURLs(const QList<QUrl>& urls) override
    {
        revealed.append(urls);
        return shows;
    }
    bool openURL(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    bool launchApplication(const QString& program, const QStringList& arguments) override
    {
        launched.append(QStringList{program} + arguments);
        return true;
    }

    bool shows = true; // false: as a desktop with neither a file manager nor a folder opener
    QList<QList<QUrl>> revealed;
    QList<QUrl> opened;
    QList<QStringList> launched;
};

} // namespace Korvel
