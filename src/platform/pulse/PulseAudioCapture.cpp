/*
 * Records what the default sink plays, by reading its monitor source through PulseAudio's threaded
 * main loop. start() connects, finds the monitor and opens the stream while it holds the loop's
 * lock; from then on callbacks on the loop's thread read the sound, follow changes of the default
 * sink and report an end. A frame count gives each buffer its presentation time, and a timer adds
 * silence when the server sends nothing, so the count keeps up with the clock. Failures during
 * start() are thrown, later ones go to the stop handler once. stop() silences the callbacks before
 * it joins the thread and frees the objects.
 */
#include "PulseAudioCapture.h"

#include "PlatformError.h"

#include <QCoreApplication>

#include <pulse/pulseaudio.h>

#include <cstring>
#include <string>

namespace Korvel {

namespace {

// Short fragments keep the file close behind the sound.
constexpr pa_usec_t fragmentUs = 10 * PA_USEC_PER_MSEC;
// An idle sink may send nothing at all (a null sink does); after this long without data the
// capture fills in silence at the clock's pace, so the recording keeps its real duration.
constexpr pa_usec_t silenceAfterUs = 100 * PA_USEC_PER_MSEC;
// With a check each 20 ms, silence begins roughly 100 to 120 ms after the last data.
constexpr pa_usec_t silenceCheckUs = 20 * PA_USEC_PER_MSEC;

struct MainloopDeleter
{
    // Freeing also stops and joins the loop's thread.
    void operator()(pa_threaded_mainloop* loop) const { pa_threaded_mainloop_free(loop); }
};
struct ContextDeleter
{
    void operator()(pa_context* context) const { pa_context_unref(context); }
};
struct StreamDeleter
{
    void operator()(pa_stream* stream) const { pa_stream_unref(stream); }
};
struct OperationDeleter
{
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

// Lets a request run on unwatched (its callback still comes); false when it was not sent.
bool sent(OperationPtr operation)
{
    return operation != nullptr;
}

// Holds the loop's lock for a scope. pa_threaded_mainloop_wait() gives the lock up while it waits
// and has it again when it returns. Callbacks already run under the lock and must not take it
// through this class, as the library forbids locking from the loop's own thread.
class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop)
    {
        pa_threaded_mainloop_lock(loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

PlatformError pulseError(int error)
{
    return PlatformError(QString::fromUtf8(pa_strerror(error)));
}

} // namespace

// The library's callbacks carry a plain pointer to this object, so it must stay at its address
// until stop() has cleared them and ended the thread.
struct PulseAudioCapture::Impl
{
    Impl(int rate, int channels, BufferHandler bufferHandler, StopHandler stopHandler)
        : sampleRate(rate), channelCount(channels), onBuffer(std::move(bufferHandler)),
          onStop(std::move(stopHandler))
    {}

    void start();
    void connect();
    void stop();
    PlatformError contextError() const { return pulseError(pa_context_errno(context.get())); }
    void check(bool succeeded) const;
    void await(OperationPtr operation);
    std::string defaultMonitor();
    void openStream(const std::string& source);
    void readAvailable();
    void report(std::exception_ptr error);
    void followDefaultSink();
    void moveTo(const char* monitor);
    void startSilenceClock();
    void fillSilence(pa_usec_t now);
    void deliver(std::shared_ptr<const std::vector<float>> samples, qint64 frames);

    static void contextStateChanged(pa_context* context, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamMoved(pa_stream* stream, void* self);
    static void streamReadable(pa_stream* stream, size_t bytes, void* self);
    static void silenceCheck(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                             void* self);
    static void serverEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                            void* self);

    const int sampleRate;
    const int channelCount;
    const BufferHandler onBuffer;
    const StopHandler onStop;

