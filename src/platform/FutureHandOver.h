// Tells ThreadSanitizer about the hand-over when a QFuture finishes: Debian's Qt is not built for
// it, and its futex-based QMutex hides that edge. Does nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace Korvel {

#if defined(__SANITIZE_THREAD__)
// QFuture keeps its shared state private, so one address stands for every hand-over.
inline char handOverToken;
#endif

// Call in the thread that finishes a future, just before it does.
inline void announceHandOver()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&handOverToken);
#endif
}

// Call in a thread that has seen a future finished, before it uses what the future handed over.
inline void noteHandOver()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&handOverToken);
#endif
}

} // namespace Korvel
