/*
 * Receives a shared screen from PipeWire and keeps its newest picture as an RGB32 image that other
 * threads can wait for and copy. The constructor starts PipeWire's thread, connects to the node
 * and offers formats; once one is agreed, each round of waiting buffers is reduced to the newest,
 * whose pixels are copied into the shared picture. Callers normally wait for a frame or for
 * stillness first and then copy the part they need. The loop's lock guards setting up the PipeWire
 * objects, while a separate mutex guards the format, picture and failure text. The first failure
 * is kept for good, and waits and copies throw it from then on.
 */
#include "PipeWireStream.h"

#include "PlatformError.h"
#include "UniqueFd.h"

#include <QCoreApplication>
#include <QPainter>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <time.h>
#include <unistd.h>

// SPA's pod builders are C macros made of compound literals and C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

namespace Korvel {

namespace {

// These deleters let unique_ptr own PipeWire's C objects, so a constructor that throws halfway
// releases what it has made.
struct ThreadLoopDeleter
{
    void operator()(pw_thread_loop* loop) const { pw_thread_loop_destroy(loop); }
};
struct ContextDeleter
{
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};
struct CoreDeleter
{
    void operator()(pw_core* core) const { pw_core_disconnect(core); }
};
struct StreamDeleter
{
    void operator()(pw_stream* stream) const { pw_stream_destroy(stream); }
};

// Holds the thread loop's lock for a scope.
class LoopLock
{
public:
    explicit LoopLock(pw_thread_loop* loop) : m_loop(loop) { pw_thread_loop_lock(m_loop); }
    ~LoopLock() { pw_thread_loop_unlock(m_loop); }
    // A copy would unlock the loop a second time.
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pw_thread_loop* m_loop;
};

// The pod is built inside the builder's storage, so that storage must live until the stream has
// taken the parameters.
const spa_pod* formatParameter(spa_pod_builder* builder)
{
    const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle minimumSize = SPA_RECTANGLE(1, 1);
    const spa_rectangle maximumSize = SPA_RECTANGLE(16384, 16384);
    const spa_fraction defaultRate = SPA_FRACTION(30, 1);
    const spa_fraction minimumRate = SPA_FRACTION(0, 1);
    const spa_fraction maximumRate = SPA_FRACTION(1000, 1);
    // The first BGRx is the default and the next four ids are the choices, hence the count of 5.
    // Each has four bytes per pixel, which the stride arithmetic in take relies on, and a new
    // format here needs its own case in copyRow. The rate range starts at 0/1 so that a source
    // with a variable rate can match.
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_xRGB),
        SPA_FORMAT_VIDEO_size,
        SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minimumSize, &maximumSize),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minimumRate, &maximumRate)));
}

// Shared memory only, and a header that carries each frame's presentation time.
void bufferParameters(spa_pod_builder* builder, const spa_pod** params)
{
    // The data types are a bit mask, one bit for each kind of memory accepted. Both pods live in
    // the builder's storage, as in formatParameter.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
}

// The clock that frame times are compared on. The cast comes before the multiplication to keep it
// in 64 bits: 5 s and 250 ns give 5000000250.
qint64 monotonicNowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

// The state shared by PipeWire's callbacks and the callers. Its address is handed to both
// listeners as their user data, so it must stay put for as long as they are attached.
struct PipeWireStream::Private
{
    // The order matters: members are destroyed last to first, so the stream goes before its core,
    // the core before its context and the context before its loop.
    std::unique_ptr<pw_thread_loop, ThreadLoopDeleter> loop;
    std::unique_ptr<pw_context, ContextDeleter> context;
    std::unique_ptr<pw_core, CoreDeleter> core;
    std::unique_ptr<pw_stream, StreamDeleter> stream;
    spa_hook coreListener{};
    spa_hook streamListener{};

    // Written on PipeWire's thread (format and frames), read by callers.
    std::mutex mutex;
    // Signalled for a new picture and for a failure alike, so each wait has to test for both.
    std::condition_variable changed;
    // The format and size are those agreed for coming buffers; the latest picture keeps its old
    // size until a buffer of the new one is copied.
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    QSize size;
    QImage latest;
    PipeWireFrame frame;
    QString failure;

