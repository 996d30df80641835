// The desktop portal's requests: a call whose answer comes later, as the Response signal of a
// Request object.
#pragma once

#include <QString>
#include <QThread>
#include <QVariant>
#include <chrono>

namespace Korvel {

constexpr quint32 portalResponseCancelled = 1;

struct PortalResponse
{
    quint32 code = 2;
    QVariantMap results;
};

// The thread the Response signals are delivered on, so that callers on any thread, the GUI
// thread included, may block for an answer.
class PortalResponder
{
public:
    explicit PortalResponder(QString interface);
    ~PortalResponder();
    PortalResponder(const PortalResponder&) = delete;
    PortalResponder& operator=(const PortalResponder&) = delete;

    // Calls `method` of the interface with `arguments` followed by `options` (a handle token
    // added), and waits for its Response. Throws PlatformError when the call fails or no answer
    // comes in time. On the GUI thread, events other than user input are handled meanwhile.
    PortalResponse request(const QString& method, QVariantList arguments, QVariantMap options,
                           std::chrono::seconds limit);

private:
    QString m_interface;
    QThread m_thread;
};

} // namespace Korvel
