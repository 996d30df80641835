// The desktop portal's GlobalShortcuts as the portal documents it, on the session bus, for tests
// of a desktop whose portal offers it. Argument: how BindShortcuts answers, "all", "partial" (the
// last shortcut left out) or "cancel"; or how a portal with no working GlobalShortcuts refuses
// CreateSession, "no-session" (an error reply) or "session-fails" (a Response of code 2). Prints
// "ready", then a line per call; on stdin, "activate ID" emits Activated for the last session,
// "activate-foreign ID" for another one.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

// Plays the portal's side of the conversation through a single virtual object that receives the
// calls for a whole tree of object paths. Calls from the bus arrive in handleMessage, which notes
// them on stdout, replies with a request path and then sends the outcome as a signal from that
// path. Commands on stdin go to activate instead. The two meet in the session path: CreateSession
// stores it and activate sends it, so a session has to be created before an activation can name
// it.
struct Shortcut
{
    QString id;
    QVariantMap properties;
};

} // namespace

Q_DECLARE_METATYPE(Shortcut)

namespace {

// Fields go out in the order operator>> reads them, id and then properties. Registering the type
// in main needs both operators.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

const QString root = "/org/freedesktop/portal/desktop";
const QString shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

void say(const QString& line)
{
    // Stdout into a pipe is buffered in blocks, so without the flush a test waiting for a line
    // would not see it yet.
    std::puts(qPrintable(line));
    std::fflush(stdout);
}

class Portal : public QDBusVirtualObject
{
public:
    explicit Portal(QString answer) : m_answer(std::move(answer)) {}

    QString introspect(const QString&) const override { return {}; }

    // Returning true means a reply has been sent here; on false Qt answers the caller with an
    // error itself.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusConnection bus = connection;
        const QString member = message.member();
        // The property's name is not looked at: each Get on this interface yields the unsigned
        // number 1.
        if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
            if (message.arguments().value(0).toString() != shortcutsInterface)
                bus.send(message.createErrorReply(QDBusError::UnknownInterface, "no such"));
            else
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1U))));
            return true;
        }
        if (message.interface() == "org.freedesktop.portal.Session" && member == "Close") {
            say("Close " + message.path());
            bus.send(message.createReply());
            return true;
        }
        if (message.interface() != shortcutsInterface)
            return false;
        // A unique bus name such as ":1.42" becomes "1_42", as colons and dots may not stand in an
        // object path. With its own token a client can work out the request path before it calls.
        const QString sender = message.service().mid(1).replace('.', '_');
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().last());
        const QString request =
            root + "/request/" + sender + "/" + options.value("handle_token").toString();
        uint code = 0;
        QVariantMap results;
        if (member == "CreateSession" && m_answer == "no-session") {
            say("CreateSession");
            bus.send(message.createErrorReply(QDBusError::NotSupported, "No backend"));
            return true;
        }
        if (member == "CreateSession" && m_answer == "session-fails") {
            say("CreateSession");
            // Only the code differs from success: the caller still gets a request path, and no
            // session is stored.
            code = 2;
        } else if (member == "CreateSession") {
            m_session = root + "/session/" + sender + "/" +
                        options.value("session_handle_token").toString();
            results.insert("session_handle", m_session);
            say("CreateSession");
        } else if (member == "BindShortcuts") {
            QList<Shortcut> shortcuts;
            message.arguments().value(1).value<QDBusArgument>() >> shortcuts;
            QStringList bound;
            for (const Shortcut& shortcut : shortcuts)
                bound << shortcut.id + "=" +
                             shortcut.properties.value("preferred_trigger").toString();
            say("BindShortcuts " + message.arguments().value(0).value<QDBusObjectPath>().path() +
                " " + bound.join(' '));
            // The list of shortcuts is sent even then, so a client has to go by the code.
            if (m_answer == "cancel")
                code = 1;
            // Needs at least one shortcut in the call.
            if (m_answer == "partial")
                shortcuts.removeLast();
            // The description is kept, while the trigger reads "Print" whatever the client
            // preferred.
            for (Shortcut& shortcut : shortcuts)
                shortcut.properties = {{"description", shortcut.properties.value("description")},
                                       {"trigger_description", "Print"}};
            results.insert("shortcuts", QVariant::fromValue(shortcuts));
        } else {
            return false;
        }
        // The reply goes first, so that the client knows the request path by the time Response
        // arrives from it.
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response =
            QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        response << code << results;
        bus.send(response);
        return true;
    }

    void activate(const QString& id, bool foreign)
    {
        QDBusMessage signal = QDBusMessage::createSignal(root, shortcutsInterface, "Activated");
        const QString session = foreign ? root + "/session/someone/else" : m_session;
        // The signal's types are fixed by its signature, hence the 64-bit timestamp and the empty
        // options map.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1)
               << QVariantMap();
        QDBusConnection::sessionBus().send(signal);
    }

private:
    QString m_answer;
    QString m_session;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    Portal portal(app.arguments().value(1, "all"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // SubPath brings in calls on session paths below the root, such as Close. The object is
    // registered before the name, so whoever sees the name appear finds it answering.
    if (!bus.registerVirtualObject(root, &portal, QDBusConnection::SubPath) ||
        !bus.registerService("org.freedesktop.portal.Desktop"))
        return 1;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256];
        // End of input or an error ends the process. Nothing is kept between reads, so a command
        // must arrive whole in one.
        const ssize_t length = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (length <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const QByteArray& command : QByteArray(line, int(length)).split('\n')) {
            const QList<QByteArray> words = command.split(' ');
            // "activate ID" and a newline split into the command and an empty rest, which has one
            // word and is skipped.
            if (words.size() == 2)
                portal.activate(QString::fromUtf8(words[1]), words[0] == "activate-foreign");
        }
    });
    say("ready");
    return app.exec();
}
