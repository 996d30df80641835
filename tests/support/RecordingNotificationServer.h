// A notification server of a test's own on the session bus: it records every notification and
// presses a button when the test asks.
#pragma once

#include "OnTheBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Plays the desktop's notification service for a test, keeping what clients send so the test can
// inspect it. Calls from the bus arrive on the object's own thread and append to a list, while the
// test reads copies of that list from its thread, so one mutex guards it. A notification's id is
// its place in the list, counted from 1, and entries are never removed. Presses, dismissals and
// close requests all end in the same step, which marks the entry closed and then signals it.
class RecordingNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received
    {
        uint id = 0;
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QString desktopEntry;
        // From the image-data hint; null when there was none.
        QImage image;
        bool closed = false;
    };

    explicit RecordingNotificationServer(QStringList capabilities)
        : m_capabilities(std::move(capabilities))
    {}

    QList<Received> received()
    {
        QMutexLocker locker(&m_lock);
        return m_received;
    }

public Q_SLOTS:
    QStringList GetCapabilities() { return m_capabilities; }

    // QtDBus sends the return value first and then the non-const reference parameters, so the
    // caller gets four strings in one reply.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Korvel's tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("recording-notification-server");
    }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout)
    {
        // A replacement is recorded as a further entry with a new id; the entry it names stays as
        // it was.
        Q_UNUSED(replacesId);
        Q_UNUSED(expireTimeout);
        QMutexLocker locker(&m_lock);
        // The first notification finds an empty list and gets id 1, so entry id - 1 is its record
        // and 0 is never handed out.
        Received notification{uint(m_received.size() + 1),
                              appName,
                              appIcon,
                              summary,
                              body,
                              actions,
                              hints.value(QStringLiteral("desktop-entry")).toString(),
                              imageOf(hints.value(QStringLiteral("image-data")))};
        m_received.append(notification);
        return notification.id;
    }

    void CloseNotification(uint id) { close(id, 3); }

    // The user pressed the button with that key; the notification closes, as most servers do.
    void press(uint id, const QString& key)
    {
        // Sent before the close, so a client hears of the action while it still counts the
        // notification as open.
        Q_EMIT ActionInvoked(id, key);
        close(id, 2);
    }

    // The user dismissed it.
    void dismiss(uint id) { close(id, 2); }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    static QImage imageOf(const QVariant& hint)
    {
        if (!hint.isValid())
            return {};
        const QDBusArgument argument = hint.value<QDBusArgument>();
        int width = 0, height = 0, rowstride = 0, bitsPerSample = 0, channels = 0;
        bool alpha = false;
        QByteArray data;
        argument.beginStructure();
        argument >> width >> height >> rowstride >> alpha >> bitsPerSample >> channels >> data;
        argument.endStructure();
        // The last row may lack its padding: 10 x 2 pixels of RGB with a rowstride of 32 need 32 +
        // 30 = 62 bytes, not 64.
        if (bitsPerSample != 8 || channels != (alpha ? 4 : 3) ||
            data.size() < qsizetype(rowstride) * (height - 1) + width * channels)
            return {};
        // This QImage only borrows the bytes of data, which is gone on return; copy() gives the
        // result its own.
        return QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, rowstride,
                      alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
            .copy();
    }

    void close(uint id, uint reason)
    {
        {
            // The lock ends before the signal, since a directly connected slot that calls
            // received() would otherwise deadlock. An unknown id or a second close returns without
            // a signal.
            QMutexLocker locker(&m_lock);
            if (id == 0 || id > uint(m_received.size()) || m_received[id - 1].closed)
                return;
            m_received[id - 1].closed = true;
        }
        Q_EMIT NotificationClosed(id, reason);
    }

    const QStringList m_capabilities;
    QMutex m_lock;
    QList<Received> m_received;
};

// A RecordingNotificationServer on the session bus for its lifetime.
class NotificationServerOnTheBus : public OnTheBus<RecordingNotificationServer>
{
public:
    explicit NotificationServerOnTheBus(QStringList capabilities = {"actions", "body",
                                                                    "body-markup"})
        : OnTheBus("notification-server", "org.freedesktop.Notifications",
                   "/org/freedesktop/Notifications", std::move(capabilities))
    {}

    QList<RecordingNotificationServer::Received> received() { return object().received(); }
    void press(uint id, const QString& key)
    {
        // Queued to the other thread, so this returns before the signals are sent and key must be
        // captured by value.
        onItsThread([this, id, key] { object().press(id, key); });
    }
    void dismiss(uint id)
    {
        onItsThread([this, id] { object().dismiss(id); });
    }
};
