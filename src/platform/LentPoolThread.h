// A thread of Qt's global pool that sleeps in a wait lends its place to the pool meanwhile, so
// that work the wait depends on can still run however small the pool is.
#pragma once

#include <QThreadPool>

namespace Korvel {

class LentPoolThread
{
public:
    LentPoolThread() { QThreadPool::globalInstance()->releaseThread(); }
    ~LentPoolThread() { QThreadPool::globalInstance()->reserveThread(); }
    LentPoolThread(const LentPoolThread&) = delete;
    LentPoolThread& operator=(const LentPoolThread&) = delete;
};

} // namespace Korvel
