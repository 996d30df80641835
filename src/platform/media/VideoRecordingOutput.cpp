#include "VideoRecordingOutput.h"

#include "PlatformError.h"
#include "VideoEncoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <optional>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace Korvel {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double shortestFrameIntervalS = 1.0 / 30;
constexpr double longestFrameIntervalS = 60;
constexpr int largestQueueDepth = 16;

double frameIntervalS(MediaTime minimumFrameInterval)
{
    if (!minimumFrameInterval.isValid() || minimumFrameInterval.value <= 0)
        return shortestFrameIntervalS;
    // A request for 60 frames a second (1/60 s) is raised to 1/30 s, and one for a frame every two
    // minutes is cut to 60 s.
    return std::clamp(minimumFrameInterval.seconds(), shortestFrameIntervalS,
                      longestFrameIntervalS);
}

QString systemErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

} // namespace

std::vector<VideoCodec> availableVideoCodecs()
{
    std::vector<VideoCodec> codecs;
    if (avcodec_find_encoder_by_name("libx264"))
        codecs.push_back(VideoCodec::h264);
    if (avcodec_find_encoder_by_name("mpeg4"))
        codecs.push_back(VideoCodec::mpeg4);
    return codecs;
}

// The state both threads share; each thread holds it, so it outlives an output destroyed from
// inside one of its callbacks.
class VideoRecordingOutput::Recorder
{
public:
    Recorder(VideoRecordingOutput& output, VideoRecorderDelegate* delegate,
             std::unique_ptr<VideoEncoder> encoder, FrameSource source, QSize sizePx,
             double intervalS, int queueDepth);

    void capture();
    void encode();
    void requestStop();
    int droppedFrameCount() const { return m_droppedFrameCount; }

private:
    // Converted on the capture thread: the queue holds pictures of less than half an RGB32
    // frame's size.
    struct Frame
    {
        AvFramePtr picture;
        std::chrono::microseconds timestamp{};
    };

    Frame* takeFreeFrame();
    void release(Frame* frame);
    void fail(std::exception_ptr error);
    // An encoder's or file's failure, with the folder it was saving to.
    std::exception_ptr savingFailure(std::exception_ptr error) const;

    VideoRecordingOutput& m_output;
    VideoRecorderDelegate* const m_delegate;
    std::unique_ptr<VideoEncoder> m_encoder;
    // Only the capture thread touches it.
    FrameSource m_source;
    const Clock::duration m_interval;
    // Counted on the capture thread and read from other threads without m_mutex.
    std::atomic<int> m_droppedFrameCount = 0;
    bool m_failed = false; // encoding thread only

    std::mutex m_mutex;
    std::condition_variable m_wake;
    const QSize m_frameSize;
    const size_t m_frameCapacity;
    QImage m_grabbed;           // capture thread only
    std::deque<Frame> m_frames; // stable addresses for the two lists below; grown by capture
    std::vector<Frame*> m_freeFrames;
    std::deque<Frame*> m_queuedFrames;
    bool m_stopping = false;
    // Set after the last frame is queued, so together with an empty queue it means that no more
    // frames will come.
    bool m_captureEnded = false;
    // Carries an exception from the capture thread to the encoding thread, where the delegate is
    // called.
    std::exception_ptr m_captureError;
};

VideoRecordingOutput::Recorder::Recorder(VideoRecordingOutput& output,
                                         VideoRecorderDelegate* delegate,
                                         std::unique_ptr<VideoEncoder> encoder, FrameSource source,
                                         QSize sizePx, double intervalS, int queueDepth)
    : m_output(output), m_delegate(delegate), m_encoder(std::move(encoder)),
      m_source(std::move(source)), m_interval(std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(intervalS))),
      m_frameSize(sizePx), m_frameCapacity(size_t(std::clamp(queueDepth, 1, largestQueueDepth)))
{
    // One picture now, so that a recording that could never hold one fails at its start.
    m_grabbed = QImage(sizePx, QImage::Format_RGB32);
    if (m_grabbed.isNull())
        throw PlatformError(systemErrorText(ENOMEM));
    m_frames.push_back(Frame{VideoEncoder::makePicture(sizePx)});
    m_freeFrames.push_back(&m_frames.back());
}

