// Keys, clicks and drags through GNOME's remote-desktop input, as a user makes them: the
// compositor delivers them to whichever window is there. The session lives as long as this
// object's bus connection. Pointer positions are monitor coordinates of a linked screen cast.
#pragma once

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QPointF>
#include <QTest>
#include <memory>
#include <optional>

namespace Korvel::Test {

namespace keysym {
inline constexpr quint32 escape = 0xff1b;
inline constexpr quint32 tab = 0xff09;
inline constexpr quint32 returnKey = 0xff0d;
inline constexpr quint32 alt = 0xffe9;
inline constexpr quint32 control = 0xffe3;
inline constexpr quint32 s = 0x73;
inline constexpr quint32 r = 0x72;
inline constexpr quint32 v = 0x76;
} // namespace keysym

class RemoteInput
{
public:
    RemoteInput()
    {
        m_keys = startSession(false);
        m_pointer = startSession(true);
    }
    ~RemoteInput()
    {
        for (QDBusInterface* session : {m_keys.get(), m_pointer.get()}) {
            if (session)
                session->call("Stop");
        }
    }
    RemoteInput(const RemoteInput&) = delete;
    RemoteInput& operator=(const RemoteInput&) = delete;

    bool isValid() const { return m_keys && m_pointer && !m_stream.isEmpty(); }
    // The key, with the modifier held when there is one.
    void type(quint32 key, std::optional<quint32> modifier = std::nullopt)
    {
        if (modifier)
            m_keys->call("NotifyKeyboardKeysym", *modifier, true);
        m_keys->call("NotifyKeyboardKeysym", key, true);
        m_keys->call("NotifyKeyboardKeysym", key, false);
        if (modifier)
            m_keys->call("NotifyKeyboardKeysym", *modifier, false);
    }
    void moveTo(QPointF at)
    {
        m_pointer->call("NotifyPointerMotionAbsolute", m_stream, at.x(), at.y());
        QTest::qWait(100);
    }
    void button(bool pressed) { m_pointer->call("NotifyPointerButton", leftButton, pressed); }
    void click(QPointF at)
    {
        moveTo(at);
        button(true);
        button(false);
    }
    // Pressed at `from`, moved in steps, released at `to`.
    void drag(QPointF from, QPointF to)
    {
        moveTo(from);
        button(true);
        for (int step = 1; step <= 4; ++step)
            moveTo(from + (to - from) * step / 4.0);
        button(false);
    }

private:
    static constexpr int leftButton = 0x110;

    // Pointer positions need a screen cast linked to the session; keys sent through such a
    // session never arrive (mutter 43), so they go through a session of their own.
    std::unique_ptr<QDBusInterface> startSession(bool linked)
    {
        const QString service = "org.gnome.Mutter.RemoteDesktop";
        QDBusInterface desktop(service, "/org/gnome/Mutter/RemoteDesktop", service);
        const QDBusReply<QDBusObjectPath> path = desktop.call("CreateSession");
        if (!path.isValid())
            return nullptr;
        auto session =
            std::make_unique<QDBusInterface>(service, path.value().path(), service + ".Session");
        if (linked) {
            const QString id = session->property("SessionId").toString();
            const QString cast = "org.gnome.Mutter.ScreenCast";
            QDBusInterface casts(cast, "/org/gnome/Mutter/ScreenCast", cast);
            const QDBusReply<QDBusObjectPath> castSession =
                casts.call("CreateSession", QVariantMap{{"remote-desktop-session-id", id}});
            if (!castSession.isValid())
                return nullptr;
            QDBusInterface linkedCast(cast, castSession.value().path(), cast + ".Session");
            const QDBusReply<QDBusObjectPath> stream =
                linkedCast.call("RecordMonitor", QString(), QVariantMap());
            m_stream = stream.value().path();
        }
        session->call("Start");
        return session;
    }

    std::unique_ptr<QDBusInterface> m_keys;
    std::unique_ptr<QDBusInterface> m_pointer;
    QString m_stream;
};

} // namespace Korvel::Test
