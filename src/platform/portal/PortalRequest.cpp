#include "PortalRequest.h"

#include "PlatformError.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>
#include <atomic>
#include <future>

namespace Korvel {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

namespace {

// The portal's calls themselves answer at once; only their Response waits for the user.
constexpr std::chrono::seconds callReplyLimit(30);

QString senderPart()
{
    return QDBusConnection::sessionBus().baseService().mid(1).replace(QLatin1Char('.'),
                                                                      QLatin1Char('_'));
}

} // namespace

quint32 portalProperty(const QString& interface, const QString& name)
{
    QDBusInterface properties(portalService, portalPath,
                              QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection::sessionBus());
    if (!properties.isValid())
        return 0;
    properties.setTimeout(5000);
    const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), interface, name);
    return reply.isValid() ? reply.value().variant().toUInt() : 0;
}

QString newPortalToken()
{
    return QStringLiteral("korvel") + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// Receives one Request's Response signal, on the responder's thread.
class RequestWatch : public QObject
{
    Q_OBJECT
public:
    std::promise<PortalResponse> answer;
public Q_SLOTS:
    void respond(uint code, const QVariantMap& results)
    {
        if (!answered.exchange(true))
            answer.set_value({code, results});
    }

private:
    std::atomic<bool> answered{false};
};

PortalResponder::PortalResponder(QString interface) : m_interface(std::move(interface))
{
    m_thread.setObjectName(QStringLiteral("Korvel portal"));
    m_thread.start();
}

PortalResponder::~PortalResponder()
{
    m_thread.quit();
    m_thread.wait();
}

PortalResponse PortalResponder::request(const QString& method, QVariantList arguments,
                                        QVariantMap options, std::chrono::seconds limit)
{
    const QString token = newPortalToken();
    options.insert(QStringLiteral("handle_token"), token);
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderPart(), token);
    auto* watch = new RequestWatch;
    std::future<PortalResponse> answer = watch->answer.get_future();
    watch->moveToThread(&m_thread);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribed before the call: the answer may come before the call's own reply.
    const bool subscribed =
        bus.connect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), watch, SLOT(respond(uint, QVariantMap)));
    auto forget = [&] {
        bus.disconnect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), watch, SLOT(respond(uint, QVariantMap)));
        watch->deleteLater();
    };
    if (!subscribed) {
        forget();
        throw PlatformError(QCoreApplication::translate("Korvel::PortalRequest",
                                                        "The desktop portal cannot be reached: %1")
                                .arg(bus.lastError().message()));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, m_interface, method);
    arguments.append(options);
    call.setArguments(arguments);
    // Signals to any thread pass through the GUI thread's event loop, so a caller there keeps it
    // turning (user input aside).
    const bool onGuiThread = QCoreApplication::instance() &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
    QDBusPendingCall pending =
        bus.asyncCall(call, int(std::chrono::milliseconds(callReplyLimit).count()));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        if (onGuiThread)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        answered = answer.wait_for(std::chrono::milliseconds(onGuiThread ? 5 : 20)) ==
                   std::future_status::ready;
        if (!answered && pending.isFinished() && pending.isError()) {
            forget();
            throw PlatformError(QCoreApplication::translate("Korvel::PortalRequest",
                                                            "The desktop portal refused %1: %2")
                                    .arg(method, pending.error().message()));
        }
    }
    forget();
    if (!answered)
        throw PlatformError(QCoreApplication::translate("Korvel::PortalRequest",
                                                        "The desktop portal did not answer %1.")
                                .arg(method));
    return answer.get();
}

} // namespace Korvel

#include "PortalRequest.moc"