    // The loop's thread touches the rest only under the loop's lock.
    MainloopPtr loop;
    ContextPtr context;
    StreamPtr stream;
    std::string source;         // the monitor recorded from
    std::string previousSource; // the one before, until the move to source is done
    std::string replyText;      // the last answer to a query
    // The length of the recording so far in frames, with holes and filled-in silence counted too;
    // the next buffer's presentation time comes from it.
    qint64 framesCaptured = 0;
    pa_time_event* silenceTimer = nullptr;
    // The moment the silence clock began, on the monotonic clock of pa_rtclock_now(); the frames
    // that should exist by now are reckoned from it.
    pa_usec_t startUs = 0;
    // The moment of the last accepted data or hole. Fragments dropped because they came from
    // another source do not move it.
    pa_usec_t lastDataUs = 0;
    std::shared_ptr<const std::vector<float>> silence; // one fragment of it, shared by all
    bool running = false;                              // start() has succeeded
    bool finished = false;                             // stopping, or the end already reported
};

// Throws the context's last error, so it must follow the failed call directly: a later call may
// overwrite that error.
void PulseAudioCapture::Impl::check(bool succeeded) const
{
    if (!succeeded)
        throw contextError();
}

// Does nothing when a loop already exists. When connect() throws, stop() takes down whatever part
// was built before the error goes on to the caller.
void PulseAudioCapture::Impl::start()
{
    if (loop)
        return;
    try {
        connect();
    } catch (...) {
        stop();
        throw;
    }
}

void PulseAudioCapture::Impl::connect()
{
    loop.reset(pa_threaded_mainloop_new());
    if (!loop)
        throw pulseError(PA_ERR_INTERNAL);
    context.reset(pa_context_new(pa_threaded_mainloop_get_api(loop.get()), "Korvel"));
    if (!context)
        throw pulseError(PA_ERR_INTERNAL);
    // Set before the connection begins and before the thread runs, so no change of state is
    // missed; each one wakes the wait below.
    pa_context_set_state_callback(context.get(), contextStateChanged, this);
    // With NOAUTOSPAWN a missing server is an error, and no server is started for the recording.
    check(pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0);
    if (pa_threaded_mainloop_start(loop.get()) < 0)
        throw pulseError(PA_ERR_INTERNAL);

    // Held to the end of connect() except inside the waits, so callbacks run only there. An
    // exception releases it before start() calls stop(), which has to join the loop's thread
    // without holding it.
    LoopLock lock(loop.get());
    // The state is tested again after each wake-up, because a signal says only that something
    // happened. A failed or ended context is no longer good, and check() then throws instead of
    // waiting for ever.
    while (pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        check(PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())));
        pa_threaded_mainloop_wait(loop.get());
    }
    pa_context_set_subscribe_callback(context.get(), serverEvent, this);
    await(OperationPtr(
        pa_context_subscribe(context.get(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)));
    openStream(defaultMonitor());
    while (pa_stream_get_state(stream.get()) != PA_STREAM_READY) {
        check(PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get())));
        pa_threaded_mainloop_wait(loop.get());
    }
    // From here on deliver() hands out buffers and report() calls the stop handler. Before this,
    // sound was only counted and errors reached the caller as exceptions.
    running = true;
    startSilenceClock();
    // A default changed while the stream connected was not followed: its event found no stream
    // to move, and PipeWire's pulse server may have told the old default a moment after the new
    // one was set. Asked again now, a change since is caught.
    followDefaultSink();
}

// Under the loop's lock: waits for the operation, which ends early when the connection fails.
void PulseAudioCapture::Impl::await(OperationPtr operation)
{
    check(operation != nullptr);
    // The caller holds the lock, so the operation cannot end unseen between the test of its state
    // and the wait.
    pa_operation_set_state_callback(
        operation.get(),
        [](pa_operation*, void* self) {
            pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop.get(), 0);
        },
        this);
    while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop.get());
    // An operation that was cancelled, as happens when the connection is lost, has also left the
    // running state, so the end of the wait alone does not mean success.
    check(pa_operation_get_state(operation.get()) == PA_OPERATION_DONE);
}

// Under the loop's lock, from the owner's thread.
std::string PulseAudioCapture::Impl::defaultMonitor()
{
    // Emptied before each query, so that a text still empty afterwards means the server named
    // nothing.
    replyText.clear();
    await(OperationPtr(pa_context_get_server_info(
        context.get(),
        [](pa_context*, const pa_server_info* info, void* self) {
            if (info && info->default_sink_name)
                static_cast<Impl*>(self)->replyText = info->default_sink_name;
        },
        this)));
    if (replyText.empty())
        throw pulseError(PA_ERR_NOENTITY);
    // Copied, because the second query puts its answer into the same replyText.
    const std::string sink = replyText;
    replyText.clear();
    await(OperationPtr(pa_context_get_sink_info_by_name(
        context.get(), sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int, void* self) {
            // The library calls once more with a null info to end the list; that call must leave
            // the name already stored alone.
            if (info && info->monitor_source_name)
                static_cast<Impl*>(self)->replyText = info->monitor_source_name;
        },
        this)));
    if (replyText.empty())
        throw pulseError(PA_ERR_NOENTITY);
    return replyText;
}

