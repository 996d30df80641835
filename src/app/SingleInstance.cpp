/*
 * Makes one process the session's Korvel by owning a D-Bus name, and serves captures to other
 * processes under it. claim() registers the object and the name; from then on handleMessage()
 * turns incoming calls into calls on the CaptureCommands given to setCommands(), and answerLater()
 * sends each outcome back as a reply. The ends of recordings go out separately, as bus signals
 * through emitOnBus(). Commands should be set before the name is claimed, or early callers are
 * told that no captures are taken.
 */
#include "SingleInstance.h"

#include "CaptureCommands.h"
#include "CaptureEngineError.h"
#include "CaptureKinds.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QTextStream>

namespace Korvel {

namespace {

// How long claim() waits for the holder of the name to answer `activate`, in milliseconds, before
// this process starts anyway.
constexpr int answerTimeoutMs = 5000;

QString service()
{
    return QString::fromLatin1(SingleInstance::serviceName);
}

QString path()
{
    return QString::fromLatin1(SingleInstance::objectPath);
}

const CaptureKindInfo* kindWithMethod(const QString& method)
{
    for (const CaptureKindInfo& info : captureKinds())
        if (method == QLatin1String(info.busMethod))
            return &info;
    return nullptr;
}

// A method's or a signal's arguments in introspection data.
QString arguments(std::initializer_list<const char*> names, const char* direction)
{
    QString xml;
    for (const char* name : names)
        xml += QStringLiteral("      <arg name=\"%1\" type=\"s\" direction=\"%2\"/>\n")
                   .arg(QLatin1String(name), QLatin1String(direction));
    return xml;
}

const QString answerArgument = QStringLiteral("      <arg type=\"s\" direction=\"out\"/>\n");

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QDBusVirtualObject(parent) {}

SingleInstance::~SingleInstance()
{
    // m_served is set only once claim() has the name; in its other outcomes claim() left no object
    // behind.
    if (m_served)
        m_served->unregisterObject(path());
}

void SingleInstance::setCommands(CaptureCommands* commands)
{
    // Without this, replaced commands would go on sending their outcomes to the bus.
    if (m_commands)
        disconnect(m_commands, nullptr, this, nullptr);
    m_commands = commands;
    if (!m_commands)
        return;
    connect(m_commands, &CaptureCommands::recordingFinished, this, [this](const QString& file) {
        emitOnBus(QStringLiteral("recordingFinished"), {file});
    });
    connect(m_commands, &CaptureCommands::recordingFailed, this,
            [this](const QString& file, const QString& message) {
                emitOnBus(QStringLiteral("recordingFailed"), {file, message});
            });
}

// True means this process should go on, not that it holds the name: it is also the result without
// a session bus, when the name turns out free after a failed registration, and when the holder
// does not answer. In those cases m_served stays unset, so this process sends no signals on the
// bus.
bool SingleInstance::claim(bool asksToShow)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    // The object is there before the name, so a caller that sees the name finds the object.
    bus.registerVirtualObject(path(), this);
    if (bus.registerService(service())) {
        m_served = bus;
        return true;
    }
    // The object was registered ahead of the name, so losing the name means taking it back.
    bus.unregisterObject(path());
    if (!bus.interface()->isServiceRegistered(service()))
        return true;
    // A caller that passes false, as `korvel record` does, only learns that the name is taken and
    // then sends its own command to the holder.
    if (!asksToShow)
        return false;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service(), path(), service(), QStringLiteral("activate"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerTimeoutMs);
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    // Whatever holds the name is no Korvel that answers; leaving now would leave the user with
    // no Korvel at all.
    QTextStream(stderr) << QCoreApplication::translate(
                               "Korvel::SingleInstance",
                               "Korvel: another process holds %1 but did not answer "
                               "(%2); starting without single-instance support.\n")
                               .arg(service(), reply.errorMessage());
    return true;
}

QString SingleInstance::introspect(const QString&) const
{
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(service());
    xml += QStringLiteral("    <method name=\"activate\"/>\n");
    // The methods come from the same table that kindWithMethod() searches, so the description and
    // the accepted calls stay in step when a kind is added.
    for (const CaptureKindInfo& info : captureKinds())
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1String(info.busMethod)) +
               arguments({info.takesArea ? "area" : "format", "folder"}, "in") + answerArgument +
               QStringLiteral("    </method>\n");
    xml += QStringLiteral("    <method name=\"cancel\"/>\n");
    xml += QStringLiteral("    <method name=\"stop\">\n") + answerArgument +
           QStringLiteral("    </method>\n");
    xml += QStringLiteral("    <signal name=\"recordingFinished\">\n") +
           arguments({"path"}, "out") + QStringLiteral("    </signal>\n");
    xml += QStringLiteral("    <signal name=\"recordingFailed\">\n") +
           arguments({"path", "message"}, "out") + QStringLiteral("    </signal>\n");
    return xml + QStringLiteral("  </interface>\n");
}

