/*
 * Competes for the session's bus name and, as its owner, serves the capture methods to other
 * processes. claim() settles whether this process goes on, and setCommands() supplies what does
 * the capturing. The capture methods go through answerLater(), which holds the D-Bus reply back
 * and hands out two callbacks that send it when the outcome is known. The caller's strings become
 * a CaptureRequest on the way, and one that is refused is answered with an error. The ends of
 * recordings are passed on as bus signals.
 */
#include "SingleInstance.h"

#include "CaptureCommands.h"
#include "CaptureEngineError.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QTextStream>

namespace Korvel {

namespace {

// Bounds how long a starting process hangs on a name holder that does not answer.
constexpr int answerTimeoutMs = 5000;

QString service()
{
    return QString::fromLatin1(SingleInstance::serviceName);
}

QString path()
{
    return QString::fromLatin1(SingleInstance::objectPath);
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

void SingleInstance::setCommands(CaptureCommands* commands)
{
    // The former source is cut off first, so its recordings are no longer announced here and
    // setting the same one twice does not double the signals.
    if (m_commands)
        disconnect(m_commands, nullptr, this, nullptr);
    m_commands = commands;
    if (!m_commands)
        return;
    connect(m_commands, &CaptureCommands::recordingFinished, this,
            &SingleInstance::recordingFinished);
    connect(m_commands, &CaptureCommands::recordingFailed, this, &SingleInstance::recordingFailed);
}

bool SingleInstance::claim(bool asksToShow)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus there is no way to find another instance, so this one runs unguarded.
    if (!bus.isConnected())
        return true;
    // The object is there before the name, so a caller that sees the name finds the object.
    bus.registerObject(path(), this,
                       QDBusConnection::ExportScriptableSlots |
                           QDBusConnection::ExportScriptableSignals);
    if (bus.registerService(service()))
        return true;
    bus.unregisterObject(path());
    // Registration can also fail with nobody holding the name, for instance when the holder quit
    // in between. There is then no other instance to defer to.
    if (!bus.interface()->isServiceRegistered(service()))
        return true;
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

void SingleInstance::activate()
{
    Q_EMIT activated();
}

// Runs start with a success and a failure callback, one of which sends the reply later. The string
// returned here is not the answer: it is discarded once the reply is delayed.
template <typename Start> QString SingleInstance::answerLater(Start&& start)
{
    // A direct C++ call has no message to reply to, so nothing is started.
    if (!calledFromDBus())
        return {};
    // The message and connection belong to the call being handled and are gone once the slot
    // returns. The callbacks keep copies to reply with afterwards.
    const QDBusMessage call = message();
    const QDBusConnection bus = connection();
    if (!m_commands) {
        sendErrorReply(QString::fromLatin1(failedError),
                       QCoreApplication::translate("Korvel::SingleInstance",
                                                   "This Korvel takes no captures."));
        return {};
    }
    // Set before start runs, as a callback may be called from within it; otherwise Qt would send
    // the empty return value as a second reply.
    setDelayedReply(true);
    auto succeeded = [call, bus](const QString& file) mutable { bus.send(call.createReply(file)); };
    auto failed = [call, bus](const QString& text) mutable {
        bus.send(call.createErrorReply(QString::fromLatin1(failedError), text));
    };
    try {
        // The request is built inside start, so a relative folder, for example, throws here and
        // reaches the caller as a refusal instead of leaving the slot as an exception.
        start(succeeded, failed);
    } catch (const CaptureEngineError& refusal) {
        bus.send(
            call.createErrorReply(QString::fromLatin1(refusedError), refusal.errorDescription()));
    }
    return {};
}

// Empty strings leave their fields unset. The audio flag decides which set of names the format is
// looked up in, and is irrelevant when the format is empty.
CaptureRequest SingleInstance::request(const QString& format, bool audio,
                                       const QString& folder) const
{
    CaptureRequest request;
    if (!format.isEmpty()) {
        if (audio)
            request.audioFormat = audioFormatNamed(format);
        else
            request.snapshotFormat = snapshotFormatNamed(format);
    }
    if (!folder.isEmpty()) {
        // This process's working folder means nothing to the caller.
        if (!QDir::isAbsolutePath(folder))
            throw CaptureEngineError::refused(
                QCoreApplication::translate("Korvel::SingleInstance",
                                            "The folder %1 is not an absolute path.")
                    .arg(folder));
        request.folder = checkedFolder(folder);
    }
    return request;
}

QString SingleInstance::snapshot(const QString& format, const QString& folder)
{
    // Capturing by reference is enough, since answerLater() runs this lambda before it returns;
    // only the two callbacks live longer.
    return answerLater([&](auto saved, auto failed) {
        m_commands->snapshot(request(format, false, folder), saved, failed);
    });
}

QString SingleInstance::recordAudio(const QString& format, const QString& folder)
{
    return answerLater([&](auto started, auto failed) {
        m_commands->recordAudio(request(format, true, folder), started, failed);
    });
}

QString SingleInstance::recordVideo(const QString& area, const QString& folder)
{
    return answerLater([&](auto started, auto failed) {
        // Video has no format to choose, so the area is the one field added to the common request,
        // inside the lambda so that a refusal of it is answered too.
        CaptureRequest videoRequest = request(QString(), false, folder);
        if (!area.isEmpty())
            videoRequest.area = areaNamed(area);
        m_commands->recordVideo(videoRequest, started, failed);
    });
}

QString SingleInstance::stop()
{
    return answerLater([&](auto finished, auto failed) { m_commands->stop(finished, failed); });
}

} // namespace Korvel
