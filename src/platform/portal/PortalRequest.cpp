/*
 * Turns the portal's asynchronous requests into blocking calls. A request makes a token, derives
 * the answer's object path from it, subscribes a watch object there and then sends the call. The
 * watch lives on the responder's own thread and passes the Response to the waiting caller through
 * a promise and its future. The caller waits in short slices, so that it also notices a refused
 * call, an interruption or the end of its time.
 */
#include "PortalRequest.h"

#include "PlatformError.h"
#include "PortalNames.h"
#include "WaitInterruption.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <atomic>
#include <future>

namespace Korvel {

namespace {

// The portal's calls themselves answer at once; only their Response waits for the user.
constexpr std::chrono::seconds callReplyLimit(30);

} // namespace

// Receives one Request's Response signal, on the responder's thread.
class RequestWatch : public QObject
{
    Q_OBJECT
public:
    std::promise<PortalResponse> answer;
public Q_SLOTS:
    void respond(uint code, const QVariantMap& results)
    {
        // A promise can be set only once and throws on a second try, so a repeated Response is
        // dropped here.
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
    // The thread must have ended before m_thread is destroyed, because Qt aborts the program when
    // a running QThread is destroyed.
    m_thread.quit();
    m_thread.wait();
}

PortalResponse PortalResponder::request(const QString& method, QVariantList arguments,
                                        QVariantMap options, std::chrono::seconds limit)
{
    const QString token = Portal::newToken();
    options.insert(QStringLiteral("handle_token"), token);
    const QString path = Portal::requestPath(token);
    auto* watch = new RequestWatch;
    std::future<PortalResponse> answer = watch->answer.get_future();
    // A queued slot runs on the thread its object lives on. Moved there, the watch can take the
    // answer while the caller's thread is blocked below.
    watch->moveToThread(&m_thread);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribed before the call: the answer may come before the call's own reply.
    const bool subscribed =
        bus.connect(Portal::service, path, Portal::requestInterface, QStringLiteral("Response"),
                    watch, SLOT(respond(uint, QVariantMap)));
    // Each way out below runs this once. The watch is deleted by its own thread's event loop,
    // since that thread may be inside respond() at this moment.
    auto forget = [&] {
        bus.disconnect(Portal::service, path, Portal::requestInterface, QStringLiteral("Response"),
                       watch, SLOT(respond(uint, QVariantMap)));
        watch->deleteLater();
    };
    if (!subscribed) {
        forget();
        throw PlatformError(QCoreApplication::translate("Korvel::PortalRequest",
                                                        "The desktop portal cannot be reached: %1")
                                .arg(bus.lastError().message()));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(Portal::service, Portal::path, m_interface, method);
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
    // A successful reply to the call does not end the loop, because it only says that the portal
    // took the request; the result comes with the Response.
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        if (platformWaitsInterrupted()) {
            forget();
            throw PlatformError(
                QCoreApplication::translate("Korvel::PortalRequest",
                                            "Korvel stopped waiting for the desktop portal's "
                                            "answer to %1: it was told to end.")
                    .arg(method));
        }
        if (onGuiThread)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // The slice bounds how late an interruption or a refusal is noticed: 20 ms on other
        // threads, and 5 ms on the GUI thread so that its events are handled more often.
        answered = answer.wait_for(std::chrono::milliseconds(onGuiThread ? 5 : 20)) ==
                   std::future_status::ready;
        // Looked at only while there is no answer, so a Response that has arrived wins over an
        // error of the call.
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
    // This does not block: the loop has already seen the future ready.
    return answer.get();
}

} // namespace Korvel

#include "PortalRequest.moc"
