// A file manager of a test's own on the session bus: it records every ShowItems call.
#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

class RecordingFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    struct Call
    {
        QStringList uris;
        QString startupId;
    };
    QList<Call> calls()
    {
        QMutexLocker locker(&m_lock);
        return m_calls;
    }

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        QMutexLocker locker(&m_lock);
        m_calls.append({uris, startupId});
    }

private:
    QMutex m_lock;
    QList<Call> m_calls;
};

// Puts a RecordingFileManager on the session bus for its lifetime. It answers on a connection
// and thread of its own, as another process would, so a caller may block on its reply.
class FileManagerOnTheBus
{
public:
    FileManagerOnTheBus()
    {
        m_thread.start();
        m_manager.moveToThread(&m_thread);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        m_registered = bus.registerObject(path, &m_manager, QDBusConnection::ExportAllSlots) &&
                       bus.registerService(service);
    }
    ~FileManagerOnTheBus()
    {
        QDBusConnection bus(name);
        bus.unregisterService(service);
        bus.unregisterObject(path);
        QDBusConnection::disconnectFromBus(name);
        m_thread.quit();
        m_thread.wait();
    }
    FileManagerOnTheBus(const FileManagerOnTheBus&) = delete;
    FileManagerOnTheBus& operator=(const FileManagerOnTheBus&) = delete;

    bool isRegistered() const { return m_registered; }
    QList<RecordingFileManager::Call> calls() { return m_manager.calls(); }

private:
    static constexpr const char* name = "file-manager";
    static constexpr const char* path = "/org/freedesktop/FileManager1";
    static constexpr const char* service = "org.freedesktop.FileManager1";
    QThread m_thread;
    RecordingFileManager m_manager;
    bool m_registered = false;
};