void PulseAudioCapture::Impl::openStream(const std::string& monitor)
{
    // Native-endian floats, because readAvailable() reads the received bytes as an array of float
    // without converting them.
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, uint32_t(sampleRate), uint8_t(channelCount)};
    if (!pa_sample_spec_valid(&sampleSpec))
        throw pulseError(PA_ERR_INVALID);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
    // The name sound settings show in their list of recordings.
    const QByteArray name =
        QCoreApplication::translate("Korvel::PulseAudioCapture", "Korvel audio recording").toUtf8();
    stream.reset(pa_stream_new(context.get(), name.constData(), &sampleSpec, &map));
    check(stream != nullptr);
    pa_stream_set_state_callback(stream.get(), streamStateChanged, this);
    pa_stream_set_read_callback(stream.get(), streamReadable, this);
    pa_stream_set_moved_callback(stream.get(), streamMoved, this);
    // At 48000 Hz with two channels, 10 ms are 480 frames of 8 bytes, so a fragment is 3840 bytes.
    const auto fragmentBytes = uint32_t(pa_usec_to_bytes(fragmentUs, &sampleSpec));
    // A value of uint32_t(-1) leaves that limit to the server; only the fragment size is asked
    // for, and the latency flag lets the server adjust the device to it.
    const pa_buffer_attr attributes{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                                    fragmentBytes};
    check(pa_stream_connect_record(stream.get(), monitor.c_str(), &attributes,
                                   PA_STREAM_ADJUST_LATENCY) >= 0);
    // The lock is still held, so no read callback can compare a device with source before it is
    // set.
    source = monitor;
}

// Ends the recording and frees everything; does nothing when there is no loop. Called from outside
// the loop's thread it blocks until that thread has ended, so no handler is running once it
// returns.
void PulseAudioCapture::Impl::stop()
{
    if (!loop)
        return;
    // The loop's thread cannot join itself, so a call from a handler only sets the flag, which the
    // callbacks heed.
    if (pa_threaded_mainloop_in_thread(loop.get())) {
        // From a handler: no more calls come; the owner's stop() finishes the job.
        finished = true;
        return;
    }
    {
        LoopLock lock(loop.get());
        finished = true;
        if (stream) {
            // Cleared before the disconnect, which changes the states of stream and context and
            // would otherwise call back into this object.
            pa_stream_set_read_callback(stream.get(), nullptr, nullptr);
            pa_stream_set_state_callback(stream.get(), nullptr, nullptr);
            pa_stream_set_moved_callback(stream.get(), nullptr, nullptr);
            pa_stream_disconnect(stream.get());
        }
        if (context) {
            pa_context_set_state_callback(context.get(), nullptr, nullptr);
            pa_context_set_subscribe_callback(context.get(), nullptr, nullptr);
            pa_context_disconnect(context.get());
        }
    }
    // Called without the lock: it waits for the loop's thread, which may need the lock to finish
    // what it is doing.
    pa_threaded_mainloop_stop(loop.get());
    // The thread is gone, so no lock is needed. The timer belongs to the loop's API and must go
    // before the loop; stream, context and loop then follow in the reverse order of their
    // creation.
    if (silenceTimer)
        pa_threaded_mainloop_get_api(loop.get())->time_free(silenceTimer);
    silenceTimer = nullptr;
    stream.reset();
    context.reset();
    loop.reset();
    running = false;
}

// Runs on the loop's thread, from callbacks. The flag is set before the handler is called, so an
// error that follows, or a stop() from inside the handler, cannot cause a second report. Before
// start() has succeeded it stays silent, because start() throws the error itself.
void PulseAudioCapture::Impl::report(std::exception_ptr error)
{
    if (!running || finished)
        return;
    finished = true;
    onStop(std::move(error));
}

