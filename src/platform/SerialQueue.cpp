/*
 * Feeds a single thread from a deque guarded by m_mutex: async() appends and wakes it, run() takes
 * tasks from the front.
 */
#include "SerialQueue.h"

#include <pthread.h>

namespace Korvel {

SerialQueue::SerialQueue(QString label) : m_label(std::move(label)), m_thread([this] { run(); })
{
    // Thread names are limited to 15 bytes; the label's start names it in a debugger.
    pthread_setname_np(m_thread.native_handle(), m_label.left(15).toUtf8().constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // An empty deque after the wait means stopping; testing it instead of m_stopping lets
            // queued tasks finish first.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs with the mutex released, so a task may call async() itself.
        task();
    }
}

} // namespace Korvel
