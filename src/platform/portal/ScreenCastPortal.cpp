#include "ScreenCastPortal.h"

#include "PlatformError.h"
#include "PortalNames.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QThread>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <optional>
#include <unistd.h>

namespace Korvel {

namespace {

using Portal::newToken;
const QString& portalService = Portal::service;
const QString& portalPath = Portal::path;
const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");

constexpr quint32 monitorSource = 1;
constexpr quint32 hiddenCursor = 1;
constexpr quint32 embeddedCursor = 2;
constexpr quint32 persistWhileRunning = 1;
constexpr quint32 responseCancelled = 1;

struct Response
{
    quint32 code = 2;
    QVariantMap results;
};

// Unanswered requests give up after this; the consent dialog may stay open much longer.
constexpr std::chrono::seconds quickAnswer(30);
constexpr std::chrono::minutes userAnswer(10);

QDBusMessage screenCastCall(const QString& method)
{
    return QDBusMessage::createMethodCall(portalService, portalPath, screenCastInterface, method);
}

} // namespace

// Receives one Request's Response signal, on the portal's thread.
class RequestWatch : public QObject
{
    Q_OBJECT
public:
    std::promise<Response> answer;
public Q_SLOTS:
    void respond(uint code, const QVariantMap& results)
    {
        if (!answered.exchange(true))
            answer.set_value({code, results});
    }

private:
    std::atomic<bool> answered{false};
};

// The thread the Response signals are delivered on, so that callers on any thread, the GUI
// thread included, may block for an answer.
class PortalResponder
{
public:
    PortalResponder()
    {
        m_thread.setObjectName(QStringLiteral("Korvel portal"));
        m_thread.start();
    }
    ~PortalResponder()
    {
        m_thread.quit();
        m_thread.wait();
    }

    // Calls `method` with `arguments` followed by `options` (a handle token added), and waits
    // for its Response. Throws PlatformError when the call fails or no answer comes in time.
    Response request(const QString& method, QVariantList arguments, QVariantMap options,
                     std::chrono::seconds limit)
    {
        const QString token = newToken();
        options.insert(QStringLiteral("handle_token"), token);
        const QString path = Portal::requestPath(token);
        auto* watch = new RequestWatch;
        std::future<Response> answer = watch->answer.get_future();
        watch->moveToThread(&m_thread);
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Subscribed before the call: the answer may come before the call's own reply.
        const bool subscribed =
            bus.connect(portalService, path, Portal::requestInterface, QStringLiteral("Response"),
                        watch, SLOT(respond(uint, QVariantMap)));
        auto forget = [&] {
            bus.disconnect(portalService, path, Portal::requestInterface,
                           QStringLiteral("Response"), watch, SLOT(respond(uint, QVariantMap)));
            watch->deleteLater();
        };
        if (!subscribed) {
            forget();
            throw PlatformError(
                QCoreApplication::translate("Korvel::ScreenCastPortal",
                                            "The desktop portal cannot be reached: %1")
                    .arg(bus.lastError().message()));
        }
        QDBusMessage call = screenCastCall(method);
        arguments.append(options);
        call.setArguments(arguments);
        // Signals to any thread pass through the GUI thread's event loop, so a caller there keeps
        // it turning (user input aside).
        const bool onGuiThread = QCoreApplication::instance() &&
                                 QThread::currentThread() == QCoreApplication::instance()->thread();
        QDBusPendingCall pending =
            bus.asyncCall(call, int(std::chrono::milliseconds(quickAnswer).count()));
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            if (onGuiThread)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            answered = answer.wait_for(std::chrono::milliseconds(onGuiThread ? 5 : 20)) ==
                       std::future_status::ready;
            if (!answered && pending.isFinished() && pending.isError()) {
                forget();
                throw PlatformError(
                    QCoreApplication::translate("Korvel::ScreenCastPortal",
                                                "The screen-cast portal refused %1: %2")
                        .arg(method, pending.error().message()));
            }
        }
        forget();
        if (!answered)
            throw PlatformError(
                QCoreApplication::translate("Korvel::ScreenCastPortal",
                                            "The screen-cast portal did not answer %1.")
                    .arg(method));
        return answer.get();
    }

private:
    QThread m_thread;
};

ScreenCastSession::ScreenCastSession(QString handle) : m_handle(std::move(handle)) {}

ScreenCastSession::~ScreenCastSession()
{
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(portalService, m_handle,
                                                                      Portal::sessionInterface,
                                                                      QStringLiteral("Close")),
                                       QDBus::Block, 5000);
    if (m_pipeWireFd >= 0)
        ::close(m_pipeWireFd);
}

ScreenCastPortal::ScreenCastPortal() : m_responder(std::make_unique<PortalResponder>())
{
    // A grant handed over by a test desktop stands for the user's answer of an earlier run.
    m_restoreToken = qEnvironmentVariable("KORVEL_TEST_SCREENCAST_RESTORE_TOKEN");
}

