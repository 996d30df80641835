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
    void activateFileViewerSelectingURLs(const QList<QUrl>& urls) override
    {
        revealed.append(urls);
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

    QList<QList<QUrl>> revealed;
    QList<QUrl> opened;
    QList<QStringList> launched;
};

} // namespace Korvel
