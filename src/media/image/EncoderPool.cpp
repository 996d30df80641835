#include "EncoderPool.h"

#include <QThread>
#include <QThreadPool>

namespace Korvel {

QThreadPool* encoderPool()
{
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool; // for the life of the process, as the global pool
        threads->setMaxThreadCount(QThread::idealThreadCount());
        return threads;
    }();
    return pool;
}

} // namespace Korvel
