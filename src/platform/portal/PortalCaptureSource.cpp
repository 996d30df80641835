#include "PortalCaptureSource.h"

#include "PipeWireStream.h"
#include "PlatformError.h"
#include "ScreenCastPortal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <chrono>
#include <cmath>

namespace Korvel {

namespace {

// The compositor sends the first frame 25–50 ms after the stream connects; a loaded machine may
// take far longer.
constexpr std::chrono::seconds firstFrameLimit(10);
// GNOME's dialog fades out in about a fifth of a second, but a busy compositor paints its last
// frames late; a screen that plays video never stands still, so the wait has an end.
constexpr std::chrono::milliseconds dialogGone(300);
constexpr std::chrono::milliseconds dialogGoneLimit(2000);
// Korvel's windows hidden or minimised: a frame the compositor made this long after is without
// them. A still screen sends none, and then the latest frame already is.
constexpr std::chrono::milliseconds windowsGone(60);
constexpr std::chrono::milliseconds windowsGoneLimit(1000);

qint64 monotonicNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits for the compositor to have drawn the screen without the windows Korvel took away at
// `goneAtNs`: a stream connected just after can still deliver a frame made before.
void awaitFrameWithout(PipeWireStream& stream, qint64 goneAtNs)
{
    const qint64 notBeforeNs =
        goneAtNs + std::chrono::duration_cast<std::chrono::nanoseconds>(windowsGone).count();
    try {
        stream.waitForFrame(0, notBeforeNs, windowsGoneLimit);
    } catch (const PlatformError&) {
        // No later frame on a still screen; a stream that failed fails the copy that follows.
    }
}

QList<QScreen*> qtScreens()
{
    // Without a QGuiApplication, as in a console process, there are no screens and the list is
    // empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    return QGuiApplication::screens();
}

// Returns only once `work` has run, so callers may capture `this` or locals by reference. A
// blocking queued call to the current thread would deadlock, hence the direct call there; without
// an application there is no thread to hand over to.
template <typename Work> void onGuiThread(Work work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

// Hides Korvel's visible windows for its lifetime; the compositor shows whatever lies below.
class HiddenWindows
{
public:
    HiddenWindows()
    {
        onGuiThread([this] {
            if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                return;
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->isVisible()) {
                    m_windows.append(window);
                    m_states.append(window->windowStates());
                    window->hide();
                }
            }
        });
    }
    ~HiddenWindows()
    {
        onGuiThread([this] {
            for (qsizetype i = 0; i < m_windows.size(); ++i) {
                if (QWindow* window = m_windows.at(i)) {
                    window->setWindowStates(m_states.at(i));
                    window->setVisible(true);
                }
            }
        });
    }
    HiddenWindows(const HiddenWindows&) = delete;
    HiddenWindows& operator=(const HiddenWindows&) = delete;
    bool hidSome() const { return !m_windows.isEmpty(); }

private:
    QList<QPointer<QWindow>> m_windows;
    QList<Qt::WindowStates> m_states;
};

// The compositor places Korvel's windows, so they may lie on the recorded area: a recording
// minimises them, and the user brings one back from the overview, the dock or the window switcher
// (Stop is on it). Transient windows (the popover, menus) close by themselves. The compositor
// never says when a window is restored, so they are not shown again after the recording.
// Whether there was one to minimise.
bool minimiseWindows()
{
    bool minimised = false;
    onGuiThread([&minimised] {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            const Qt::WindowType type = window->type();
            if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog)) {
                window->showMinimized();
                minimised = true;
            }
        }
    });
    return minimised;
}

bool excludesKorvel(const ScreenArea& area)
{
    const qint64 own = QCoreApplication::applicationPid();
    for (const RunningApplication& application : area.excludingApplications) {
        if (application.processID == own)
            return true;
    }
    return false;
}

} // namespace

PortalFrameSource::PortalFrameSource(std::unique_ptr<ScreenCastSession> session,
                                     std::unique_ptr<PipeWireStream> stream, QRect sourcePx,
                                     QSize outputSize)
    : m_session(std::move(session)), m_stream(std::move(stream)), m_sourcePx(sourcePx),
      m_outputSize(outputSize)
{}

// The stream goes before the session whose remote it uses.
PortalFrameSource::~PortalFrameSource()
{
    // Destruction in reverse order of declaration would do the same; the explicit reset keeps the
    // order should the members be rearranged.
    m_stream.reset();
}

void PortalFrameSource::grab(QImage& frame)
{
    // A frame that already fits is reused, so a caller passing the same image avoids an allocation
    // per grab. As `frame` is never null afterwards, copyLatest scales to m_outputSize instead of
    // choosing its own size.
    if (frame.size() != m_outputSize || frame.format() != QImage::Format_RGB32)
        frame = QImage(m_outputSize, QImage::Format_RGB32);
    m_stream->copyLatest(m_sourcePx, frame);
}

