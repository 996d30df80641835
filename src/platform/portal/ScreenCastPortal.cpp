/*
 * Opens screen-cast sessions through the desktop portal and hands back what a PipeWire reader
 * needs: a descriptor, a node number and a size. openSession() goes through the portal's steps in
 * a fixed order: create the session, select a monitor, start, then open the PipeWire remote. Each
 * of the first three waits for its Response through the PortalResponder, and checkAnswer() turns a
 * bad code into a PlatformError. The restore token that one start returns is used by the next
 * session, and a mutex keeps two openings from using the same one.
 */
#include "ScreenCastPortal.h"

#include "PlatformError.h"
#include "PortalNames.h"
#include "PortalRequest.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace Korvel {

namespace {

const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");

constexpr quint32 monitorSource = 1;
constexpr quint32 hiddenCursor = 1;
constexpr quint32 embeddedCursor = 2;
constexpr quint32 persistWhileRunning = 1;

// Unanswered requests give up after this; the consent dialog may stay open much longer.
constexpr std::chrono::seconds quickAnswer(30);
constexpr std::chrono::minutes userAnswer(10);

QDBusMessage screenCastCall(const QString& method)
{
    return QDBusMessage::createMethodCall(Portal::service, Portal::path, screenCastInterface,
                                          method);
}

} // namespace

ScreenCastSession::ScreenCastSession(QString handle) : m_handle(std::move(handle)) {}

ScreenCastSession::~ScreenCastSession()
{
    // Sent, not awaited: a snapshot is done once its frame is in, and the portal also closes
    // the session of a client that leaves the bus.
    QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
        Portal::service, m_handle, Portal::sessionInterface, QStringLiteral("Close")));
    // The descriptor is still -1 when openSession() failed before it was duplicated, and then
    // there is nothing to close.
    if (m_pipeWireFd >= 0)
        ::close(m_pipeWireFd);
}

ScreenCastPortal::ScreenCastPortal()
    : m_responder(std::make_unique<PortalResponder>(screenCastInterface))
{
    // A grant handed over by a test desktop stands for the user's answer of an earlier run.
    m_restoreToken = qEnvironmentVariable("KORVEL_TEST_SCREENCAST_RESTORE_TOKEN");
}

ScreenCastPortal::~ScreenCastPortal() = default;

std::optional<QString> ScreenCastPortal::whyNoMonitors() const
{
    // A portal that is gone or missing is no refusal of the user's: it is said in the bus's words.
    QString busError;
    // property() returns 0 both for a silent portal and for a missing interface; only busError
    // tells the two apart, so it is looked at before the version.
    const quint32 version =
        Portal::property(screenCastInterface, QStringLiteral("version"), &busError);
    if (!busError.isEmpty())
        return QCoreApplication::translate("Korvel::ScreenCastPortal",
                                           "Korvel cannot capture the screen: the desktop portal "
                                           "does not answer (%1).")
            .arg(busError);
    // The source types are asked for only when the version suffices. They are a bit mask: 3 & 1 is
    // 1, so monitors are offered, while 2 & 1 is 0 and they are not. A property that cannot be
    // read counts as 0 and so as no monitors.
    if (version < 4 ||
        (Portal::property(screenCastInterface, QStringLiteral("AvailableSourceTypes")) &
         monitorSource) == 0)
        return QCoreApplication::translate("Korvel::ScreenCastPortal",
                                           "Korvel cannot capture the screen: this desktop's "
                                           "portal offers no screen sharing of monitors.");
    return std::nullopt;
}

namespace {

struct StreamInfo
{
    quint32 nodeID = 0;
    QSize size;
};

// Unpacks the D-Bus array of structures, each a node number followed by a property map, and keeps
// the first; an empty array gives none. The fields must be read in the order in which they were
// sent.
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
        // The size is optional. Without a structure there, info.size stays an empty QSize and the
        // stream is still accepted.
        if (size.currentType() == QDBusArgument::StructureType) {
            int width = 0;
            int height = 0;
            size.beginStructure();
            size >> width >> height;
            size.endStructure();
            info.size = QSize(width, height);
        }
        // Later streams are read but not kept, so that the reader stands at the end of the array
        // when endArray() is called.
        if (!first)
            first = info;
    }
    argument.endArray();
    return first;
}

