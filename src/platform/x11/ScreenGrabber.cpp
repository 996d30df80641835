#include "ScreenGrabber.h"

#include "CaptureArea.h"
#include "FrameCompositor.h"
#include "PlatformError.h"
#include "PointerBlender.h"
#include "ShmSegment.h"
#include "XcbSupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace Korvel {

using namespace X11;

namespace {

// How one frame is read, decided once before it is.
struct FramePlan
{
    // The screen as it shows is the frame (nothing left out lies in the area); else the frame
    // is composed from the windows.
    bool plain = true;
    // A plain read that lands whole in memory of the output's size: no scratch, no scaling.
    bool direct = false;
};

PlatformError unreadableScreen()
{
    return PlatformError(QCoreApplication::translate("Korvel::ScreenGrabber",
                                                     "The X server could not read the screen."));
}

} // namespace

struct ScreenGrabber::Private
{
    ScreenGrabberSettings settings;
    Connection connection;
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t root = 0;
    // The display as set up, to tell whether a grabber made earlier still matches it.
    QRect monitorPixels;
    QSize rootSize;

    CaptureArea area;
    PointerBlender pointer;
    QString exclusionUnavailable;

    // Frames' memory, made on the first frame (screenshots need none): the source's visible part
    // for plain reads, or the output for composed ones, which the server may render straight
    // into. Declared before the compositor, whose pixmaps it may back.
    std::unique_ptr<ShmSegment> shm;
    bool sharedPixmaps = false;
    bool targetsPrepared = false;
    QImage plainScratch; // the source rectangle, for a plain read that is not direct
    QImage lentFrame;    // lendFrame()'s, where it cannot lend the segment itself
    // A snapshot's segment, attached and touched on both sides ahead of the snapshot.
    std::unique_ptr<ShmSegment> imageSegment;
    // Only while frames are composed.
    std::unique_ptr<FrameCompositor> compositor;

    ~Private()
    {
        compositor.reset();
        shm.reset();
        imageSegment.reset();
        if (c && !xcb_connection_has_error(c))
            xcb_flush(c);
    }

    void setUp();
    FramePlan planFrame();
    void prepareTargets();
    void grabInto(QImage& frame, const FramePlan& plan);
    void readPlain(QImage& frame, bool direct);
    // The composed frame in `frame`. `backing`: the segment the server composed `drawable`
    // into, if any; `wrapped`: the segment `frame` is an image over, if any.
    void readComposed(QImage& frame, xcb_drawable_t drawable, const ShmSegment* backing,
                      ShmSegment* wrapped);
    // The screen read straight into the segment, which the image then owns.
    QImage readScreenInto(std::unique_ptr<ShmSegment> segment);
    // MIT-SHM into `segment` where there is one, GetImage into `plain` otherwise; the pointer,
    // when given, is asked for in the same round trip.
    const uchar* readPixels(xcb_drawable_t drawable, QRect rect, ShmSegment* segment,
                            Reply<xcb_get_image_reply_t>& plain, PointerBlender* withPointer);
};

void ScreenGrabber::Private::setUp()
{
    int screenNumber = 0;
    connection = connectToDisplay(settings.x11DisplayName, &screenNumber);
    c = connection.get();
    screen = screenOf(c, screenNumber);
    root = screen->root;

    const std::vector<Monitor> all = monitors(c, screen);
    const auto monitor = std::find_if(all.begin(), all.end(), [&](const Monitor& m) {
        return m.name == settings.display.displayID;
    });
    if (monitor == all.end())
        throw PlatformError(QCoreApplication::translate("Korvel::ScreenGrabber",
                                                        "The display is no longer connected."));
    monitorPixels = monitor->pixelRect;
    rootSize = QSize(screen->width_in_pixels, screen->height_in_pixels);
    const qreal scale = settings.display.scale > 0 ? settings.display.scale : 1.0;
    area = CaptureArea(*monitor, all, rootSize, settings.sourceRect, scale, settings.outputSize);
    pointer = PointerBlender(c, settings.showsCursor, area);
    if (settings.composesWindows)
        compositor = FrameCompositor::create(c, screen, area, settings.excludedProcessIDs,
                                             exclusionUnavailable);
    checkConnection(c);
}

