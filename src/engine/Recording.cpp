/*
 * Moves a recording through its states under one mutex and lets concurrent stops share a single
 * completion: its failure is rethrown to each caller, while an earlier break in capturing is
 * returned.
 */
#include "Recording.h"

namespace Korvel {

Recording::State Recording::state() const
{
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

void Recording::setCapturing()
{
    std::lock_guard lock(m_stateMutex);
    m_state = State::capturing;
}

std::exception_ptr Recording::stop()
{
    ++m_stopsWaiting;
    struct Leaving
    {
        std::atomic<int>& count;
        ~Leaving() { --count; }
    } leaving{m_stopsWaiting};
    // A second caller waits here for the first one's outcome.
    std::call_once(m_finished, [this] {
        {
            std::lock_guard lock(m_stateMutex);
            m_state = State::finishing;
        }
        // An exception leaving call_once would keep the flag unset, and the next caller would run
        // finish() again.
        try {
            // Called unlocked, since VideoRecording::finish() takes m_stateMutex itself.
            finish();
        } catch (...) {
            m_finishFailure = std::current_exception();
        }
        std::lock_guard lock(m_stateMutex);
        m_state = State::finished;
    });
    if (m_finishFailure)
        std::rethrow_exception(m_finishFailure);
    std::lock_guard lock(m_stateMutex);
    return m_brokenOff;
}

void Recording::brokeOff(std::exception_ptr cause)
{
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_brokenOff)
            m_brokenOff = cause;
    }
    // After the lock is released: isCapturing() takes the same non-recursive mutex.
    reportFailureWhileCapturing();
}

void Recording::reportFailureWhileCapturing()
{
    if (isCapturing() && m_failedByItself)
        m_failedByItself();
}

} // namespace Korvel
