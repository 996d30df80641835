#include "RemoteKorvel.h"

#include "CaptureKinds.h"
#include "CommandOutput.h"
#include "Session.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

namespace Korvel {

namespace {

using Verb = KorvelCommand::Verb;

// How long each call waits for the running Korvel's answer. A snapshot is saved in seconds (on
// Wayland the portal may first ask the user); a recording's start waits for the user to drag out
// its area or answer the desktop's dialog (a signal ends that wait sooner); a stop waits for the
// file, a long MP3 to be converted.
constexpr int snapshotTimeoutMs = 10 * 1000;
constexpr int recordingStartTimeoutMs = 60 * 60 * 1000;
constexpr int stopTimeoutMs = 30 * 60 * 1000;
// Cancelling only closes an overlay, and comes after a signal that should end the command now.
constexpr int cancelTimeoutMs = 1000;

QString service()
{
    return QString::fromLatin1(SingleInstance::serviceName);
}

QString path()
{
    return QString::fromLatin1(SingleInstance::objectPath);
}

QString formatName(const CaptureRequest& request)
{
    if (request.snapshotFormat)
        return rawValue(*request.snapshotFormat).toLower();
    if (request.audioFormat)
        return rawValue(*request.audioFormat).toLower();
    return {};
}

// A negative coordinate brings its own minus sign, so a plus is added only from zero up: 800x600
// at (-1920, 40) becomes "800x600-1920+40".
QString areaText(const CaptureRequest& request)
{
    if (!request.area)
        return {};
    const QRect a = *request.area;
    return QStringLiteral("%1x%2%3%4%5%6")
        .arg(a.width())
        .arg(a.height())
        .arg(a.x() < 0 ? QString() : QStringLiteral("+"))
        .arg(a.x())
        .arg(a.y() < 0 ? QString() : QStringLiteral("+"))
        .arg(a.y());
}

// The interface has the same name as the service, hence service() in both places.
QDBusMessage methodCall(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service(), path(), service(), method);
    call.setArguments(arguments);
    return call;
}

bool timedOut(const QDBusMessage& answer)
{
    const QDBusError::ErrorType error = QDBusError(answer).type();
    return answer.type() == QDBusMessage::ErrorMessage &&
           (error == QDBusError::NoReply || error == QDBusError::Timeout);
}

// The status an answer of the running Korvel, asked with the timeout, means; prints what the
// user should read.
int reported(const QDBusMessage& answer, int timeoutMs)
{
    if (answer.type() == QDBusMessage::ReplyMessage) {
        printPath(answer.arguments().value(0).toString());
        return exitSaved;
    }
    if (timedOut(answer)) {
        printError(QCoreApplication::translate(
                       "Korvel::RemoteKorvel",
                       "Korvel did not answer within %1 s: the process that holds the bus name "
                       "%2 does not answer it (another program, or a Korvel that hangs).")
                       .arg(timeoutMs / 1000.0)
                       .arg(service()));
        return exitFailed;
    }
    printError(answer.errorMessage());
    return answer.errorName() == QString::fromLatin1(SingleInstance::refusedError) ? exitRefused
                                                                                   : exitFailed;
}

// The kind's bus method, with its area or format and its folder.
QDBusMessage startCall(const KorvelCommand& command)
{
    const CaptureKindInfo& info = captureKindInfo(command.kind);
    const QString folder = command.request.folder.value_or(QString());
    const QString option = info.takesArea ? areaText(command.request) : formatName(command.request);
    return methodCall(QString::fromLatin1(info.busMethod), {option, folder});
}

// Waits for the end of the recording a running Korvel (or another `korvel record`) makes.
class RemoteRecording : public QObject
{
    Q_OBJECT

public:
    int run(const KorvelCommand& command)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Listening first, so that an end that comes right after the start is not missed.
        bus.connect(service(), path(), service(), QStringLiteral("recordingFinished"), this,
                    SLOT(finished(QString)));
        bus.connect(service(), path(), service(), QStringLiteral("recordingFailed"), this,
                    SLOT(failedWith(QString, QString)));
        QDBusServiceWatcher gone(service(), bus, QDBusServiceWatcher::WatchForUnregistration);
        connect(&gone, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            end(exitFailed,
                QCoreApplication::translate("Korvel::RemoteKorvel",
                                            "Korvel quit before the recording was finished."));
        });
        // A signal ends the loop below; the recording is then stopped and its file awaited.
        TerminationSignals signals;
        QDBusPendingCallWatcher starting(
            bus.asyncCall(startCall(command), recordingStartTimeoutMs));
        connect(&starting, &QDBusPendingCallWatcher::finished, this,
                [this, &starting] { started(starting.reply()); });
        const int status = QCoreApplication::exec();
        if (!signals.received())
            return status;
        if (m_file.isEmpty()) {
            // The start's answer is read here, not printed a second time by started().
            QObject::disconnect(&starting, nullptr, this, nullptr);
            // An overlay still up is closed, and the start fails; a start already under way
            // ends in a recording, stopped below.
            const QDBusMessage cancelled =
                bus.call(methodCall(QStringLiteral("cancel")), QDBus::Block, cancelTimeoutMs);
            if (timedOut(cancelled))
                return reported(cancelled, cancelTimeoutMs);
            starting.waitForFinished();
            const QDBusMessage answer = starting.reply();
            if (answer.type() != QDBusMessage::ReplyMessage)
                return reported(answer, recordingStartTimeoutMs);
        }
        return reported(QDBusConnection::sessionBus().call(methodCall(QStringLiteral("stop")),
                                                           QDBus::Block, stopTimeoutMs),
                        stopTimeoutMs);
    }

private Q_SLOTS:
    void finished(const QString& file)
    {
        // The signals tell of whichever recording ended, so the path has to match the one this
        // command started. Before the start is answered there is no path to compare and the signal
        // is passed over.
        if (!m_file.isEmpty() && file == m_file)
            end(exitSaved, QString());
    }
    void failedWith(const QString& file, const QString& message)
    {
        if (!m_file.isEmpty() && file == m_file)
            end(exitFailed, message);
    }

private:
    void started(const QDBusMessage& answer)
    {
        if (answer.type() != QDBusMessage::ReplyMessage) {
            QCoreApplication::exit(reported(answer, recordingStartTimeoutMs));
            return;
        }
        m_file = answer.arguments().value(0).toString();
    }
    void end(int status, const QString& message)
    {
        if (status == exitSaved)
            printPath(m_file);
        else
            printError(message);
        QCoreApplication::exit(status);
    }

    // The path from the start's reply, which identifies this recording in later signals; empty
    // until that reply is handled.
    QString m_file;
};

} // namespace

bool korvelRuns()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is checked first because interface() is null without a bus.
    return bus.isConnected() && bus.interface()->isServiceRegistered(service());
}

int runThroughKorvel(const KorvelCommand& command)
{
    if (command.verb == Verb::capture && captureKindInfo(command.kind).isRecording()) {
        RemoteRecording recording;
        return recording.run(command);
    }
    const bool stop = command.verb == Verb::stop;
    const bool asksUser = sessionKind() == SessionKind::wayland;
    const int timeoutMs = stop       ? stopTimeoutMs
                          : asksUser ? recordingStartTimeoutMs
                                     : snapshotTimeoutMs;
    const QDBusMessage call = stop ? methodCall(QStringLiteral("stop")) : startCall(command);
    return reported(QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs), timeoutMs);
}

} // namespace Korvel

#include "RemoteKorvel.moc"
