// Keeps one Korvel per desktop session: the first one owns a D-Bus name, later ones ask it to show
// its window and leave.
#pragma once

#include <QObject>

namespace Korvel {

class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvel.Korvel")

public:
    static constexpr const char* serviceName = "org.korvel.Korvel";
    static constexpr const char* objectPath = "/org/korvel/Korvel";

    explicit SingleInstance(QObject* parent = nullptr);

    // True when this process is now the session's Korvel, when there is no session bus to tell,
    // or when whatever holds the name does not answer (said on stderr); false when another
    // Korvel runs, which has then been asked to show its window.
    // Main thread; blocks for at most a few seconds on the other instance's answer.
    bool claim();

public Q_SLOTS:
    // Called over D-Bus by a later instance.
    Q_SCRIPTABLE void activate();

Q_SIGNALS:
    void activated();
};

} // namespace Korvel
