// Lets the user drag out the area of a screen to record on overlays that cover every screen.
#pragma once

#include <QObject>
#include <QRectF>
#include <functional>
#include <memory>
#include <vector>

class QScreen;

namespace Korvel {

class SelectionView;
class WindowSystem;

class RegionSelector : public QObject
{
    Q_OBJECT

public:
    // The rectangle is in Qt's global logical coordinates (origin top-left of the virtual desktop,
    // y down), at least minimumSide on each side, not clamped to its screen.
    using Completion = std::function<void(const QRectF& rect, QScreen* screen)>;

    static constexpr double minimumSide = 20.0;

    // No window system: the null one.
    explicit RegionSelector(std::shared_ptr<WindowSystem> windowSystem, QObject* parent = nullptr);
    ~RegionSelector() override;

    // Main thread only. Puts up one overlay per screen and returns at once. The completion is
    // called at most once, on the main thread, after every overlay is gone, and never when the
    // user presses Escape; it may call begin again. A begin while a selection is open drops
    // that selection without calling its completion. `cancelled`, when given, is called instead
    // of the completion when the user presses Escape or the screen goes away.
    void begin(Completion completion, std::function<void()> cancelled = {});
    // Closes the overlays as Escape does; nothing when none is up.
    void cancel();

private:
    struct LaterDeleter
    {
        void operator()(QObject* object) const;
    };

    std::unique_ptr<SelectionView, LaterDeleter> makeOverlay(QScreen* screen, bool translucent);
    // Puts the guides on the overlay under the pointer (global logical coordinates).
    void pointerAt(QPoint global);
    void finish(const QRectF& rect, QScreen* screen);
    void close();

    const std::shared_ptr<WindowSystem> m_windowSystem;
    std::vector<std::unique_ptr<SelectionView, LaterDeleter>> m_windows;
    Completion m_completion;
    std::function<void()> m_cancelled;
};

} // namespace Korvel
