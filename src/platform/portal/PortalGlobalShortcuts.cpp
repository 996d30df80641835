/*
 * Asks the desktop portal for global shortcuts over D-Bus and turns its Activated signals into
 * activated() for a capture kind. The work runs as a chain of answers: the constructor requests a
 * session, the answer stores its handle in m_session and calls bind(), and the answer to that
 * reaches bound(), which reports the keys the portal left out. Both steps go through request(),
 * which keeps one pending request in m_requestPath and m_answer, so the next may start only after
 * respond() has cleared the last. Errors end in sessionRefused() before there is a session and in
 * failed() after.
 */
#include "PortalGlobalShortcuts.h"

#include "CaptureKinds.h"
#include "PortalNames.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QKeySequence>
#include <algorithm>

namespace Korvel {

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of BindShortcuts' a(sa{sv}): an identifier and its properties.
struct PortalShortcut
{
    QString identifier;
    QVariantMap properties;
};

} // namespace

} // namespace Korvel

// Has to stand at global scope, hence the namespaces closed above and reopened below, and ahead of
// the code that puts the type into a QVariant.
Q_DECLARE_METATYPE(Korvel::PortalShortcut)

namespace Korvel {

namespace {

// QtDBus writes the type through this operator once it is registered. The order of the two fields
// makes the signature (sa{sv}), so it must match the reading operator below.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.identifier << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.identifier >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// The kind's key in the form of the XDG shortcuts' triggers ("CTRL+Print").
QString preferredTrigger(CaptureKind kind)
{
    // Control, Shift and Print give "CTRL+SHIFT+Print": the prefixes are added in a fixed order,
    // then the key's own name.
    const QKeyCombination key = captureKindInfo(kind).globalKey;
    QString trigger;
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
    if (modifiers.testFlag(Qt::ControlModifier))
        trigger += QStringLiteral("CTRL+");
    if (modifiers.testFlag(Qt::AltModifier))
        trigger += QStringLiteral("ALT+");
    if (modifiers.testFlag(Qt::ShiftModifier))
        trigger += QStringLiteral("SHIFT+");
    if (modifiers.testFlag(Qt::MetaModifier))
        trigger += QStringLiteral("LOGO+");
    // Only the bare key goes to QKeySequence; with its modifiers it would repeat them in Qt's own
    // spelling.
    return trigger + QKeySequence(key.key()).toString(QKeySequence::PortableText);
}

} // namespace

bool PortalGlobalShortcuts::offered()
{
    return Portal::interfaceVersion(interfaceName) >= 1;
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QObject* parent)
    : PortalGlobalShortcuts(keyedKinds(), parent)
{}

// Returns before the portal has answered; the outcome arrives later through the event loop.
PortalGlobalShortcuts::PortalGlobalShortcuts(std::vector<CaptureKind> kinds, QObject* parent)
    : GlobalShortcuts(std::move(kinds), parent)
{
    // Without both registrations QtDBus could not marshal the list that bind() sends.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    QDBusConnection::sessionBus().connect(
        Portal::service, Portal::path, interfaceName, QStringLiteral("Activated"), this,
        SLOT(shortcutActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), Portal::newToken()}},
            [this](uint code, const QVariantMap& results) {
                m_session = results.value(QStringLiteral("session_handle")).toString();
                // A success code without a handle counts as a refusal too, since bind() needs the
                // session's path.
                if (code != 0 || m_session.isEmpty())
                    sessionRefused();
                else
                    bind();
            });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    forgetRequest();
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(Portal::service, Portal::path, interfaceName, QStringLiteral("Activated"), this,
                   SLOT(shortcutActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    // Empty when no session was made, so there is nothing to close. The call blocks for at most
    // five seconds.
    if (!m_session.isEmpty())
        bus.call(QDBusMessage::createMethodCall(Portal::service, m_session,
                                                Portal::sessionInterface, QStringLiteral("Close")),
                 QDBus::Block, 5000);
}

void PortalGlobalShortcuts::request(const QString& method, QVariantList arguments,
                                    QVariantMap options, Answer answer)
{
    const QString token = Portal::newToken();
    options.insert(QStringLiteral("handle_token"), token);
    // The path follows from the token sent in the options, so it is known before the portal
    // replies.
    m_requestPath = Portal::requestPath(token);
    m_answer = std::move(answer);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribed before the call: the answer may come before the call's own reply.
    bus.connect(Portal::service, m_requestPath, Portal::requestInterface,
                QStringLiteral("Response"), this, SLOT(respond(uint, QVariantMap)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(Portal::service, Portal::path, interfaceName, method);
    // Both methods used here take their options as the last argument.
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                // A reply without an error only means the request was accepted; its result comes
                // with the Response signal.
                if (!watcher->isError())
                    return;
                // No session at all: the portal has no working GlobalShortcuts behind it.
                if (m_session.isEmpty())
                    sessionRefused();
                else
                    failed();
            });
}

void PortalGlobalShortcuts::forgetRequest()
{
    // An empty path means no subscription is held, so repeated calls do no harm, as when failed()
    // runs after respond().
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(Portal::service, m_requestPath,
                                             Portal::requestInterface, QStringLiteral("Response"),
                                             this, SLOT(respond(uint, QVariantMap)));
    m_requestPath.clear();
}

void PortalGlobalShortcuts::respond(uint code, const QVariantMap& results)
{
    forgetRequest();
    // The member is emptied before the call because the session's answer runs bind(), which stores
    // a new one; clearing it afterwards would lose the answer to BindShortcuts.
    if (const Answer answer = std::exchange(m_answer, nullptr))
        answer(code, results);
}

void PortalGlobalShortcuts::bind()
{
    QList<PortalShortcut> shortcuts;
    for (const CaptureKind kind : kinds())
        shortcuts.push_back(
            {identifier(kind),
             {{QStringLiteral("description"), kindText(captureKindInfo(kind).keyDescription)},
              {QStringLiteral("preferred_trigger"), preferredTrigger(kind)}}});
    // The handle is kept as a string but has to travel as a D-Bus object path.
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
             QString()},
            {}, [this](uint code, const QVariantMap& results) {
                if (code != 0)
                    failed();
                else
                    bound(results);
            });
}