void PulseAudioCapture::Impl::readAvailable()
{
    const size_t frameBytes = pa_frame_size(pa_stream_get_sample_spec(stream.get()));
    // The flag is tested again for each fragment, since the buffer handler may have called stop()
    // during the last one.
    while (!finished && pa_stream_readable_size(stream.get()) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream.get(), &data, &bytes) < 0) {
            report(std::make_exception_ptr(contextError()));
            return;
        }
        // Zero bytes mean that nothing was there to peek at, and then pa_stream_drop() must not be
        // called.
        if (bytes == 0)
            return;
        const auto frames = qint64(bytes / frameBytes);
        // The server may rescue the stream of a removed sink onto another source, a microphone
        // even: only a monitor we chose is recorded; the silence clock covers the rest.
        const char* device = pa_stream_get_device_name(stream.get());
        // During a move the stream still names the old device while source already names the new
        // one, so both are accepted.
        const bool fromMonitor = device && (source == device || previousSource == device);
        if (!fromMonitor) {
            pa_stream_drop(stream.get());
            continue;
        }
        // A hole (no data) still takes its time, so presentation times stay true to the clock.
        if (data && frames > 0) {
            // The peeked memory belongs to the library and is valid only until the drop below, so
            // the samples are copied into a vector the buffer can keep.
            const auto* first = static_cast<const float*>(data);
            deliver(
                std::make_shared<const std::vector<float>>(first, first + frames * channelCount),
                frames);
        } else {
            // A hole of 480 frames at 48000 Hz hands out no buffer but puts the next one 10 ms
            // later.
            framesCaptured += frames;
        }
        lastDataUs = pa_rtclock_now();
        pa_stream_drop(stream.get());
    }
}

// Both real sound and filled-in silence go through here, so they share one time line. The frames
// are counted even when no handler gets them, before start() is done or after the end.
void PulseAudioCapture::Impl::deliver(std::shared_ptr<const std::vector<float>> samples,
                                      qint64 frames)
{
    if (running && !finished) {
        try {
            // The time is that of the buffer's first frame: after 100 fragments of 480 frames it
            // is 48000/48000, one second.
            onBuffer(AudioSampleBuffer(std::move(samples), channelCount, sampleRate,
                                       MediaTime{framesCaptured, sampleRate}));
        } catch (...) {
            // An exception must not travel through the C library's callback code, so one thrown by
            // the handler ends the recording through report().
            report(std::current_exception());
        }
    }
    framesCaptured += frames;
}

// Under the loop's lock.
void PulseAudioCapture::Impl::startSilenceClock()
{
    // At 48000 Hz this is 48000 * 10000 / 1000000 = 480 frames; at 44100 Hz it is 441. The vector
    // below starts out filled with zeros, which is silence in float samples.
    const auto fragmentFrames = qint64(sampleRate) * qint64(fragmentUs) / qint64(PA_USEC_PER_SEC);
    silence = std::make_shared<const std::vector<float>>(size_t(fragmentFrames * channelCount));
    startUs = lastDataUs = pa_rtclock_now();
    // The caller's lock keeps the timer from firing before silenceTimer is assigned, which
    // silenceCheck() relies on to set it again.
    silenceTimer =
        pa_context_rttime_new(context.get(), startUs + silenceCheckUs, silenceCheck, this);
    check(silenceTimer != nullptr);
}

// Brings the recording up to the clock once data has been missing for 100 ms. If the last data
// came at 1.0 s with 48000 frames counted, a check at 1.1 s finds 52800 frames due and delivers
// ten fragments of 480.
void PulseAudioCapture::Impl::fillSilence(pa_usec_t now)
{
    if (now - lastDataUs < silenceAfterUs)
        return;
    const qint64 fragmentFrames = qint64(silence->size()) / channelCount;
    const auto clockFrames = qint64((now - startUs) * pa_usec_t(sampleRate) / PA_USEC_PER_SEC);
    // Only whole fragments are added, so the count never passes the clock here; a remainder waits
    // for the next check. The buffers share one silent vector, so no samples are copied.
    while (!finished && framesCaptured + fragmentFrames <= clockFrames)
        deliver(silence, fragmentFrames);
}

void PulseAudioCapture::Impl::silenceCheck(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                           void* self)
{
    auto* impl = static_cast<Impl*>(self);
    const pa_usec_t now = pa_rtclock_now();
    impl->fillSilence(now);
    // Such a timer fires once, so each check sets the next one. Even if a handler called stop()
    // during the filling, context and timer still exist, because on this thread stop() only sets a
    // flag.
    pa_context_rttime_restart(impl->context.get(), impl->silenceTimer, now + silenceCheckUs);
}