bool SingleInstance::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // False leaves the message to Qt, which answers with an error. A call without an interface is
    // legal on D-Bus and is matched by its member alone.
    if (message.type() != QDBusMessage::MethodCallMessage ||
        (!message.interface().isEmpty() && message.interface() != service()))
        return false;
    const QString method = message.member();
    const QVariantList arguments = message.arguments();
    auto text = [&arguments](int i) { return arguments.value(i).toString(); };
    if (method == QStringLiteral("activate") && arguments.isEmpty()) {
        activate();
        connection.send(message.createReply());
        return true;
    }
    if (method == QStringLiteral("cancel") && arguments.isEmpty()) {
        if (m_commands)
            m_commands->cancelStart();
        connection.send(message.createReply());
        return true;
    }
    if (method == QStringLiteral("stop") && arguments.isEmpty()) {
        // The lambda runs inside answerLater(), after its check that there are commands to call.
        answerLater(message, connection,
                    [this](auto finished, auto failed) { m_commands->stop(finished, failed); });
        return true;
    }
    const CaptureKindInfo* kind = kindWithMethod(method);
    // The types are checked because text() would convert: a number sent as the format is turned
    // away here rather than read as text.
    const bool twoTexts = arguments.size() == 2 && arguments[0].typeId() == QMetaType::QString &&
                          arguments[1].typeId() == QMetaType::QString;
    if (!kind || !twoTexts)
        return false;
    answerLater(message, connection,
                [this, kind, option = text(0), folder = text(1)](auto started, auto failed) {
                    // The request is built here rather than before answerLater(), so that a
                    // refusal thrown by request() is caught there and reaches the caller as an
                    // error reply.
                    m_commands->capture(kind->kind, request(*kind, option, folder), started,
                                        failed);
                });
    return true;
}

void SingleInstance::activate()
{
    Q_EMIT activated();
}

template <typename Start>
void SingleInstance::answerLater(const QDBusMessage& call, const QDBusConnection& bus,
                                 Start&& start)
{
    if (!m_commands) {
        bus.send(
            call.createErrorReply(QString::fromLatin1(failedError),
                                  QCoreApplication::translate("Korvel::SingleInstance",
                                                              "This Korvel takes no captures.")));
        return;
    }
    // The callbacks hold copies of the message and the connection because they may run long after
    // handleMessage() has returned: a video's start waits for the user to drag out an area.
    auto succeeded = [call, bus](const QString& file) { bus.send(call.createReply(file)); };
    auto failed = [call, bus](const QString& text) {
        bus.send(call.createErrorReply(QString::fromLatin1(failedError), text));
    };
    try {
        // A thrown refusal and a reported failure get different error names; the command line
        // exits with 2 for the first and 1 for the second.
        start(succeeded, failed);
    } catch (const CaptureEngineError& refusal) {
        bus.send(
            call.createErrorReply(QString::fromLatin1(refusedError), refusal.errorDescription()));
    }
}

CaptureRequest SingleInstance::request(const CaptureKindInfo& kind, const QString& option,
                                       const QString& folder) const
{
    CaptureRequest request;
    // What the option means depends on the kind: an audio format, an image format or, further
    // down, an area. An empty one leaves its field unset, as an empty folder does.
    if (!option.isEmpty() && kind.formats == CaptureFormats::audio)
        request.audioFormat = audioFormatNamed(option);
    else if (!option.isEmpty() && kind.formats == CaptureFormats::image)
        request.snapshotFormat = snapshotFormatNamed(option);
    if (!folder.isEmpty()) {
        // This process's working folder means nothing to the caller.
        if (!QDir::isAbsolutePath(folder))
            throw CaptureEngineError::refused(
                QCoreApplication::translate("Korvel::SingleInstance",
                                            "The folder %1 is not an absolute path.")
                    .arg(folder));
        request.folder = checkedFolder(folder);
    }
    // The command line writes an area as size, then signed position: 800 by 600 at x 10, y -20
    // arrives as "800x600+10-20".
    if (!option.isEmpty() && kind.takesArea)
        request.area = areaNamed(option);
    return request;
}

void SingleInstance::emitOnBus(const QString& name, const QVariantList& arguments)
{
    // A process that went on without the name drops the outcome here.
    if (!m_served)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(path(), service(), name);
    signal.setArguments(arguments);
    m_served->send(signal);
}

} // namespace Korvel
