// SIGINT, SIGTERM and SIGHUP turned into a Qt signal on the main thread, so that a recording
// can be finished rather than cut off. One at a time per process.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace Korvel {

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; the default ones come back on destruction.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace Korvel
