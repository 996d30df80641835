// Puts a service object of a test's own on the session bus for its lifetime. It answers on a
// connection and thread of its own, as another process would, so a caller may block on its reply.
#pragma once

#include <QDBusConnection>
#include <QMetaObject>
#include <QThread>
#include <utility>

template <typename Object> class OnTheBus
{
public:
    template <typename... Arguments>
    OnTheBus(const char* connection, const char* service, const char* path,
             Arguments&&... arguments)
        : m_connection(connection), m_service(service), m_path(path),
          m_object(std::forward<Arguments>(arguments)...)
    {
        // Registered before it moves: the relay of its signals that QtDBus makes is a child,
        // which moves along.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
        m_registered = bus.registerObject(
            path, &m_object, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        m_thread.start();
        m_object.moveToThread(&m_thread);
        m_registered = m_registered && bus.registerService(service);
    }
    ~OnTheBus()
    {
        QDBusConnection bus(m_connection);
        bus.unregisterService(m_service);
        bus.unregisterObject(m_path);
        QDBusConnection::disconnectFromBus(m_connection);
        // Back to this thread, where it is destroyed and its last signal relayed.
        QThread* here = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_object, [this, here] { m_object.moveToThread(here); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    OnTheBus(const OnTheBus&) = delete;
    OnTheBus& operator=(const OnTheBus&) = delete;

    bool isRegistered() const { return m_registered; }

protected:
    Object& object() { return m_object; }
    // Runs work on the object's own thread, as its signals come from there in another process.
    template <typename Work> void onItsThread(Work work)
    {
        QMetaObject::invokeMethod(&m_object, std::move(work));
    }

private:
    const QString m_connection;
    const QString m_service;
    const QString m_path;
    QThread m_thread;
    Object m_object;
    bool m_registered = false;
};
