// The Print keys of a running Korvel on X11, pressed as a user presses them (xdotool): a snapshot
// without Korvel's window, an audio recording started and stopped, a dragged video started and
// stopped; the keys held while Korvel runs and free once it has gone; a key another program holds
// said once, the others still working.
#include "CaptureTestSupport.h"
#include "Patience.h"
#include "RecordingNotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr QSize screenSize(1280, 800);
const QColor otherColour("#c02020");
const QString service = "org.korvel.Korvel";

// An X client of its own that may hold the Print keys, as another program would.
class KeyHolder
{
public:
    KeyHolder() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0xff61);
        m_print = codes ? codes[0] : 0;
        free(codes);
        xcb_key_symbols_free(symbols);
    }
    ~KeyHolder() { xcb_disconnect(m_connection); }

    // Whether the grab of Print with the modifiers was had; the plain one, no lock keys.
    bool grab(uint16_t modifiers)
    {
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, m_print,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(error);
        return !error;
    }
    void ungrab(uint16_t modifiers)
    {
        xcb_ungrab_key(m_connection, m_print, m_root, modifiers);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_print = 0;
};

const uint16_t shortcutModifiers[] = {0, XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_SHIFT};

void xdotool(const QStringList& arguments)
{
    QCOMPARE(QProcess::execute("xdotool", arguments), 0);
}

} // namespace

class GlobalShortcutsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_other;
    std::unique_ptr<QProcess> m_korvel;
    QString m_errors;
    QStringList m_finished;

    QStringList saved(const QString& pattern) const
    {
        return QDir(m_home.filePath("Downloads")).entryList({pattern}, QDir::Files, QDir::Name);
    }

    void startKorvel()
    {
        m_errors.clear();
        m_korvel = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        m_korvel->setProcessEnvironment(env);
        connect(m_korvel.get(), &QProcess::readyReadStandardError, this,
                [this] { m_errors += QString::fromLocal8Bit(m_korvel->readAllStandardError()); });
        m_korvel->start(KORVEL_APP_EXECUTABLE, QStringList{});
        QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(service));
    }

    void stopKorvel()
    {
        m_korvel->terminate();
        QVERIFY(m_korvel->waitForFinished(30000));
    }

    // Presses the key until Korvel's new file appears: the first press may come before Korvel
    // has its grabs. The overlay of a video is dragged on each round, which is harmless on the
    // other window when there is no overlay.
    void pressForNewFile(const QString& key, const QString& pattern, bool drag, QString& file)
    {
        const QStringList before = saved(pattern);
        xdotool({"key", key});
        QTRY_VERIFY([&] {
            if (drag)
                xdotool({"mousemove", "200", "150", "mousedown", "1", "mousemove", "500", "400",
                         "mouseup", "1"});
            const QStringList now = saved(pattern);
            if (now.size() > before.size())
                file = m_home.filePath("Downloads/" + now.last());
            return !file.isEmpty();
        }());
    }

public Q_SLOTS:
    void recordingFinished(const QString& path) { m_finished << path; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir(m_home.path()).mkdir("Downloads"));
        QVERIFY(QDBusConnection::sessionBus().connect(service, "/org/korvel/Korvel", service,
                                                      "recordingFinished", this,
                                                      SLOT(recordingFinished(QString))));
        m_other = KorvelTest::startColourWindow({otherColour.name(), "fullscreen"});
        QVERIFY(m_other);
        startKorvel();
        // Korvel's window lies over the other program's: no snapshot may show it.
        m_korvel->waitForStarted();
        QCOMPARE(QProcess::execute(KORVEL_APP_EXECUTABLE, {"show"}), 0);
        const QPoint centre(screenSize.width() / 2, screenSize.height() / 2);
        QTRY_VERIFY(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(centre) !=
                    otherColour);
    }

    void keysAct_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("drag");
        QTest::addRow("Print: snapshot") << "Print"
                                         << "Korvel Snapshot *.png" << false << false;
        QTest::addRow("Ctrl+Print: audio, Ctrl+Print stops it")
            << "ctrl+Print"
            << "Korvel Audio *.m4a" << true << false;
        QTest::addRow("Shift+Print: overlay, drag, Shift+Print stops it")
            << "shift+Print"
            << "Korvel Video *.mp4" << true << true;
    }

    void keysAct()
    {
        QFETCH(QString, key);
        QFETCH(QString, pattern);
        QFETCH(bool, recording);
        QFETCH(bool, drag);
        QString file;
        pressForNewFile(key, pattern, drag, file);
        if (QTest::currentTestFailed())
            return;
        if (!recording) {
            QImage snapshot;
            QTRY_VERIFY(snapshot.load(file));
            QCOMPARE(snapshot.size(), screenSize);
            const QPoint centre(screenSize.width() / 2, screenSize.height() / 2);
            QCOMPARE(snapshot.pixelColor(centre), otherColour);
            return;
        }
        QTRY_VERIFY(QFileInfo(file).size() > 0);
        xdotool({"key", key});
        QTRY_VERIFY(m_finished.contains(file));
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors));
    }

    void keysHeldWhileKorvelRunsAndFreeAfter()
    {
        KeyHolder holder;
        for (const uint16_t modifiers : shortcutModifiers)
            QVERIFY(!holder.grab(modifiers));
        stopKorvel();
        for (const uint16_t modifiers : shortcutModifiers)
            QTRY_VERIFY(holder.grab(modifiers));
    }

    void keyHeldElsewhereIsSaidOnceOthersWork()
    {
        // Whoever started Korvel from a desktop's menu sees no stderr, only the notification.
        NotificationServerOnTheBus notifications;
        QVERIFY(notifications.isRegistered());
        auto toldOfPrint = [&] {
            int told = 0;
            for (const RecordingNotificationServer::Received& n : notifications.received())
                told += n.body.contains("Korvel cannot use Print, which another program holds");
            return told;
        };
        KeyHolder holder;
        QVERIFY(holder.grab(0));
        startKorvel();
        QTRY_VERIFY(m_errors.contains("Korvel cannot use Print, which another program holds"));
        QTRY_COMPARE(toldOfPrint(), 1);
        QString file;
        pressForNewFile("ctrl+Print", "Korvel Audio *.m4a", false, file);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(QFileInfo(file).size() > 0);
        xdotool({"key", "ctrl+Print"});
        QTRY_VERIFY(m_finished.contains(file));
        QCOMPARE(m_errors.count("Korvel cannot use"), 1);
        QCOMPARE(toldOfPrint(), 1);
        QVERIFY2(!m_errors.contains("Ctrl+Print"), qPrintable(m_errors));
        stopKorvel();
    }
};

QTEST_MAIN(GlobalShortcutsTest)

#include "tst_GlobalShortcuts.moc"