// The one place that tells a frame read from the screen as it shows from a composed one:
// decided frame by frame, as windows move in and out of the area.
FramePlan ScreenGrabber::Private::planFrame()
{
    if (!compositor)
        return {true, area.readsWhole()};
    WindowStack& windows = compositor->windows();
    windows.drainEvents();
    const bool plain = area.readsWhole() && !windows.excludedWindowShows(area.visiblePixels);
    return {plain, plain};
}

void ScreenGrabber::Private::prepareTargets()
{
    if (targetsPrepared)
        return;
    targetsPrepared = true;
    if (!compositor) {
        plainScratch = QImage(area.sourcePixels.size(), QImage::Format_RGB32);
        plainScratch.fill(Qt::black);
        shm = ShmSegment::attach(c, size_t(area.visiblePixels.width()) *
                                        size_t(area.visiblePixels.height()) * 4);
        return;
    }
    shm = ShmSegment::attach(c, area.outputBytes());
    sharedPixmaps = shm && compositor->serverSharesPixmaps();
    compositor->prepareTarget(sharedPixmaps ? shm.get() : nullptr);
}

void ScreenGrabber::Private::grabInto(QImage& frame, const FramePlan& plan)
{
    prepareTargets();
    if (frame.size() != area.output || frame.format() != QImage::Format_RGB32)
        frame = QImage(area.output, QImage::Format_RGB32);
    if (plan.plain) {
        readPlain(frame, plan.direct);
        return;
    }
    const FrameCompositor::Target& target = compositor->target();
    compositor->compose(target.picture.get());
    readComposed(frame, target.pixmap.get(), sharedPixmaps ? shm.get() : nullptr, nullptr);
}

const uchar* ScreenGrabber::Private::readPixels(xcb_drawable_t drawable, QRect rect,
                                                ShmSegment* segment,
                                                Reply<xcb_get_image_reply_t>& plain,
                                                PointerBlender* withPointer)
{
    const size_t bytes = size_t(rect.width()) * size_t(rect.height()) * 4;
    if (segment) {
        const auto cookie =
            xcb_shm_get_image(c, drawable, i16(rect.x()), i16(rect.y()), u16(rect.width()),
                              u16(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id(), 0);
        if (withPointer)
            withPointer->request();
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
        checkConnection(c);
        if (!reply)
            throw unreadableScreen();
        return segment->bits();
    }
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, i16(rect.x()),
                                      i16(rect.y()), u16(rect.width()), u16(rect.height()), ~0u);
    if (withPointer)
        withPointer->request();
    plain.reset(xcb_get_image_reply(c, cookie, nullptr));
    checkConnection(c);
    if (!plain || size_t(xcb_get_image_data_length(plain.get())) < bytes)
        throw unreadableScreen();
    return xcb_get_image_data(plain.get());
}

void ScreenGrabber::Private::readComposed(QImage& frame, xcb_drawable_t drawable,
                                          const ShmSegment* backing, ShmSegment* wrapped)
{
    if (backing) {
        // The frame is in shared memory once the server has answered a later request.
        const auto cookie = xcb_get_input_focus(c);
        pointer.request();
        Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, cookie, nullptr));
        checkConnection(c);
        if (!reply)
            throw unreadableScreen();
        if (backing != wrapped)
            std::memcpy(frame.bits(), backing->bits(), area.outputBytes());
    } else {
        Reply<xcb_get_image_reply_t> plain;
        const uchar* pixels = readPixels(drawable, QRect(QPoint(0, 0), area.output),
                                         wrapped ? wrapped : shm.get(), plain, &pointer);
        // A frame that wraps the segment already holds the pixels.
        if (!wrapped)
            std::memcpy(frame.bits(), pixels, area.outputBytes());
    }
    pointer.blendInto(frame);
}

