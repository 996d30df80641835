/*
 * Checks how a workspace shows a file and starts a program on a desktop with a session bus.
 * Showing has two routes: a file manager on the bus, played by FileManagerOnTheBus, or the file's
 * folder opened through QDesktopServices, which a handler diverts into the shared catcher. Qt Test
 * runs the slots in the order declared, so the case with neither route stays first. The catcher's
 * list carries over between cases.
 */
#include "RecordingFileManager.h"
#include "UrlCatcher.h"
#include "desktop/DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMutex>
#include <QTest>
#include <QThread>

using namespace Korvel;

class TestDesktopWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void withNeitherNothingPretendsToShow();
    void showItemsReachesTheFileManager();
    void withoutAFileManagerTheFolderOpens();
    void launchRunsOnlyWhatExists();

private:
    UrlCatcher m_catcher;
    const QUrl m_file = QUrl::fromLocalFile("/tmp/Korvel Snapshot 2026-01-31 at 14.05.09.png");
};

void TestDesktopWorkspace::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
    QDesktopServices::setUrlHandler("file", &m_catcher, "open");
}

// First: Qt looks for a folder opener (xdg-open) once, on its first use.
void TestDesktopWorkspace::withNeitherNothingPretendsToShow()
{
    QDesktopServices::unsetUrlHandler("file");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    DesktopWorkspace workspace;
    const bool shown = workspace.activateFileViewerSelectingURLs({m_file});
    // Both are put back before the check, because a failing QVERIFY leaves the function at once
    // and the later tests need them.
    qputenv("PATH", path);
    QDesktopServices::setUrlHandler("file", &m_catcher, "open");
    QVERIFY(!shown);
}

void TestDesktopWorkspace::showItemsReachesTheFileManager()
{
    QList<RecordingFileManager::Call> calls;
    {
        // The manager lives only in this block, so its bus name is free again for the next test.
        FileManagerOnTheBus manager;
        QVERIFY(manager.isRegistered());
        DesktopWorkspace workspace;
        QVERIFY(workspace.activateFileViewerSelectingURLs({m_file}));
        calls = manager.calls();
    }
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().uris,
             QStringList{"file:///tmp/Korvel%20Snapshot%202026-01-31%20at%2014.05.09.png"});
    QCOMPARE(calls.first().startupId, QString(""));
    QVERIFY(m_catcher.opened.isEmpty());
}

void TestDesktopWorkspace::withoutAFileManagerTheFolderOpens()
{
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
        "org.freedesktop.FileManager1"));
    // Drops whatever earlier tests left, since the whole list is compared below.
    m_catcher.opened.clear();
    DesktopWorkspace workspace;
    QVERIFY(workspace.activateFileViewerSelectingURLs({m_file}));
    QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl::fromLocalFile("/tmp")});
}

void TestDesktopWorkspace::launchRunsOnlyWhatExists()
{
    DesktopWorkspace workspace;
    QVERIFY(!workspace.launchApplication("korvel-no-such-settings-program", {"sharing"}));
    // The program "true" ignores its arguments and ends at once, so nothing is left running.
    QVERIFY(workspace.launchApplication("true", {"sharing"}));
}

QTEST_MAIN(TestDesktopWorkspace)
#include "tst_DesktopWorkspace.moc"