    // An empty text means no failure. Only the first is kept, because an error is often followed
    // by the stream ending, and the later, vaguer text would hide the cause.
    void fail(const QString& text)
    {
        std::lock_guard lock(mutex);
        if (failure.isEmpty())
            failure = text;
        changed.notify_all();
    }

    // Runs when the stream's format is agreed or changes, for example after a shared window is
    // resized. The answer with buffer parameters lets PipeWire go on to allocate buffers.
    void formatChanged(const spa_pod* param)
    {
        spa_video_info_raw info{};
        // A null parameter means that the format was cleared; the previous format and size then
        // stay.
        if (!param || spa_format_video_raw_parse(param, &info) < 0)
            return;
        {
            std::lock_guard lock(mutex);
            format = info.format;
            size = QSize(int(info.size.width), int(info.size.height));
        }
        uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_pod* params[2];
        bufferParameters(&builder, params);
        pw_stream_update_params(stream.get(), params, 2);
    }

    // Every dequeued buffer must be queued again, or the stream runs out of them. With three
    // waiting, the first two go back unread and the third is copied. Since take copies the pixels,
    // its buffer can go back at once, whether or not it held a usable picture.
    void process()
    {
        // Only the newest waiting buffer matters; older ones go straight back.
        pw_buffer* buffer = nullptr;
        while (pw_buffer* next = pw_stream_dequeue_buffer(stream.get())) {
            if (buffer)
                pw_stream_queue_buffer(stream.get(), buffer);
            buffer = next;
        }
        if (!buffer)
            return;
        take(buffer->buffer);
        pw_stream_queue_buffer(stream.get(), buffer);
    }

    void take(spa_buffer* buffer)
    {
        if (buffer->n_datas < 1)
            return;
        const spa_data& data = buffer->datas[0];
        // Buffers that only move the pointer or that the compositor could not fill carry no
        // picture; neither does a dma-buf that could not be mapped.
        if (!data.data || !data.chunk || data.chunk->size == 0 ||
            (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return;
        // The header is optional: a buffer without one is still used, and only its time is then
        // taken from the clock.
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
            return;

        // Held for the whole copy, so that no caller sees a half-written picture and the format
        // and size cannot change between rows.
        std::lock_guard lock(mutex);
        const int width = size.width();
        const int height = size.height();
        // A stride that is not given means tightly packed rows: 1920 pixels make 7680 bytes.
        const int stride = data.chunk->stride > 0 ? data.chunk->stride : width * 4;
        // The rows must lie within the mapped memory before any is read. At 1920 by 1080 with a
        // stride of 7680 and offset 0 they need 8294400 bytes; a smaller buffer is skipped, which
        // leaves the last picture in place. The sum is done in 64 bits so that large values cannot
        // wrap.
        if (format == SPA_VIDEO_FORMAT_UNKNOWN || width <= 0 || height <= 0 || stride < width * 4 ||
            quint64(data.chunk->offset) + quint64(stride) * quint64(height) > data.maxsize)
            return;
        // The same image is written over again until the size changes, which avoids an allocation
        // per frame.
        if (latest.size() != QSize(width, height))
            latest = QImage(width, height, QImage::Format_RGB32);
        const auto* source = static_cast<const uchar*>(data.data) + data.chunk->offset;
        for (int y = 0; y < height; ++y)
            copyRow(source + qsizetype(y) * stride, reinterpret_cast<quint32*>(latest.scanLine(y)),
                    width);
        // Counts accepted pictures only, so skipped buffers never wake a waiting caller.
        frame.sequence += 1;
        // Without a presentation time the moment of the copy stands in for it.
        frame.presentedNs = header && header->pts > 0 ? qint64(header->pts) : monotonicNowNs();
        changed.notify_all();
    }

    // Into 0xffRRGGBB, the byte order of BGRx on a little-endian machine.
    void copyRow(const uchar* from, quint32* to, int width) const
    {
        switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            std::memcpy(to, from, size_t(width) * 4);
            // The fourth byte is undefined in BGRx and alpha in BGRA; RGB32 wants it opaque. Bytes
            // 10 20 30 00 in hex are read as 0x00302010 and become 0xff302010.
            for (int x = 0; x < width; ++x)
                to[x] |= 0xff000000u;
            return;
        case SPA_VIDEO_FORMAT_RGBx:
            // Red comes first here, so the bytes are placed one by one: 30 20 10 in hex give
            // 0xff302010.
            for (int x = 0; x < width; ++x, from += 4)
                to[x] = 0xff000000u | quint32(from[0]) << 16 | quint32(from[1]) << 8 | from[2];
            return;
        default: // xRGB
            for (int x = 0; x < width; ++x, from += 4)
                to[x] = 0xff000000u | quint32(from[1]) << 16 | quint32(from[2]) << 8 | from[3];
            return;
        }
    }

    // The listener keeps a pointer to this table instead of a copy, so it is static and outlives
    // every stream.
    static const pw_stream_events* streamEvents()
    {
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void* self, pw_stream_state, pw_stream_state state,
                                 const char* error) {
                auto* d = static_cast<Private*>(self);
                if (state == PW_STREAM_STATE_ERROR)
                    d->fail(QCoreApplication::translate("Korvel::PipeWireStream",
                                                        "The screen share failed: %1")
                                .arg(QString::fromUtf8(error ? error : "unknown error")));
                else if (state == PW_STREAM_STATE_UNCONNECTED)
                    d->fail(QCoreApplication::translate("Korvel::PipeWireStream",
                                                        "The screen share ended."));
            };
            e.param_changed = [](void* self, uint32_t id, const spa_pod* param) {
                if (id == SPA_PARAM_Format)
                    static_cast<Private*>(self)->formatChanged(param);
            };
            e.process = [](void* self) { static_cast<Private*>(self)->process(); };
            return e;
        }();
        return &events;
    }

    static const pw_core_events* coreEvents()
    {
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = [](void* self, uint32_t id, int, int res, const char* message) {
                // Errors on other ids concern a single object; only one on the core itself means
                // that the connection is lost.
                if (id == PW_ID_CORE)
                    static_cast<Private*>(self)->fail(
                        QCoreApplication::translate("Korvel::PipeWireStream",
                                                    "The connection to PipeWire failed: %1")
                            .arg(QString::fromUtf8(message ? message : spa_strerror(res))));
            };
            return e;
        }();
        return &events;
    }
};