void VideoRecordingOutput::Recorder::requestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Both threads wait on m_wake. A single wake-up could go to the encoding thread, whose
    // condition ignores m_stopping, and leave the capture thread asleep until its next tick.
    m_wake.notify_all();
}

VideoRecordingOutput::Recorder::Frame* VideoRecordingOutput::Recorder::takeFreeFrame()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_freeFrames.empty()) {
            Frame* frame = m_freeFrames.back();
            m_freeFrames.pop_back();
            return frame;
        }
        if (m_frames.size() >= m_frameCapacity)
            return nullptr;
    }
    // The pool grows only while the encoder falls behind: an encoder that keeps up needs two
    // or three pictures, not the whole depth.
    AvFramePtr picture;
    try {
        picture = VideoEncoder::makePicture(m_frameSize);
    } catch (const PlatformError&) {
        return nullptr; // out of memory: this frame is lost, the recording goes on
    }
    std::lock_guard lock(m_mutex);
    m_frames.push_back(Frame{std::move(picture)});
    return &m_frames.back();
}

void VideoRecordingOutput::Recorder::release(Frame* frame)
{
    std::lock_guard lock(m_mutex);
    m_freeFrames.push_back(frame);
}

void VideoRecordingOutput::Recorder::capture()
{
    Clock::time_point due = Clock::now();
    std::optional<Clock::time_point> firstGrab;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
                break;
        }
        // Ticks missed while a grab overran are lost frames too; catching up would burst.
        const Clock::time_point now = Clock::now();
        for (due += m_interval; due <= now; due += m_interval)
            ++m_droppedFrameCount;
        // Capture never waits for the encoder: with every frame in use, this one is lost.
        Frame* frame = takeFreeFrame();
        if (!frame) {
            ++m_droppedFrameCount;
            continue;
        }
        const Clock::time_point grabTime = Clock::now();
        try {
            m_source(m_grabbed);
            VideoEncoder::convert(m_grabbed, *frame->picture);
        } catch (...) {
            release(frame);
            std::lock_guard lock(m_mutex);
            m_captureError = std::current_exception();
            break;
        }
        if (!firstGrab)
            firstGrab = grabTime;
        frame->timestamp =
            std::chrono::duration_cast<std::chrono::microseconds>(grabTime - *firstGrab);
        {
            std::lock_guard lock(m_mutex);
            m_queuedFrames.push_back(frame);
        }
        m_wake.notify_all();
    }
    // What the source holds goes with the last grab: a desktop's share of the screen (and its
    // sharing indicator) ends at the stop, not when the output is destroyed. The last frame may
    // be the source's own memory.
    m_grabbed = QImage();
    m_source = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_captureEnded = true;
    }
    m_wake.notify_all();
}

std::exception_ptr VideoRecordingOutput::Recorder::savingFailure(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError& platform) {
        // "No space left on device" alone leaves the user to guess which disk.
        const QString folder =
            QDir::toNativeSeparators(QFileInfo(m_output.m_settings.path).absolutePath());
        return std::make_exception_ptr(
            PlatformError(QCoreApplication::translate("Korvel::VideoRecordingOutput",
                                                      "Korvel can't save the video to %1: %2.")
                              .arg(folder, platform.description())));
    } catch (...) {
        return error;
    }
}

void VideoRecordingOutput::Recorder::fail(std::exception_ptr error)
{
    // One outcome only: a later finish would report a broken file as a success.
    if (m_failed)
        return;
    m_failed = true;
    requestStop();
    m_delegate->videoRecorderDidFail(m_output, error);
}