PortalCaptureSource::PortalCaptureSource() : m_portal(std::make_unique<ScreenCastPortal>()) {}

PortalCaptureSource::~PortalCaptureSource() = default;

ScreenContent PortalCaptureSource::content()
{
    ScreenContent content;
    const QList<QScreen*> screens = qtScreens();
    for (qsizetype i = 0; i < screens.size(); ++i)
        content.displays.push_back(Display{quint32(i + 1), QRectF(screens.at(i)->geometry()),
                                           screens.at(i)->devicePixelRatio()});
    content.applications.push_back(RunningApplication{QCoreApplication::applicationPid()});
    return content;
}

quint32 PortalCaptureSource::mainDisplayID()
{
    const QList<QScreen*> screens = qtScreens();
    if (screens.isEmpty())
        throw PlatformError(QCoreApplication::translate("Korvel::PortalCaptureSource",
                                                        "The Wayland session shows no screen."));
    const qsizetype index = screens.indexOf(QGuiApplication::primaryScreen());
    return quint32(index < 0 ? 1 : index + 1);
}

std::optional<quint32> PortalCaptureSource::displayID(const QScreen* screen)
{
    const qsizetype index = qtScreens().indexOf(const_cast<QScreen*>(screen));
    if (index < 0)
        return std::nullopt;
    return quint32(index + 1);
}

// The portal's own dialog is the consent, asked at the capture: there is nothing to ask before.
// A portal that cannot share a monitor is no refusal either; the capture says why.
bool PortalCaptureSource::preflight()
{
    return true;
}

PortalCaptureSource::Opened PortalCaptureSource::open(const ScreenArea& area, bool withPointer)
{
    if (const std::optional<QString> why = m_portal->whyNoMonitors())
        throw PlatformError(*why);
    Opened opened;
    opened.session = m_portal->openSession(withPointer);
    opened.stream =
        std::make_unique<PipeWireStream>(opened.session->pipeWireFd(), opened.session->nodeID());
    opened.stream->waitForFrame(0, 0, firstFrameLimit);
    const QSize framePx = opened.stream->frameSize();
    // The stream is in the monitor's pixels, the area in the screen's logical points.
    const QRectF display = area.display.frame;
    const qreal scale = display.width() > 0 ? framePx.width() / display.width() : 1.0;
    const QRectF source = area.sourceRect.value_or(QRectF(QPointF(0, 0), display.size()));
    opened.sourcePx =
        QRect(int(std::lround(source.x() * scale)), int(std::lround(source.y() * scale)),
              int(std::lround(source.width() * scale)), int(std::lround(source.height() * scale)));
    if (opened.sourcePx.isEmpty())
        throw PlatformError(QCoreApplication::translate("Korvel::PortalCaptureSource",
                                                        "The area to capture is empty."));
    opened.outputSize = area.sizePx.isEmpty() ? opened.sourcePx.size() : area.sizePx;
    return opened;
}

QImage PortalCaptureSource::captureImage(const ScreenArea& area)
{
    std::optional<HiddenWindows> hidden;
    if (excludesKorvel(area))
        hidden.emplace();
    const qint64 hiddenAtNs = monotonicNowNs();
    Opened opened = open(area, false);
    // The first frames after the user's Share still show the dialog going away.
    if (opened.session->askedTheUser())
        opened.stream->waitUntilStill(dialogGone, dialogGoneLimit);
    else if (hidden && hidden->hidSome())
        awaitFrameWithout(*opened.stream, hiddenAtNs);
    QImage image(opened.outputSize, QImage::Format_RGB32);
    opened.stream->copyLatest(opened.sourcePx, image);
    opened.stream.reset();
    return image;
}

std::unique_ptr<PortalFrameSource> PortalCaptureSource::makeFrameSource(const ScreenArea& area)
{
    // Gone before the session starts, and the first frame handed out is one without them.
    const bool minimised = excludesKorvel(area) && minimiseWindows();
    const qint64 minimisedAtNs = monotonicNowNs();
    Opened opened = open(area, area.showsCursor);
    if (minimised)
        awaitFrameWithout(*opened.stream, minimisedAtNs);
    return std::make_unique<PortalFrameSource>(std::move(opened.session), std::move(opened.stream),
                                               opened.sourcePx, opened.outputSize);
}

VideoFrames PortalCaptureSource::makeVideoFrames(const ScreenArea& area)
{
    std::shared_ptr<PortalFrameSource> frames = makeFrameSource(area);
    return {[frames](QImage& frame) { frames->grab(frame); }, frames->outputSize()};
}

} // namespace Korvel