PipeWireStream::PipeWireStream(int fd, quint32 nodeID) : d(std::make_unique<Private>())
{
    // PipeWire's library is set up once per process, even when several threads make streams at the
    // same time.
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    d->loop.reset(pw_thread_loop_new("korvel-pipewire", nullptr));
    if (!d->loop)
        throw PlatformError(QCoreApplication::translate("Korvel::PipeWireStream",
                                                        "PipeWire's thread cannot be made."));
    if (pw_thread_loop_start(d->loop.get()) < 0)
        throw PlatformError(QCoreApplication::translate("Korvel::PipeWireStream",
                                                        "PipeWire's thread cannot be started."));

    // The thread is already running. Holding its lock to the end of the constructor keeps
    // callbacks from being dispatched there before the stream pointer that formatChanged and
    // process use is stored.
    LoopLock lock(d->loop.get());
    d->context.reset(pw_context_new(pw_thread_loop_get_loop(d->loop.get()), nullptr, 0));
    if (!d->context)
        throw PlatformError(QCoreApplication::translate("Korvel::PipeWireStream",
                                                        "A PipeWire context cannot be made."));
    // The core gets a duplicate, so the caller still owns the descriptor it passed in. The minimum
    // of 3 keeps the duplicate clear of the standard streams.
    UniqueFd own(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!own)
        throw PlatformError(QCoreApplication::translate("Korvel::PipeWireStream",
                                                        "The PipeWire remote cannot be opened."));
    // The core takes the descriptor over, and closes it itself should the connection fail.
    d->core.reset(pw_context_connect_fd(d->context.get(), own.release(), nullptr, 0));
    if (!d->core)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::PipeWireStream", "Korvel cannot connect to the portal's PipeWire remote."));
    pw_core_add_listener(d->core.get(), &d->coreListener, Private::coreEvents(), d.get());

    d->stream.reset(
        pw_stream_new(d->core.get(), "Korvel screen",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr)));
    if (!d->stream)
        throw PlatformError(QCoreApplication::translate("Korvel::PipeWireStream",
                                                        "A PipeWire stream cannot be made."));
    // Attached before connecting, so that no state change or format is missed.
    pw_stream_add_listener(d->stream.get(), &d->streamListener, Private::streamEvents(), d.get());

    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_pod* params[] = {formatParameter(&builder)};
    // Mapping the buffers is what gives take a pointer to read. Without the real-time flag,
    // process runs on the loop's thread, where it may block on the mutex and copy a whole picture.
    const int connected = pw_stream_connect(
        d->stream.get(), PW_DIRECTION_INPUT, nodeID,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (connected < 0)
        throw PlatformError(QCoreApplication::translate("Korvel::PipeWireStream",
                                                        "The screen share cannot be connected: %1")
                                .arg(QString::fromUtf8(spa_strerror(connected))));
}