// Under the loop's lock: the default sink changed, so move the recording to its monitor.
void PulseAudioCapture::Impl::followDefaultSink()
{
    // A stream still connecting cannot be moved; start() asks again once it is ready.
    if (!running)
        return;
    // A request that cannot be sent means the context failed, which its state callback reports.
    sent(OperationPtr(pa_context_get_server_info(
        context.get(),
        [](pa_context* c, const pa_server_info* info, void* self) {
            // This runs on the loop's thread, which also delivers the replies, so waiting as
            // await() does would block it. Each reply sends the next request instead.
            if (!info || !info->default_sink_name)
                return;
            sent(OperationPtr(pa_context_get_sink_info_by_name(
                c, info->default_sink_name,
                [](pa_context*, const pa_sink_info* sink, int, void* me) {
                    if (sink && sink->monitor_source_name)
                        static_cast<Impl*>(me)->moveTo(sink->monitor_source_name);
                },
                self)));
        },
        this)));
}

// Runs when the monitor of the current default sink is known. It names the new source before it
// asks for the move, so that sound arriving from either device during the move is kept.
void PulseAudioCapture::Impl::moveTo(const char* monitor)
{
    // The reply may arrive after the end was reported or a stop was asked for.
    if (finished || !stream)
        return;
    const char* device = pa_stream_get_device_name(stream.get());
    // Already on the right monitor: it is noted as the source, and no move is requested.
    if (device && std::strcmp(device, monitor) == 0) {
        source = monitor;
        return;
    }
    // When the server itself moved the stream away, source is already this monitor; previousSource
    // then stays as it was, and the move is requested again.
    if (source != monitor) {
        previousSource = source;
        source = monitor;
    }
    if (!sent(OperationPtr(pa_context_move_source_output_by_name(
            context.get(), pa_stream_get_index(stream.get()), monitor,
            [](pa_context* c, int success, void* self) {
                // A refused move ends the recording through the stop handler, with the server's
                // error.
                if (!success)
                    static_cast<Impl*>(self)->report(
                        std::make_exception_ptr(pulseError(pa_context_errno(c))));
            },
            this))))
        report(std::make_exception_ptr(contextError()));
}

// Serves both phases: while connecting, the signal wakes the waits, whose own checks throw the
// error; afterwards report() passes a lost connection to the stop handler.
void PulseAudioCapture::Impl::contextStateChanged(pa_context* context, void* self)
{
    auto* impl = static_cast<Impl*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        impl->report(std::make_exception_ptr(impl->contextError()));
    pa_threaded_mainloop_signal(impl->loop.get(), 0);
}

void PulseAudioCapture::Impl::streamStateChanged(pa_stream* stream, void* self)
{
    auto* impl = static_cast<Impl*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        // A stream can fail without an error on the context. PA_ERR_KILLED then stands in, so that
        // the report does not carry a message of success.
        const int error = pa_context_errno(impl->context.get());
        impl->report(std::make_exception_ptr(pulseError(error == PA_OK ? PA_ERR_KILLED : error)));
    }
    pa_threaded_mainloop_signal(impl->loop.get(), 0);
}

void PulseAudioCapture::Impl::streamMoved(pa_stream* stream, void* self)
{
    auto* impl = static_cast<Impl*>(self);
    const char* device = pa_stream_get_device_name(stream);
    // A move to source is the one moveTo() asked for. After a move to another device the default
    // sink is looked up again, which leads the stream back to its monitor.
    if (!device || impl->source != device)
        impl->followDefaultSink();
}

void PulseAudioCapture::Impl::streamReadable(pa_stream*, size_t, void* self)
{
    static_cast<Impl*>(self)->readAvailable();
}

void PulseAudioCapture::Impl::serverEvent(pa_context*, pa_subscription_event_type_t type, uint32_t,
                                          void* self)
{
    // The type holds the facility and the kind of change in one number; the mask keeps the
    // facility, and only events about the server itself can mean a new default sink.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<Impl*>(self)->followDefaultSink();
}

PulseAudioCapture::PulseAudioCapture(int sampleRate, int channelCount, BufferHandler onBuffer,
                                     StopHandler onStop)
    : m_impl(
          std::make_unique<Impl>(sampleRate, channelCount, std::move(onBuffer), std::move(onStop)))
{}

// Must not run on the loop's thread, as from a handler: stop() would only set its flag there, and
// freeing the loop has to join that thread.
PulseAudioCapture::~PulseAudioCapture()
{
    stop();
}

void PulseAudioCapture::start()
{
    m_impl->start();
}

void PulseAudioCapture::stop()
{
    m_impl->stop();
}

} // namespace Korvel
