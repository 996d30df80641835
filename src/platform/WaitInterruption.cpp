/*
 * Holds one process-wide flag that, once set, stays set.
 */
#include "WaitInterruption.h"

#include <atomic>

namespace Korvel {

namespace {

std::atomic<bool> interrupted{false};
// A signal handler may only touch atomics that are lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

void interruptPlatformWaits()
{
    interrupted.store(true);
}

bool platformWaitsInterrupted()
{
    return interrupted.load();
}

} // namespace Korvel
