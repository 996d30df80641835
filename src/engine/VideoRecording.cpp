#include "VideoRecording.h"

#include "Await.h"

namespace Korvel {

VideoRecording::~VideoRecording()
{
    m_recorder.reset();
}

void VideoRecording::start(ScreenSource& screens, const ScreenArea& area, Recorders& recorders,
                           const VideoRecorderSettings& settings, Pace pace)
{
    auto recorder = recorders.makeVideoRecorder(settings, this);
    VideoFrames frames = screens.makeVideoFrames(area);
    recorder->start(std::move(frames.grab), frames.outputSizePx, pace.minimumFrameInterval,
                    pace.queueDepth);
    m_recorder = std::move(recorder);
    setCapturing();
}

void VideoRecording::abandon()
{
    if (m_recorder)
        m_recorder->stop();
}

void VideoRecording::videoRecorderDidFinish(VideoRecorder&)
{
    settle(nullptr);
}

void VideoRecording::videoRecorderDidFail(VideoRecorder&, std::exception_ptr error)
{
    // Before the outcome: a stop waiting for it may let the recording go at once.
    reportFailureWhileCapturing();
    settle(error ? error : std::make_exception_ptr(abandonedOperation()));
}

void VideoRecording::settle(std::exception_ptr outcome)
{
    // Under the lock, so that the waiting stop cannot return, and the recording go, mid-call.
    std::lock_guard lock(m_stateMutex);
    if (!m_outcome)
        m_outcome = outcome;
    m_settled.notify_all();
}

void VideoRecording::finish()
{
    if (!m_recorder)
        return;
    m_recorder->stop();
    std::unique_lock lock(m_stateMutex);
    if (!m_outcome) {
        LentPoolThread lent;
        m_settled.wait(lock, [this] { return m_outcome.has_value(); });
    }
    if (*m_outcome)
        std::rethrow_exception(*m_outcome);
}

} // namespace Korvel
