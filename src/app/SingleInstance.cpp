#include "SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTextStream>

namespace Korvel {

namespace {

constexpr int answerTimeoutMs = 5000;

QString service()
{
    return QString::fromLatin1(SingleInstance::serviceName);
}

QString path()
{
    return QString::fromLatin1(SingleInstance::objectPath);
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

bool SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    // The object is there before the name, so a caller that sees the name finds the object.
    bus.registerObject(path(), this, QDBusConnection::ExportScriptableSlots);
    if (bus.registerService(service()))
        return true;
    bus.unregisterObject(path());
    if (!bus.interface()->isServiceRegistered(service()))
        return true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service(), path(), service(), QStringLiteral("activate"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerTimeoutMs);
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    // Whatever holds the name is no Korvel that answers; leaving now would leave the user with
    // no Korvel at all.
    QTextStream(stderr) << QStringLiteral("Korvel: another process holds %1 but did not answer "
                                          "(%2); starting without single-instance support.\n")
                               .arg(service(), reply.errorMessage());
    return true;
}

void SingleInstance::activate()
{
    Q_EMIT activated();
}

} // namespace Korvel
