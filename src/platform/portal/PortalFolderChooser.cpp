#include "PortalFolderChooser.h"

#include "PlatformError.h"
#include "PortalNames.h"
#include "PortalRequest.h"
#include "Session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QWindow>
#include <chrono>

namespace Korvel {

namespace {

const QString fileChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// The version that brought the `directory` option.
constexpr quint32 directoryVersion = 3;
// The user may take long to choose; an answer that never comes must not hold Korvel for ever.
constexpr std::chrono::hours userAnswer(1);

bool portalOnBus()
{
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(Portal::service))
        return true;
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(Portal::service);
}

// Where the portal puts its dialog: over Korvel's window, on X11 named by its id.
QString parentWindowHandle(const QWindow* parent)
{
    if (!parent || windowPlatform() != WindowPlatform::x11)
        return {};
    return QStringLiteral("x11:%1").arg(parent->winId(), 0, 16);
}

// The portal takes the starting folder as a NUL-terminated byte string.
QByteArray currentFolder(const QUrl& start)
{
    QByteArray folder = start.toLocalFile().toUtf8();
    folder.append('\0');
    return folder;
}

} // namespace

bool PortalFolderChooser::available()
{
    return portalOnBus() &&
           Portal::property(fileChooserInterface, QStringLiteral("version")) >= directoryVersion;
}

std::optional<QUrl> PortalFolderChooser::chooseFolder(const QString& title, const QUrl& start,
                                                      const QWindow* parent)
{
    PortalResponder responder(fileChooserInterface);
    QVariantMap options{{QStringLiteral("directory"), true},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), false}};
    if (start.isLocalFile())
        options.insert(QStringLiteral("current_folder"), currentFolder(start));
    const PortalResponse response =
        responder.request(QStringLiteral("OpenFile"), {parentWindowHandle(parent), title}, options,
                          std::chrono::duration_cast<std::chrono::seconds>(userAnswer));
    if (response.code == portalResponseCancelled)
        return std::nullopt;
    const QStringList uris = response.results.value(QStringLiteral("uris")).toStringList();
    const QUrl folder = uris.isEmpty() ? QUrl() : QUrl(uris.front());
    if (response.code != 0 || !folder.isLocalFile())
        throw PlatformError(QCoreApplication::translate(
            "Korvel::PortalFolderChooser",
            "The folder chooser of the desktop portal gave no folder."));
    return folder;
}

} // namespace Korvel
