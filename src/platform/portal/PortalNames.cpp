/*
 * Works out the object path on which a portal Request will answer, and reads the portal's numeric
 * properties with a blocking bus call. The path follows from a token and this process's bus name
 * alone, so a caller can subscribe to it before sending the request.
 */
#include "PortalNames.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

namespace Korvel::Portal {

QString newToken()
{
    // Id128 writes hex digits without braces or dashes, so the token can stand as one element of
    // an object path.
    return QStringLiteral("korvel") + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

QString requestPath(const QString& token)
{
    // A bus name such as :1.42 becomes 1_42: the colon is cut off, and dots, which an object path
    // may not hold, turn into underscores.
    const QString sender = QDBusConnection::sessionBus().baseService().mid(1).replace(
        QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

quint32 property(const QString& interface, const QString& name, QString* busError)
{
    QDBusInterface properties(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection::sessionBus());
    if (!properties.isValid()) {
        if (busError)
            *busError = properties.lastError().message();
        return 0;
    }
    properties.setTimeout(5000);
    const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), interface, name);
    return reply.isValid() ? reply.value().variant().toUInt() : 0;
}

quint32 interfaceVersion(const QString& interface)
{
    return property(interface, QStringLiteral("version"));
}

} // namespace Korvel::Portal
