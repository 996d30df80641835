/*
 * Delivers a notification in two asynchronous bus calls: notify() asks for the server's
 * capabilities, send() shapes the message to them, and shown() files the buttons under the id the
 * server returned. m_pending counts notifications between notify() and settled(), which is reached
 * from a failed first call or from shown(); waitForDelivery() runs an event loop until the count
 * drops to zero or time runs out. Later the server's signals arrive by id, and actionInvoked() or
 * notificationClosed() takes the entry out of m_open.
 */
#include "DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>

namespace {

// The image-data hint, "(iiibiiay)": raw rows of 8-bit RGB or RGBA.
struct NotificationImage
{
    QImage rows;
};

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& image)
{
    const QImage& rows = image.rows;
    // Anything but RGBA8888 is described as three channels of 8 bits, so the image must already
    // have been through thumbnail().
    const bool alpha = rows.format() == QImage::Format_RGBA8888;
    argument.beginStructure();
    // The row length is sent as well because QImage pads rows to a multiple of 4 bytes: 5 RGB
    // pixels need 15 bytes but occupy 16.
    argument << rows.width() << rows.height() << int(rows.bytesPerLine()) << alpha << 8
             << (alpha ? 4 : 3)
             << QByteArray(reinterpret_cast<const char*>(rows.constBits()),
                           qsizetype(rows.sizeInBytes()));
    argument.endStructure();
    return argument;
}

// Never received; QtDBus asks for both directions.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage&)
{
    return argument;
}

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// Notifications with buttons that were never closed are forgotten past this many.
constexpr std::size_t openLimit = 64;

QDBusMessage call(const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, service, method);
}

// The watcher belongs to owner, so that one still waiting goes with it, handler unheard.
template <typename Handler>
void whenAnswered(QObject* owner, const QDBusMessage& message, Handler handler)
{
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, handler = std::move(handler)] {
                         // Deleted later, not here, because the watcher is still emitting the
                         // signal that runs this handler.
                         watcher->deleteLater();
                         handler(watcher->reply());
                     });
}

} // namespace

namespace Korvel {

DesktopNotifications::DesktopNotifications(QString appIcon, QString desktopEntry, QObject* parent)
    : QObject(parent), m_appIcon(std::move(appIcon)), m_desktopEntry(std::move(desktopEntry))
{
    // Has to precede the first message carrying a NotificationImage, or QtDBus could not marshal
    // the hint.
    qDBusRegisterMetaType<NotificationImage>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
}

DesktopNotifications::~DesktopNotifications() = default;

QImage DesktopNotifications::thumbnail(const QImage& image)
{
    QImage scaled = image;
    // Only shrinks: 1920 x 1080 becomes 256 x 144, while a 100 x 50 picture keeps its size.
    if (image.width() > thumbnailSidePx || image.height() > thumbnailSidePx)
        scaled = image.scaled(thumbnailSidePx, thumbnailSidePx, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
    return scaled.convertToFormat(scaled.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                           : QImage::Format_RGB888);
}

void DesktopNotifications::notify(Notification notification)
{
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    ++m_pending;
    // The server's capabilities decide on buttons and markup; asked each time, as the server may
    // have been replaced since.
    whenAnswered(this, call(QStringLiteral("GetCapabilities")),
                 [this, notification = std::move(notification)](const QDBusMessage& reply) {
                     // An error: no notification server, so nothing to tell.
                     if (reply.type() != QDBusMessage::ReplyMessage) {
                         settled();
                         return;
                     }
                     send(notification, reply.arguments().value(0).toStringList());
                 });
}

void DesktopNotifications::send(const Notification& notification, const QStringList& capabilities)
{
    const bool buttons = capabilities.contains(QStringLiteral("actions"));
    QStringList actions;
    // The list alternates keys and labels, so two buttons become "0", first label, "1", second
    // label; actionInvoked() reads the key back as an index.
    if (buttons)
        for (qsizetype i = 0; i < notification.actions.size(); ++i)
            actions << QString::number(i) << notification.actions[i].label;
    QVariantMap hints{{QStringLiteral("desktop-entry"), m_desktopEntry}};
    if (!notification.image.isNull())
        hints.insert(QStringLiteral("image-data"),
                     QVariant::fromValue(NotificationImage{thumbnail(notification.image)}));
    // A server that reads markup would take a "&" or "<" in a file name or a message for it.
    const QString body = capabilities.contains(QStringLiteral("body-markup"))
                             ? notification.body.toHtmlEscaped()
                             : notification.body;
    QDBusMessage message = call(QStringLiteral("Notify"));
    // Id 0 replaces no earlier notification, and the final -1 leaves the expiry time to the
    // server.
    message << QStringLiteral("Korvel") << uint(0) << m_appIcon << notification.summary << body
            << actions << hints << -1;
    const QList<NotificationAction> offered =
        buttons ? notification.actions : QList<NotificationAction>();
    whenAnswered(this, message,
                 [this, offered](const QDBusMessage& reply) { shown(reply, offered); });
}

void DesktopNotifications::shown(const QDBusMessage& reply,
                                 const QList<NotificationAction>& actions)
{
    if (reply.type() == QDBusMessage::ReplyMessage && !actions.isEmpty()) {
        m_open[reply.arguments().value(0).toUInt()] = actions;
        // The map is ordered by id, so a 65th entry pushes out the lowest id, whose buttons then
        // do nothing.
        if (m_open.size() > openLimit)
            m_open.erase(m_open.begin());
    }
    settled();
}

void DesktopNotifications::settled()
{
    if (--m_pending == 0)
        Q_EMIT delivered();
}

void DesktopNotifications::waitForDelivery(int timeoutMs)
{
    if (m_pending == 0)
        return;
    // Replies are handled inside this nested loop, as are other events, so unrelated slots on this
    // thread can run before it returns. Both connections end with the loop.
    QEventLoop loop;
    connect(this, &DesktopNotifications::delivered, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void DesktopNotifications::actionInvoked(uint id, const QString& key)
{
    const auto open = m_open.find(id);
    bool known = false;
    const int index = key.toInt(&known);
    // Ignores an id that is not in m_open and a key that is no index into its buttons, such as
    // "default" or "2" when there are two.
    if (open == m_open.end() || !known || index < 0 || index >= open->second.size())
        return;
    // The button's work may show a window or notify again; this notification is done with.
    const std::function<void()> invoked = open->second[index].invoked;
    // The function is copied out first because erasing destroys the list holding it. Erasing
    // before the call means a repeated signal finds nothing, so a button works at most once.
    m_open.erase(open);
    if (invoked)
        invoked();
}

void DesktopNotifications::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Does nothing for an id without buttons or one whose action has already removed it.
    m_open.erase(id);
}

} // namespace Korvel
