#include "RegionSelector.h"

#include "SelectionView.h"
#include "Session.h"
#include "WindowSystem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <utility>

namespace Korvel {

void RegionSelector::LaterDeleter::operator()(QObject* object) const
{
    // An overlay is closed from inside its own event handlers, so it may not go at once.
    object->deleteLater();
}

RegionSelector::RegionSelector(std::shared_ptr<WindowSystem> windowSystem, QObject* parent)
    : QObject(parent),
      m_windowSystem(windowSystem ? std::move(windowSystem) : makeNullWindowSystem())
{}

RegionSelector::~RegionSelector()
{
    close();
}

void RegionSelector::begin(Completion completion, std::function<void()> cancelled)
{
    Q_ASSERT(QThread::currentThread() == thread());
    close();
    m_completion = std::move(completion);
    m_cancelled = std::move(cancelled);

    const bool translucent = m_windowSystem->compositingManagerRunning();
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Every picture is taken before the first overlay can appear in one.
    for (QScreen* screen : screens)
        m_windows.push_back(makeOverlay(screen, translucent));
    if (m_windows.empty()) { // no screen to select on: nothing could ever close the selection
        m_completion = nullptr;
        if (const std::function<void()> noSelection = std::exchange(m_cancelled, {}))
            noSelection();
        return;
    }
    // The guides start on the first screen until the pointer is seen on one.
    m_windows.front()->setPointerHere(true);
    pointerAt(QCursor::pos());
    // A Wayland client cannot place its windows: full screen on its own screen is the one way to
    // cover that screen exactly, its top bar included. Keys come through focus, not a grab.
    const bool placedByCompositor = windowPlatform() == WindowPlatform::wayland;
    for (const auto& window : m_windows) {
        if (placedByCompositor)
            window->showFullScreen();
        else
            window->show();
        window->raise();
    }
    // The last overlay gets the keys; Escape on any screen cancels them all.
    m_windows.back()->takeKeyboard();
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
}

std::unique_ptr<SelectionView, RegionSelector::LaterDeleter>
RegionSelector::makeOverlay(QScreen* screen, bool translucent)
{
    const QRect frame = screen->geometry();
    std::unique_ptr<SelectionView, LaterDeleter> view(
        new SelectionView(translucent ? QPixmap() : m_windowSystem->screenPicture(screen)));
    view->setScreen(screen);
    // Bypassing the window manager is what puts the overlay on the screen's exact geometry above
    // every panel; such a window gets no focus from the manager, hence the keyboard grab.
    view->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                   Qt::WindowStaysOnTopHint);
    view->setGeometry(frame);

    QPointer<RegionSelector> self(this);
    QPointer<QScreen> target(screen);
    view->onSelection = [self, target, origin = frame.topLeft()](const QRectF& rect) {
        if (!self)
            return;
        if (!target) // the screen went away under the overlay: nothing to record on
            self->cancel();
        else
            self->finish(rect.translated(origin), target);
    };
    view->onCancel = [self] {
        if (self)
            self->cancel();
    };
    // A drag may cross into other screens: each overlay draws its part of the rectangle. Its
    // corners go through global coordinates one by one, as screens may differ in scale.
    view->onDrag = [self, source = view.get()](const QRectF& rect) {
        if (!self)
            return;
        const QSize sizePx = source->physicalSize(rect.size());
        const QPointF from = source->mapToGlobal(rect.topLeft());
        const QPointF to = source->mapToGlobal(rect.bottomRight());
        for (const auto& window : self->m_windows) {
            if (window.get() != source)
                window->showRect(SelectionView::selectionRect(window->mapFromGlobal(from),
                                                              window->mapFromGlobal(to)),
                                 sizePx);
        }
    };
    view->onPointer = [self](QPointF global) {
        if (self)
            self->pointerAt(global.toPoint());
    };
    return view;
}

void RegionSelector::pointerAt(QPoint global)
{
    const auto under = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& window) {
        return window->geometry().contains(global);
    });
    // Between screens the guides stay where they were.
    if (under == m_windows.end())
        return;
    for (const auto& window : m_windows)
        window->setPointerHere(window == *under);
}

void RegionSelector::finish(const QRectF& rect, QScreen* screen)
{
    if (rect.width() < minimumSide || rect.height() < minimumSide)
        return;
    const Completion completion = m_completion;
    close();
    if (completion)
        completion(rect, screen);
}

void RegionSelector::cancel()
{
    const std::function<void()> cancelled = m_cancelled;
    close();
    if (cancelled)
        cancelled();
}

void RegionSelector::close()
{
    if (m_windows.empty())
        return;
    QGuiApplication::restoreOverrideCursor();
    for (const auto& window : m_windows) {
        // Events already queued for a closing overlay must not reach a later selection.
        window->onSelection = nullptr;
        window->onCancel = nullptr;
        window->onDrag = nullptr;
        window->onPointer = nullptr;
        window->setKeyboardGrabEnabled(false);
        window->hide();
    }
    // What the completion does next (start a recording) must not find an overlay still mapped.
    m_windowSystem->sync();
    m_windows.clear();
    m_completion = nullptr;
    m_cancelled = nullptr;
}

} // namespace Korvel