// Returns only for code 0. Code 1, the user's cancellation, throws with the kind
// screenCaptureRefused, so callers can tell it from a failure; other codes throw a plain error
// that names the step.
void checkAnswer(const PortalResponse& response, const QString& step)
{
    // The user's No in the portal's dialog is the refusal that Korvel's permission alert answers.
    if (response.code == portalResponseCancelled)
        throw PlatformError(QCoreApplication::translate("Korvel::ScreenCastPortal",
                                                        "Screen sharing was not allowed, so Korvel "
                                                        "has no permission to record the screen."),
                            PlatformError::Kind::screenCaptureRefused);
    if (response.code != 0)
        throw PlatformError(QCoreApplication::translate("Korvel::ScreenCastPortal",
                                                        "The screen-cast portal failed to %1.")
                                .arg(step));
}

} // namespace

std::unique_ptr<ScreenCastSession> ScreenCastPortal::openSession(bool withPointer)
{
    // Held through the whole exchange, the user's dialog included, because the token is read near
    // the start and replaced near the end. A second caller waits, perhaps for minutes, and then
    // finds the token the first one left.
    std::lock_guard lock(m_mutex);
    // Two tokens are in play: this one names the session, while request() adds its own
    // handle_token for the Request that answers.
    const PortalResponse created = m_responder->request(
        QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), Portal::newToken()}}, quickAnswer);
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
    // Noted now, because the token that decides it is replaced after Start.
    session->m_askedTheUser = m_restoreToken.isEmpty();
    if (!m_restoreToken.isEmpty())
        selection.insert(QStringLiteral("restore_token"), m_restoreToken);
    checkAnswer(m_responder->request(QStringLiteral("SelectSources"),
                                     {QVariant::fromValue(QDBusObjectPath(handle))}, selection,
                                     quickAnswer),
                QCoreApplication::translate("Korvel::ScreenCastPortal", "select the monitor"));

    // This is the step that may show the dialog, hence the limit of ten minutes, passed on as 600
    // seconds, where the other steps get 30.
    const PortalResponse started = m_responder->request(
        QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(handle)), QString()}, {},
        std::chrono::duration_cast<std::chrono::seconds>(userAnswer));
    // A token used once is spent, whatever the answer.
    m_restoreToken = started.results.value(QStringLiteral("restore_token")).toString();
    // Checked only after the token was replaced, so that a failed start does not leave a spent one
    // behind. An answer without a token leaves it empty, and the next session is then opened
    // without one.
    checkAnswer(started, QCoreApplication::translate("Korvel::ScreenCastPortal",
                                                     "start sharing the screen"));
    const std::optional<StreamInfo> stream =
        firstStream(started.results.value(QStringLiteral("streams")));
    if (!stream)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::ScreenCastPortal", "The screen-cast portal shared no monitor."));

    QDBusMessage open = screenCastCall(QStringLiteral("OpenPipeWireRemote"));
    open.setArguments({QVariant::fromValue(QDBusObjectPath(handle)), QVariantMap()});
    // This method returns the descriptor in its own reply and not through a Request, so it is
    // called directly and does not go through the responder.
    const QDBusReply<QDBusUnixFileDescriptor> remote =
        QDBusConnection::sessionBus().call(open, QDBus::Block, 30000);
    if (!remote.isValid())
        throw PlatformError(
            QCoreApplication::translate("Korvel::ScreenCastPortal",
                                        "The screen-cast portal opened no PipeWire remote: %1")
                .arg(remote.error().message()));
    // The reply object closes its descriptor when it is destroyed, so the session keeps a
    // duplicate of its own. The close-on-exec flag keeps that duplicate from leaking into programs
    // started later.
    session->m_pipeWireFd = fcntl(remote.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (session->m_pipeWireFd < 0)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::ScreenCastPortal", "The PipeWire remote cannot be kept open."));
    session->m_nodeID = stream->nodeID;
    session->m_size = stream->size;
    return session;
}

} // namespace Korvel