// Must not run on PipeWire's own thread or with the loop's lock held, as stopping waits for that
// thread to end.
PipeWireStream::~PipeWireStream()
{
    // With its thread stopped, nothing calls back while the objects go, newest first.
    if (d->loop)
        pw_thread_loop_stop(d->loop.get());
    // Detached first, because taking a stream down can itself report a state change, which would
    // be recorded as a failure.
    if (d->stream)
        spa_hook_remove(&d->streamListener);
    d->stream.reset();
    if (d->core)
        spa_hook_remove(&d->coreListener);
    d->core.reset();
    d->context.reset();
    d->loop.reset();
}

// Returns once a picture is both newer than the given sequence and presented no earlier than the
// given time, which is on the monotonic clock. After sequence 7, picture 8 does not end the wait
// if it was presented too early. A failure is thrown even when a picture fits. Only the frame's
// description is returned, and copyLatest may already deliver a newer picture.
PipeWireFrame PipeWireStream::waitForFrame(quint64 afterSequence, qint64 notBeforeNs,
                                           std::chrono::milliseconds limit)
{
    std::unique_lock lock(d->mutex);
    const bool arrived = d->changed.wait_for(lock, limit, [&] {
        return !d->failure.isEmpty() ||
               (d->frame.sequence > afterSequence && d->frame.presentedNs >= notBeforeNs);
    });
    if (!d->failure.isEmpty())
        throw PlatformError(d->failure);
    if (!arrived)
        throw PlatformError(QCoreApplication::translate("Korvel::PipeWireStream",
                                                        "The screen share delivered no picture."));
    return d->frame;
}

// Returns once no picture has arrived for the quiet period, or silently when the limit is reached.
// With 100 ms of quiet and pictures at 40 and 80 ms, it returns at about 180 ms. The limit is
// tested only between waits, so the last one can overrun it by up to the quiet period.
void PipeWireStream::waitUntilStill(std::chrono::milliseconds quiet,
                                    std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(d->mutex);
    while (std::chrono::steady_clock::now() < deadline) {
        // Read with the mutex held, which only the wait releases, so a picture cannot slip in
        // between unnoticed.
        const quint64 seen = d->frame.sequence;
        const bool moved = d->changed.wait_for(
            lock, quiet, [&] { return !d->failure.isEmpty() || d->frame.sequence > seen; });
        if (!d->failure.isEmpty())
            throw PlatformError(d->failure);
        if (!moved)
            return;
    }
}

// Fills the whole of the output with the given part of the latest picture, scaled if their sizes
// differ.
void PipeWireStream::copyLatest(const QRect& sourcePx, QImage& out)
{
    std::lock_guard lock(d->mutex);
    if (!d->failure.isEmpty())
        throw PlatformError(d->failure);
    // A null output gets the size of the part asked for. One in another format is replaced at its
    // own size, and an RGB32 one is drawn into as it is.
    if (out.isNull() || out.format() != QImage::Format_RGB32)
        out = QImage(out.isNull() ? sourcePx.size() : out.size(), QImage::Format_RGB32);
    // The whole picture at its own size needs no painter.
    if (sourcePx == d->latest.rect() && out.size() == d->latest.size()) {
        std::memcpy(out.bits(), d->latest.constBits(), size_t(out.sizeInBytes()));
        return;
    }
    // The black remains wherever the part asked for reaches beyond the picture.
    out.fill(Qt::black);
    QPainter painter(&out);
    // Smoothing is for scaling only; a plain crop keeps its exact pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, out.size() != sourcePx.size());
    painter.drawImage(QRectF(out.rect()), d->latest, QRectF(sourcePx));
}

// The size of the last picture copied, not of the format agreed since; it is empty until the first
// picture arrives.
QSize PipeWireStream::frameSize()
{
    std::lock_guard lock(d->mutex);
    return d->latest.size();
}

} // namespace Korvel

#pragma GCC diagnostic pop
