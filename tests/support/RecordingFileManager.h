// A file manager of a test's own on the session bus: it records every ShowItems call.
#pragma once

#include "OnTheBus.h"

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QStringList>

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

// A RecordingFileManager on the session bus for its lifetime.
class FileManagerOnTheBus : public OnTheBus<RecordingFileManager>
{
public:
    FileManagerOnTheBus()
        : OnTheBus("file-manager", "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1")
    {}
    QList<RecordingFileManager::Call> calls() { return object().calls(); }
};
