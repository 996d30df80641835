// The desktop portal's ScreenCast interface over D-Bus: sessions of one monitor, granted by the
// user in the portal's own dialog once per run, frames delivered through PipeWire.
#pragma once

#include <QSize>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace Korvel {

class PortalResponder;

// A started ScreenCast session; closing it (destruction) ends the share indicator.
class ScreenCastSession
{
public:
    explicit ScreenCastSession(QString handle);
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    // The PipeWire remote the portal opened for this session; the session keeps it open.
    int pipeWireFd() const { return m_pipeWireFd; }
    quint32 nodeID() const { return m_nodeID; }
    // As the portal reports it; may be empty.
    QSize size() const { return m_size; }
    // The portal had no grant to restore and put its dialog on the screen.
    bool askedTheUser() const { return m_askedTheUser; }

private:
    friend class ScreenCastPortal;

    QString m_handle;
    int m_pipeWireFd = -1;
    quint32 m_nodeID = 0;
    QSize m_size;
    bool m_askedTheUser = false;
};

// Callable from any thread; the portal's answers arrive on a thread of its own.
class ScreenCastPortal
{
public:
    ScreenCastPortal();
    ~ScreenCastPortal();

    // Why no monitor can be shared here: the portal does not answer, or offers no ScreenCast
    // (version 4 or later) of monitors; none when it does. Asks the user nothing.
    std::optional<QString> whyNoMonitors() const;

    // Opens a session of one monitor, the pointer drawn in or not. The first one of a run shows
    // the portal's dialog; later ones reuse its grant. Throws PlatformError, speaking of
    // permission when the user declined.
    std::unique_ptr<ScreenCastSession> openSession(bool withPointer);

private:
    std::unique_ptr<PortalResponder> m_responder;
    std::mutex m_mutex;
    // The grant of this run, kept in memory only: the user is asked again after a restart.
    QString m_restoreToken;
};

} // namespace Korvel
