// How long the region selector takes to cover the screens, and what a frame of dragging costs.
// Run by hand on a desktop, for example:
//   scripts/headless-desktop.sh run --monitors 2 [--compositor] -- build/bench/bench_RegionSelector
#include "LinuxPlatform.h"
#include "RegionSelector.h"
#include "SelectionView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <cstdio>
#include <ctime>

using Korvel::RegionSelector;
using Korvel::SelectionView;

namespace {

// Processor time of all threads in this process. Time spent asleep does not advance it, so waiting
// for a frame adds nothing, and neither does work done by the display server.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Finds the selector's windows by searching the application's visible top-level windows, so it has
// to be called after begin().
QList<SelectionView*> overlays()
{
    QList<SelectionView*> views;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* view = qobject_cast<SelectionView*>(window); view && view->isVisible())
            views.append(view);
    return views;
}

// Counts the frames a window paints.
class FrameCounter : public QObject
{
public:
    int frames = 0;

protected:
    // Returning false passes the event on to the window, which still paints as usual; the filter
    // only counts update requests.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++frames;
        return false;
    }
};

// Follows Qt's rule for buttons: a move has no button of its own but reports the left one as held,
// and a release names the left button but reports none held. sendEvent delivers straight to the
// window before returning, without the window system.
void send(QWindow* window, QEvent::Type type, QPointF at)
{
    QMouseEvent event(type, at, at, window->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// Runs the event loop until the condition holds, or gives up after five seconds. A condition that
// is already true returns without handling any events.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000)
            return false;
        // Blocks until something happens, so waiting costs no CPU time.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    RegionSelector selector(Korvel::makeLinuxWindowSystem());
    constexpr int rounds = 10;
    constexpr int movesPerRound = 200;
    double openMs = 0;
    double frameCpuMs = 0;
    int frames = 0;

    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer open;
        open.start();
        selector.begin([](const QRectF&, QScreen*) {});
        const QList<SelectionView*> views = overlays();
        // Being visible is not enough: isExposed() says that the window system is actually showing
        // the window, so the time runs until the last screen is covered.
        if (!waitUntil([&] {
                return std::all_of(views.begin(), views.end(),
                                   [](SelectionView* v) { return v->isExposed(); });
            })) {
            std::fprintf(stderr, "the overlays were never shown\n");
            return 1;
        }
        openMs += double(open.nsecsElapsed()) / 1e6;

        SelectionView* view = views.first();
        FrameCounter counter;
        // Installed only once the overlays are shown, so their first paints are not counted as
        // drag frames.
        view->installEventFilter(&counter);
        send(view, QEvent::MouseButtonPress, {100, 100});
        // The side swings between 200 and 800 as the sine goes from -1 to 1, and the height is 0.6
        // of it. At i = 0 it is 500, so the pointer goes to (600, 400).
        for (int i = 0; i < movesPerRound; ++i) {
            // A drag that grows and shrinks, as a hand does.
            const double side = 200 + 300 * (1 + std::sin(i / 10.0));
            // Taken before the move is sent, so that the wait below ends on a frame that came
            // after it.
            const int before = counter.frames;
            const double start = cpuMs();
            send(view, QEvent::MouseMove, {100 + side, 100 + side * 0.6});
            // Waiting for a frame after each move keeps several moves from being merged into one
            // repaint, which would make a frame look cheaper than it is.
            waitUntil([&] { return counter.frames > before; });
            frameCpuMs += cpuMs() - start;
            ++frames;
        }
        view->removeEventFilter(&counter);
        // Ends the drag before the next round calls begin() on the same selector. The filter is
        // already gone, so painting caused by the release is not counted.
        send(view, QEvent::MouseButtonRelease, {700, 460});
    }
    std::printf("screens %lld, %s\n", qlonglong(QGuiApplication::screens().size()),
                qPrintable(QGuiApplication::primaryScreen()->name()));
    std::printf("begin until every overlay is shown: %.1f ms (mean of %d)\n", openMs / rounds,
                rounds);
    std::printf("CPU per drag frame: %.3f ms (mean of %d)\n", frameCpuMs / frames, frames);
    return 0;
}
