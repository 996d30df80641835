// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C in a terminal) end Korvel as "Quit"
// does, so a recording in progress is finished first. Main thread only.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace Korvel {

// The handlers only write the signal's number into a pipe; the event loop reads it and quits.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; needs the application object.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The signal that ended the event loop, or 0.
    int received() const { return m_received; }
    // After the event loop: a process a signal ended ends by that signal, as it would have
    // without Korvel's handler (exit status 128 + N for the shell); else status.
    int exitStatus(int status) const;

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
};

} // namespace Korvel
