// Keeps one Korvel per desktop session: the first one owns the bus name org.korvel.Korvel and
// serves its interface; later ones ask it to show its window and leave.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

namespace Korvel {

class CaptureCommands;
struct CaptureRequest;

class SingleInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvel.Korvel")

public:
    static constexpr const char* serviceName = "org.korvel.Korvel";
    static constexpr const char* objectPath = "/org/korvel/Korvel";
    // The bus errors of the interface: a request refused before anything started, and a
    // capture that failed.
    static constexpr const char* refusedError = "org.korvel.Korvel.Error.Refused";
    static constexpr const char* failedError = "org.korvel.Korvel.Error.Failed";

    explicit SingleInstance(QObject* parent = nullptr);

    // What the capture methods run on; without, they fail.
    void setCommands(CaptureCommands* commands);

    // True when this process is now the session's Korvel, when there is no session bus to tell,
    // or when whatever holds the name does not answer when asked to show (said on stderr);
    // false when another Korvel runs, which has then been asked to show its window (unless
    // `asksToShow` is false). Main thread; blocks for at most a few seconds on its answer.
    bool claim(bool asksToShow = true);

public Q_SLOTS:
    // Shows the window. Called over D-Bus by a later instance.
    Q_SCRIPTABLE void activate();
    // The file's full path once saved. Empty strings keep the current format and folder.
    Q_SCRIPTABLE QString snapshot(const QString& format, const QString& folder);
    // The path of the file being written once the recording runs.
    Q_SCRIPTABLE QString recordAudio(const QString& format, const QString& folder);
    // area "WxH+X+Y"; empty: the user drags it out.
    Q_SCRIPTABLE QString recordVideo(const QString& area, const QString& folder);
    // The finished file's full path.
    Q_SCRIPTABLE QString stop();

Q_SIGNALS:
    void activated();
    Q_SCRIPTABLE void recordingFinished(const QString& path);
    Q_SCRIPTABLE void recordingFailed(const QString& path, const QString& message);

private:
    template <typename Start> QString answerLater(Start&& start);
    CaptureRequest request(const QString& format, bool audio, const QString& folder) const;

    CaptureCommands* m_commands = nullptr;
};

} // namespace Korvel
