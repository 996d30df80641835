// Work for Qt's global thread pool that hands its result or exception to a QFuture.
// A task can wait in the pool's queue and be taken up by a thread that is busy finishing other
// work; Debian's Qt hides that hand-over from ThreadSanitizer, so the task announces it itself
// before any of its state is read.
#pragma once

#include "FutureHandOver.h"

#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>
#include <exception>
#include <type_traits>
#include <utility>

namespace Korvel {

// Runs `work` and keeps its result or its exception in the started promise, which stays open.
template <typename T, typename Work> void fulfil(QPromise<T>& promise, Work& work)
{
    try {
        if constexpr (std::is_void_v<T>)
            work();
        else
            promise.addResult(work());
    } catch (...) {
        promise.setException(std::current_exception());
    }
}

template <typename Body> class PoolTask final : public QRunnable
{
public:
    using Result = std::invoke_result_t<Body&>;

    explicit PoolTask(Body body) : m_body(std::move(body)) { m_promise.start(); }

    QFuture<Result> future() { return m_promise.future(); }

    void run() override
    {
        noteHandOver();
        fulfil(m_promise, m_body);
        announceHandOver();
        m_promise.finish();
    }

private:
    Body m_body;
    QPromise<Result> m_promise;
};

// Runs body on the global pool; its exception reaches the future as thrown, so callers can catch
// Korvel's own error types by type.
template <typename Body> auto runOnPool(Body body)
{
    auto* task = new PoolTask<Body>(std::move(body));
    auto future = task->future();
    announceHandOver();
    QThreadPool::globalInstance()->start(task);
    return future;
}

} // namespace Korvel
