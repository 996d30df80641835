#include "PortalNames.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

namespace Korvel::Portal {

QString newToken()
{
    return QStringLiteral("korvel") + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

QString requestPath(const QString& token)
{
    const QString sender = QDBusConnection::sessionBus().baseService().mid(1).replace(
        QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

quint32 property(const QString& interface, const QString& name, QString* busError)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({interface, name});
    const QDBusReply<QDBusVariant> reply =
        QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.isValid())
        return reply.value().variant().toUInt();
    // A portal without the interface answers that it has no such property: it is there.
    if (busError && reply.error().type() != QDBusError::InvalidArgs &&
        reply.error().type() != QDBusError::UnknownProperty &&
        reply.error().type() != QDBusError::UnknownInterface)
        *busError =
            reply.error().message().isEmpty() ? reply.error().name() : reply.error().message();
    return 0;
}

quint32 interfaceVersion(const QString& interface)
{
    return property(interface, QStringLiteral("version"));
}

} // namespace Korvel::Portal
