// A recording in progress, from its start to its file's completion: one object each, with its
// state explicit, so that the engine holds only which one runs.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

namespace Korvel {

// Starts once, then stops once; stop() may be called from several threads at once, and every
// caller gets the one outcome.
class Recording
{
public:
    enum class State { ready, capturing, finishing, finished };

    // Called, from any thread and without any of the engine's locks, when the recording fails
    // by itself while it captures (its source stops, its file cannot be written).
    explicit Recording(std::function<void()> failedByItself)
        : m_failedByItself(std::move(failedByItself))
    {}
    virtual ~Recording() = default;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    State state() const;
    bool isCapturing() const { return state() == State::capturing; }
    // Callers inside stop() now, waiting for its outcome.
    int stopsWaiting() const { return m_stopsWaiting; }

    // Stops capturing and completes the file. Throws why the file could not be completed;
    // returns why capturing broke off before the stop, if it did (the file then holds what came
    // until then). Blocks.
    std::exception_ptr stop();
    // Stops capturing without completing the file, for an engine that goes away; blocks until
    // the source delivers nothing more.
    virtual void abandon() = 0;

protected:
    // For the kinds' start(): from ready to capturing.
    void setCapturing();
    // The kind's own stop and completion; runs once.
    virtual void finish() = 0;
    // The capture broke off by itself; the first cause is kept for the stop.
    void brokeOff(std::exception_ptr cause);
    // Tells the engine of a failure, unless the recording is already being stopped.
    void reportFailureWhileCapturing();

    mutable std::mutex m_stateMutex;

private:
    const std::function<void()> m_failedByItself;
    State m_state = State::ready;
    std::exception_ptr m_brokenOff;
    std::exception_ptr m_finishFailure;
    std::once_flag m_finished;
    std::atomic<int> m_stopsWaiting = 0;
};

} // namespace Korvel
