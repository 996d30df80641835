/*
 * Shows files, opens URLs and starts programs through the desktop session.
 * activateFileViewerSelectingURLs() tries showItems(), a blocking D-Bus call, and falls back to
 * openURL() on a folder when that fails. The only state is the timeout, which bounds how long the
 * D-Bus call may block the caller.
 */
#include "DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace Korvel {

DesktopWorkspace::DesktopWorkspace(int showItemsTimeoutMs)
    : m_showItemsTimeoutMs(showItemsTimeoutMs)
{}

bool DesktopWorkspace::activateFileViewerSelectingURLs(const QList<QUrl>& urls)
{
    if (urls.isEmpty() || showItems(urls))
        return true;
    // Only the first URL's folder is opened: for /home/u/a.txt and /tmp/b.txt that is /home/u.
    const QUrl& first = urls.first();
    return first.isLocalFile() &&
           openURL(QUrl::fromLocalFile(QFileInfo(first.toLocalFile()).absolutePath()));
}

bool DesktopWorkspace::showItems(const QList<QUrl>& urls)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QStringList uris;
    // D-Bus carries the URLs as text, percent-encoded, so a space in a name travels as %20.
    for (const QUrl& url : urls)
        uris << QString::fromUtf8(url.toEncoded());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Waiting for the answer is what tells a missing file manager from a present one; D-Bus
    // activation may start one, hence the generous timeout.
    const QDBusMessage reply = bus.call(call, QDBus::Block, m_showItemsTimeoutMs);
    // A timeout or an unknown service comes back as an error message, so both count as failure.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool DesktopWorkspace::openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool DesktopWorkspace::launchApplication(const QString& program, const QStringList& arguments)
{
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        return false;
    // The program runs on independently of Korvel; true says that it started, not how it ended.
    return QProcess::startDetached(executable, arguments);
}

} // namespace Korvel
