// Futures for work done on the calling thread: the platform's operations are quick or block
// their caller by design, and running them inline keeps them off the shared thread pool that
// their callers already occupy.
#pragma once

#include <QFuture>
#include <QPromise>
#include <exception>
#include <type_traits>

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

// Runs `work` now and returns a finished future holding its result or its exception.
template <typename Work> auto completedFuture(Work&& work)
{
    using T = std::invoke_result_t<Work>;
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    fulfil(promise, work);
    promise.finish();
    return future;
}

} // namespace Korvel