void ScreenGrabber::Private::readPlain(QImage& frame, bool direct)
{
    // Straight into a frame of the source's size that lies wholly on the screen; otherwise
    // through the scratch image, whose parts past the screen stay black.
    QImage& target = direct ? frame : plainScratch;
    const QRect& visible = area.visiblePixels;
    if (!visible.isEmpty()) {
        const int w = visible.width();
        const int h = visible.height();
        Reply<xcb_get_image_reply_t> plainReply;
        const uchar* pixels = readPixels(root, visible, shm.get(), plainReply, &pointer);
        const QPoint offset = visible.topLeft() - area.sourcePixels.topLeft();
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<quint32*>(target.scanLine(offset.y() + y)) + offset.x();
            const auto* in = reinterpret_cast<const quint32*>(pixels + size_t(y) * size_t(w) * 4);
            for (int x = 0; x < w; ++x)
                line[x] = in[x] | 0xff000000u;
        }
        for (const xcb_rectangle_t& r : area.offMonitors)
            for (int y = r.y; y < r.y + r.height; ++y)
                std::fill_n(reinterpret_cast<quint32*>(target.scanLine(y)) + r.x, r.width,
                            0xff000000u);
    } else {
        pointer.request();
    }
    if (!direct && plainScratch.size() == frame.size()) {
        std::memcpy(frame.bits(), plainScratch.constBits(), size_t(frame.sizeInBytes()));
    } else if (!direct) {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), frame.size()), plainScratch);
    }
    pointer.blendInto(frame);
}

QImage ScreenGrabber::Private::readScreenInto(std::unique_ptr<ShmSegment> segment)
{
    Reply<xcb_get_image_reply_t> plainReply;
    readPixels(root, area.visiblePixels, segment.get(), plainReply, nullptr);
    // The server leaves the pad byte of a 24-bit screen at zero; RGB32 wants it opaque.
    auto* pixel = reinterpret_cast<quint32*>(segment->bits());
    const size_t count = size_t(area.output.width()) * size_t(area.output.height());
    for (size_t i = 0; i < count; ++i)
        pixel[i] |= 0xff000000u;
    return segment->releaseAsImage(area.output);
}

ScreenGrabber::ScreenGrabber(const ScreenGrabberSettings& settings) : d(std::make_unique<Private>())
{
    // `d` is a complete object by now, so if setUp() throws, ~Private() still frees what was made.
    d->settings = settings;
    d->setUp();
}

ScreenGrabber::~ScreenGrabber() = default;

QSize ScreenGrabber::outputSize() const
{
    return d->area.output;
}

QString ScreenGrabber::exclusionUnavailableReason() const
{
    return d->exclusionUnavailable;
}

QImage ScreenGrabber::grabImage()
{
    checkConnection(d->c);
    std::unique_ptr<ShmSegment> segment = d->imageSegment
                                              ? std::move(d->imageSegment)
                                              : ShmSegment::attach(d->c, d->area.outputBytes());
    const FramePlan plan = d->planFrame();
    // While nothing left out is on screen (Korvel's own windows have closed before a snapshot),
    // the screen as it shows is exact and far cheaper than composing every window.
    if (segment && plan.direct && !d->pointer.available())
        return d->readScreenInto(std::move(segment));
    if (!segment || !d->compositor) {
        QImage image;
        d->grabInto(image, plan);
        checkConnection(d->c);
        return image;
    }
    // The image is the shared segment itself: no copy, and its pages are touched only once.
    QImage image = segment->wrap(d->area.output);
    FrameCompositor& compositor = *d->compositor;
    if (compositor.serverSharesPixmaps()) {
        const FrameCompositor::Target target = compositor.makeTarget(d->area.output, segment.get());
        compositor.compose(target.picture.get());
        d->readComposed(image, target.pixmap.get(), segment.get(), segment.get());
    } else {
        d->prepareTargets();
        const FrameCompositor::Target& target = compositor.target();
        compositor.compose(target.picture.get());
        d->readComposed(image, target.pixmap.get(), d->sharedPixmaps ? d->shm.get() : nullptr,
                        segment.get());
    }
    checkConnection(d->c);
    return segment->releaseAsImage(d->area.output);
}

