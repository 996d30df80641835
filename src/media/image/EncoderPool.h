// The threads the image encoders split their work across.
#pragma once

class QThreadPool;

namespace Korvel {

// A pool of the encoders' own, as many threads as cores. An encode runs on Qt's global pool and
// waits there for its pieces: were they queued on that same pool, two snapshots saved at once on
// two cores would each wait for pieces that no free thread could ever run.
QThreadPool* encoderPool();

} // namespace Korvel