void PortalGlobalShortcuts::bound(const QVariantMap& results)
{
    QList<PortalShortcut> shortcuts;
    // QtDBus leaves the nested array undecoded in the map, so it is read here with the operator
    // above.
    results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> shortcuts;
    QStringList missing;
    for (const CaptureKind kind : kinds())
        if (std::none_of(shortcuts.begin(), shortcuts.end(),
                         [&](const PortalShortcut& s) { return s.identifier == identifier(kind); }))
            missing << keyText(kind);
    // If three kinds were asked for and two came back, this holds the third's key text; it is
    // empty when all were bound.
    setUnavailable(missing);
}

void PortalGlobalShortcuts::failed()
{
    // A call the portal refused, or a dialog the user declined: none of the keys work.
    forgetRequest();
    m_answer = nullptr;
    QStringList keys;
    for (const CaptureKind kind : kinds())
        keys << keyText(kind);
    // A list that is already set stays as it is.
    if (unavailable().isEmpty())
        setUnavailable(keys);
}

void PortalGlobalShortcuts::sessionRefused()
{
    // GNOME 43's portal lists the interface, yet has no backend to make a session.
    forgetRequest();
    m_answer = nullptr;
    if (unavailable().isEmpty())
        setOfferedByNone();
}

void PortalGlobalShortcuts::shortcutActivated(const QDBusObjectPath& session, const QString& name,
                                              qulonglong, const QVariantMap&)
{
    // The subscription names no session, so signals for another one, or from before this one
    // exists, are dropped here.
    if (session.path() != m_session)
        return;
    const std::optional<CaptureKind> kind = kindIdentified(name);
    // An unknown identifier, or a kind this object was not created for, is ignored.
    if (kind && std::find(kinds().begin(), kinds().end(), *kind) != kinds().end())
        Q_EMIT activated(*kind);
}

} // namespace Korvel
