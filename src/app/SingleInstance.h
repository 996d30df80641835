// Keeps one Korvel per desktop session: the first one owns the bus name org.korvel.Korvel and
// serves its interface; later ones ask it to show its window and leave. The interface's capture
// methods are the capture kinds' own, one a kind, from their table.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>
#include <optional>

namespace Korvel {

class CaptureCommands;
struct CaptureKindInfo;
struct CaptureRequest;

class SingleInstance : public QDBusVirtualObject
{
    Q_OBJECT

public:
    static constexpr const char* serviceName = "org.korvel.Korvel";
    static constexpr const char* objectPath = "/org/korvel/Korvel";
    // The bus errors of the interface: a request refused before anything started, and a
    // capture that failed.
    static constexpr const char* refusedError = "org.korvel.Korvel.Error.Refused";
    static constexpr const char* failedError = "org.korvel.Korvel.Error.Failed";

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // What the capture methods run on; without, they fail.
    void setCommands(CaptureCommands* commands);

    // True when this process is now the session's Korvel, when there is no session bus to tell,
    // or when whatever holds the name does not answer when asked to show (said on stderr);
    // false when another Korvel runs, which has then been asked to show its window (unless
    // `asksToShow` is false). Main thread; blocks for at most a few seconds on its answer.
    bool claim(bool asksToShow = true);

    // The interface: activate() shows the window; each kind's method (format or area, folder)
    // answers with the file's full path once saved, or once a recording runs, with the path of
    // the file it writes (empty strings keep the current format and folder; no area: the user
    // drags it out); cancel() ends a recording's start that waits for the overlay (its call then
    // fails); stop() answers with the finished file's path. Signals recordingFinished
    // (path) and recordingFailed (path, message).
    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // Shows the window, as a later instance asks over the bus.
    void activate();

Q_SIGNALS:
    void activated();

private:
    template <typename Start>
    void answerLater(const QDBusMessage& call, const QDBusConnection& bus, Start&& start);
    CaptureRequest request(const CaptureKindInfo& kind, const QString& option,
                           const QString& folder) const;
    // Sends a signal of the interface, once this process serves it.
    void emitOnBus(const QString& name, const QVariantList& arguments);

    CaptureCommands* m_commands = nullptr;
    // The bus this object is served on, once it is.
    std::optional<QDBusConnection> m_served;
};

} // namespace Korvel