ScreenCastPortal::~ScreenCastPortal() = default;

bool ScreenCastPortal::offersMonitors() const
{
    QDBusInterface properties(portalService, portalPath,
                              QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection::sessionBus());
    if (!properties.isValid())
        return false;
    properties.setTimeout(5000);
    auto property = [&](const char* name) -> quint32 {
        const QDBusReply<QDBusVariant> reply =
            properties.call(QStringLiteral("Get"), screenCastInterface, QString::fromLatin1(name));
        return reply.isValid() ? reply.value().variant().toUInt() : 0;
    };
    return property("version") >= 4 && (property("AvailableSourceTypes") & monitorSource) != 0;
}

namespace {

struct StreamInfo
{
    quint32 nodeID = 0;
    QSize size;
};

std::optional<StreamInfo> firstStream(const QVariant& streams)
{
    const QDBusArgument argument = streams.value<QDBusArgument>();
    std::optional<StreamInfo> first;
    argument.beginArray();
    while (!argument.atEnd()) {
        StreamInfo info;
        QVariantMap properties;
        argument.beginStructure();
        argument >> info.nodeID >> properties;
        argument.endStructure();
        const QDBusArgument size = properties.value(QStringLiteral("size")).value<QDBusArgument>();
        if (size.currentType() == QDBusArgument::StructureType) {
            int width = 0;
            int height = 0;
            size.beginStructure();
            size >> width >> height;
            size.endStructure();
            info.size = QSize(width, height);
        }
        if (!first)
            first = info;
    }
    argument.endArray();
    return first;
}

void checkAnswer(const Response& response, const QString& step)
{
    if (response.code == responseCancelled)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::ScreenCastPortal",
            "Screen sharing was not allowed, so Korvel has no permission to record the screen."));
    if (response.code != 0)
        throw PlatformError(QCoreApplication::translate("Korvel::ScreenCastPortal",
                                                        "The screen-cast portal failed to %1.")
                                .arg(step));
}

} // namespace

std::unique_ptr<ScreenCastSession> ScreenCastPortal::openSession(bool withPointer)
{
    std::lock_guard lock(m_mutex);
    const Response created =
        m_responder->request(QStringLiteral("CreateSession"), {},
                             {{QStringLiteral("session_handle_token"), newToken()}}, quickAnswer);
    checkAnswer(created,
                QCoreApplication::translate("Korvel::ScreenCastPortal", "create a session"));
    const QString handle = created.results.value(QStringLiteral("session_handle")).toString();
    // Closing the session on every way out ends the portal's share indicator.
    auto session = std::make_unique<ScreenCastSession>(handle);

    QVariantMap selection{
        {QStringLiteral("types"), QVariant::fromValue(monitorSource)},
        {QStringLiteral("multiple"), false},
        {QStringLiteral("cursor_mode"),
         QVariant::fromValue(withPointer ? embeddedCursor : hiddenCursor)},
        {QStringLiteral("persist_mode"), QVariant::fromValue(persistWhileRunning)}};
    if (!m_restoreToken.isEmpty())
        selection.insert(QStringLiteral("restore_token"), m_restoreToken);
    checkAnswer(m_responder->request(QStringLiteral("SelectSources"),
                                     {QVariant::fromValue(QDBusObjectPath(handle))}, selection,
                                     quickAnswer),
                QCoreApplication::translate("Korvel::ScreenCastPortal", "select the monitor"));

    const Response started = m_responder->request(
        QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(handle)), QString()}, {},
        std::chrono::duration_cast<std::chrono::seconds>(userAnswer));
    // A token used once is spent, whatever the answer.
    m_restoreToken = started.results.value(QStringLiteral("restore_token")).toString();
    checkAnswer(started, QCoreApplication::translate("Korvel::ScreenCastPortal",
                                                     "start sharing the screen"));
    const std::optional<StreamInfo> stream =
        firstStream(started.results.value(QStringLiteral("streams")));
    if (!stream)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::ScreenCastPortal", "The screen-cast portal shared no monitor."));

    QDBusMessage open = screenCastCall(QStringLiteral("OpenPipeWireRemote"));
    open.setArguments({QVariant::fromValue(QDBusObjectPath(handle)), QVariantMap()});
    const QDBusReply<QDBusUnixFileDescriptor> remote =
        QDBusConnection::sessionBus().call(open, QDBus::Block, 30000);
    if (!remote.isValid())
        throw PlatformError(
            QCoreApplication::translate("Korvel::ScreenCastPortal",
                                        "The screen-cast portal opened no PipeWire remote: %1")
                .arg(remote.error().message()));
    session->m_pipeWireFd = fcntl(remote.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (session->m_pipeWireFd < 0)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::ScreenCastPortal", "The PipeWire remote cannot be kept open."));
    session->m_nodeID = stream->nodeID;
    session->m_size = stream->size;
    return session;
}

} // namespace Korvel

#include "ScreenCastPortal.moc"
