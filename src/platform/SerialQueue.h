// A labelled queue that runs its tasks one at a time, in order, on a thread of its own.
#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Korvel {

class SerialQueue
{
public:
    explicit SerialQueue(QString label);
    // Runs the tasks already queued, then joins the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString label() const { return m_label; }
    // Queues the task and returns at once; callable from any thread.
    void async(std::function<void()> task);
    // True when called from a task of this queue.
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();

    const QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace Korvel
