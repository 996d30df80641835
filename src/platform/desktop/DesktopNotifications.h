// The Notifications of a freedesktop.org desktop: org.freedesktop.Notifications on the session
// bus, its ActionInvoked signal acted on for as long as this object lives.
#pragma once

#include "Notifications.h"

#include <QObject>
#include <QStringList>
#include <map>

class QDBusMessage;

namespace Korvel {

class DesktopNotifications : public QObject, public Notifications
{
    Q_OBJECT

public:
    // The picture's longest side, in pixels, at most.
    static constexpr int thumbnailSidePx = 256;

    // appIcon: an icon-theme name; desktopEntry: the desktop file's name without ".desktop".
    DesktopNotifications(QString appIcon, QString desktopEntry, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // The picture as the image-data hint carries it: within thumbnailSidePx, 8-bit RGB or RGBA.
    static QImage thumbnail(const QImage& image);

    void notify(Notification notification) override;
    void waitForDelivery(int timeoutMs) override;

Q_SIGNALS:
    void delivered();

private Q_SLOTS:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    void send(const Notification& notification, const QStringList& capabilities);
    void shown(const QDBusMessage& reply, const QList<NotificationAction>& actions);
    void settled();

    QString m_appIcon;
    QString m_desktopEntry;
    // The open notifications that have buttons, by the server's id.
    std::map<uint, QList<NotificationAction>> m_open;
    int m_pending = 0;
};

} // namespace Korvel