void ScreenGrabber::grab(QImage& frame)
{
    checkConnection(d->c);
    d->grabInto(frame, d->planFrame());
    checkConnection(d->c);
}

QImage ScreenGrabber::lendFrame()
{
    checkConnection(d->c);
    const FramePlan plan = d->planFrame();
    d->prepareTargets();
    ShmSegment* shm = d->shm.get();
    if (shm && plan.direct) {
        // The server's pad byte stays as it is: nothing reads a frame's alpha.
        QImage frame = shm->wrap(d->area.output);
        Reply<xcb_get_image_reply_t> unused;
        d->readPixels(d->root, d->area.visiblePixels, shm, unused, &d->pointer);
        d->pointer.blendInto(frame);
        checkConnection(d->c);
        return frame;
    }
    if (!plan.plain && d->sharedPixmaps) {
        QImage frame = shm->wrap(d->area.output);
        const FrameCompositor::Target& target = d->compositor->target();
        d->compositor->compose(target.picture.get());
        d->readComposed(frame, target.pixmap.get(), shm, shm);
        checkConnection(d->c);
        return frame;
    }
    d->grabInto(d->lentFrame, plan);
    checkConnection(d->c);
    return QImage(d->lentFrame.bits(), d->area.output.width(), d->area.output.height(),
                  int(d->lentFrame.bytesPerLine()), QImage::Format_RGB32);
}

void ScreenGrabber::prepareImage()
{
    checkConnection(d->c);
    if (d->imageSegment)
        return;
    const size_t bytes = d->area.outputBytes();
    d->imageSegment = ShmSegment::attach(d->c, bytes);
    if (!d->imageSegment)
        return;
    // Most of a snapshot's time goes into first touches of fresh pages, by the server and by
    // Korvel: one read of the screen into the segment pays them now.
    const QRect readable =
        QRect(QPoint(0, 0), d->area.output).intersected(QRect(QPoint(0, 0), d->rootSize));
    if (!readable.isEmpty()) {
        Reply<xcb_get_image_reply_t> plain;
        d->readPixels(d->root, readable, d->imageSegment.get(), plain, nullptr);
    }
    const auto* pages = reinterpret_cast<volatile const uchar*>(d->imageSegment->bits());
    const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    uchar sum = 0;
    for (size_t at = 0; at < bytes; at += pageSize)
        sum = uchar(sum + pages[at]);
    Q_UNUSED(sum);
    checkConnection(d->c);
}

bool ScreenGrabber::leaveOut(const std::vector<qint64>& processIDs)
{
    if (!processIDs.empty() && !d->settings.composesWindows)
        return false;
    d->settings.excludedProcessIDs = processIDs;
    if (d->compositor)
        d->compositor->windows().leaveOut(processIDs);
    return true;
}

// Tells whether the geometry worked out once in setUp() still holds. The root's size counts
// besides the monitor's place, because visiblePixels was clipped to it. It is asked of the server,
// since the sizes in `screen` are those from the time of connecting.
bool ScreenGrabber::displayUnchanged() const
{
    if (xcb_connection_has_error(d->c))
        return false;
    Reply<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(d->c, xcb_get_geometry(d->c, d->root), nullptr));
    if (!root || QSize(root->width, root->height) != d->rootSize)
        return false;
    const std::vector<Monitor> all = monitors(d->c, d->screen);
    return std::any_of(all.begin(), all.end(), [&](const Monitor& m) {
        return m.name == d->settings.display.displayID && m.pixelRect == d->monitorPixels;
    });
}

} // namespace Korvel
