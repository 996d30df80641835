// The headless desktop the platform tests run on: every piece answers.
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <memory>
#include <xcb/xcb.h>

namespace {

// XCB allocates its replies with malloc() and leaves them to the caller, so they must go through
// free() and not the default delete.
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// A program that cannot start, runs past ten seconds or exits with an error gives an empty string,
// so a caller's contains() check then fails without separate error handling.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestHeadlessDesktop : public QObject
{
    Q_OBJECT

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;

    // Takes two round trips: name to atom, then atom to owner. Passing 0 for only_if_exists
    // creates an unknown atom, so a selection nobody has claimed ends as owner 0, the same answer
    // as a failed request.
    xcb_window_t selectionOwner(const QByteArray& name)
    {
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, name.size(), name.constData()),
            nullptr));
        if (!atom)
            return 0;
        Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom->atom), nullptr));
        return owner ? owner->owner : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A null display name means the one in DISPLAY. xcb_connect() returns an object even on
        // failure, so the error check is the way to learn whether it worked.
        m_connection = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(m_connection));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    void cleanupTestCase() { xcb_disconnect(m_connection); }

    void extensions_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const char* name : {"Composite", "RENDER", "XFIXES", "MIT-SHM", "RANDR"})
            QTest::newRow(name) << QByteArray(name);
    }
    void extensions()
    {
        QFETCH(QByteArray, name);
        Reply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
            m_connection, xcb_query_extension(m_connection, name.size(), name.constData()),
            nullptr));
        // The server replies for an extension it lacks as well; the answer itself is in the
        // present field.
        QVERIFY(reply);
        QVERIFY(reply->present);
    }

    void rootIsTwentyFourBitsDeep()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        QCOMPARE(screen->root_depth, 24);
    }

    void managersOwnTheirSelections_data()
    {
        QTest::addColumn<QByteArray>("selection");
        // The S0 at the end of these names is the screen number, so the managers are looked for on
        // screen 0.
        QTest::newRow("window manager") << QByteArray("WM_S0");
        QTest::newRow("system tray") << QByteArray("_NET_SYSTEM_TRAY_S0");
        QTest::newRow("compositing manager") << QByteArray("_NET_WM_CM_S0");
    }
    void managersOwnTheirSelections()
    {
        QFETCH(QByteArray, selection);
        QVERIFY(selectionOwner(selection) != 0);
    }

    void twoMonitorsAsQtSeesThem()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        // Checked before at(1) below, as a failed QCOMPARE leaves the test and keeps the index in
        // range. The two 960-pixel monitors sit side by side and make 1920 by 1080.
        QCOMPARE(screens.size(), 2);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 960, 1080));
        QCOMPARE(screens.at(1)->geometry(), QRect(960, 0, 960, 1080));
    }

    void nullSinkIsTheDefaultOutput()
    {
        const QString info = run("pactl", {"info"});
        QVERIFY2(info.contains("Default Sink: korvel_null"), qPrintable(info));
        // The monitor source carries what is played into the sink, so it is where desktop audio
        // can be recorded from.
        QVERIFY(run("pactl", {"list", "short", "sources"}).contains("korvel_null.monitor"));
    }

    void sessionBusAnswers()
    {
        QVERIFY(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").startsWith("unix:path="));
        // The bus itself answers ListNames and includes its own name, so the check holds even with
        // no other client connected.
        const QString names =
            run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                              "org.freedesktop.DBus.ListNames"});
        QVERIFY(names.contains("org.freedesktop.DBus"));
    }

    void privateRuntimeFolder()
    {
        const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QVERIFY(dir.contains("korvel-desktop."));
        // The mask keeps the group and other bits of Qt's permission flags, so a folder open only
        // to its owner gives an empty set.
        QCOMPARE(QFile::permissions(dir) & 0x0077, QFileDevice::Permissions());
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestHeadlessDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_HeadlessDesktop.moc"