void VideoRecordingOutput::Recorder::encode()
{
    bool encoderBroken = false;
    for (;;) {
        Frame* frame = nullptr;
        std::exception_ptr captureError;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_captureEnded || m_captureError || !m_queuedFrames.empty();
            });
            captureError = std::exchange(m_captureError, nullptr);
            if (!m_queuedFrames.empty()) {
                frame = m_queuedFrames.front();
                m_queuedFrames.pop_front();
            } else if (!captureError && m_captureEnded) {
                break;
            }
        }
        if (captureError)
            fail(captureError);
        if (!frame)
            continue;
        if (!encoderBroken) {
            try {
                m_encoder->encode(*frame->picture, frame->timestamp);
            } catch (...) {
                encoderBroken = true;
                fail(savingFailure(std::current_exception()));
            }
        }
        release(frame);
    }
    // After a failed grab the frames so far still make a complete file.
    if (!encoderBroken) {
        try {
            m_encoder->finish();
        } catch (...) {
            fail(savingFailure(std::current_exception()));
        }
    }
    m_encoder.reset();
    if (!m_failed)
        m_delegate->videoRecorderDidFinish(m_output);
}

VideoRecordingOutput::VideoRecordingOutput(VideoRecorderSettings settings,
                                           VideoRecorderDelegate* delegate)
    : m_settings(std::move(settings)), m_delegate(delegate)
{}

VideoRecordingOutput::~VideoRecordingOutput()
{
    stop();
    std::thread encodingThread;
    {
        // The handle is moved out and the lock dropped before the join: a callback still running
        // may call stop() or droppedFrameCount(), which need this mutex.
        std::lock_guard lock(m_threadsMutex);
        encodingThread = std::move(m_encodingThread);
    }
    if (!encodingThread.joinable())
        return;
    // Destroyed from inside a callback: the thread holds its recorder and ends by itself.
    if (encodingThread.get_id() == std::this_thread::get_id())
        encodingThread.detach();
    else
        encodingThread.join();
}

void VideoRecordingOutput::start(FrameSource source, QSize outputSizePx,
                                 MediaTime minimumFrameInterval, int queueDepth)
{
    std::lock_guard lock(m_threadsMutex);
    if (m_recorder)
        throw PlatformError(QCoreApplication::translate("Korvel::VideoRecordingOutput",
                                                        "The recording has already been started."));
    const std::vector<VideoCodec> codecs = availableVideoCodecs();
    if (!m_settings.codec && codecs.empty())
        throw PlatformError(QCoreApplication::translate("Korvel::VideoRecordingOutput",
                                                        "No video encoder is available."));
    const VideoCodec codec = m_settings.codec.value_or(codecs.front());

    const double intervalS = frameIntervalS(minimumFrameInterval);
    const int framesPerSecond = std::max(1, int(std::lround(1 / intervalS)));
    auto encoder =
        std::make_unique<VideoEncoder>(m_settings.path, codec, outputSizePx, framesPerSecond);
    auto recorder =
        std::make_shared<Recorder>(*this, m_delegate, std::move(encoder), std::move(source),
                                   outputSizePx, intervalS, queueDepth);
    try {
        m_captureThread = std::thread([recorder] { recorder->capture(); });
        m_encodingThread = std::thread([recorder] { recorder->encode(); });
    } catch (const std::system_error& error) {
        recorder->requestStop();
        if (m_captureThread.joinable())
            m_captureThread.join();
        throw PlatformError(QString::fromStdString(error.code().message()));
    }
    m_recorder = std::move(recorder);
}

void VideoRecordingOutput::stop()
{
    std::lock_guard lock(m_threadsMutex);
    if (m_recorder)
        m_recorder->requestStop();
    // Waits for a grab in progress. The capture loop itself locks only the recorder's mutex, so
    // holding m_threadsMutex here does not block it. m_recorder stays set, which keeps the count
    // readable and makes another start() throw.
    if (m_captureThread.joinable())
        m_captureThread.join();
}

int VideoRecordingOutput::droppedFrameCount() const
{
    std::lock_guard lock(m_threadsMutex);
    return m_recorder ? m_recorder->droppedFrameCount() : 0;
}

} // namespace Korvel
