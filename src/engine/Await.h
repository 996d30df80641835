// Waiting on a pool thread for work that itself runs on the pool.
#pragma once

#include "FutureHandOver.h"
#include "LentPoolThread.h"
#include "PlatformError.h"

#include <QCoreApplication>
#include <QFuture>
#include <type_traits>

namespace Korvel {

inline PlatformError abandonedOperation()
{
    return PlatformError(QCoreApplication::translate(
        "Korvel::CaptureEngine", "The operation was abandoned before it finished."));
}

// Blocks until the future finishes; rethrows its exception. A future given up without a result
// fails instead of passing for success.
template <typename T> T await(QFuture<T> future)
{
    if (!future.isFinished()) {
        LentPoolThread lent;
        future.waitForFinished();
    }
    noteHandOver();
    future.waitForFinished(); // rethrows a stored exception
    if (future.isCanceled())
        throw abandonedOperation();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

} // namespace Korvel
