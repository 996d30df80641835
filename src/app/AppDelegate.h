// Korvel's application shell: the one controller, the main window sized per mode, the tray icon
// with its popover, and the keyboard shortcuts. Main thread only.
#pragma once

#include "CaptureModel.h"
#include "KorvelController.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>

class QQmlEngine;
class QQuickView;
class QSystemTrayIcon;
class QWindow;

namespace Korvel {

class CaptureCommands;
class GlobalShortcutActions;
class GlobalShortcuts;
class HomeSelection;
class ShortcutFilter;
class TrayMenu;
class WindowSystem;
struct ViewProperties;

class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // With Korvel's own controller on the Linux services.
    explicit AppDelegate(QObject* parent = nullptr);
    // With the given controller, which the delegate takes over.
    explicit AppDelegate(KorvelController* controller, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Puts up the tray icon and installs the shortcuts. The main window and the popover are built
    // when first needed, so that an idle Korvel holds no views. Where the desktop has no system
    // tray the window is shown at once instead, and closing it quits.
    void applicationDidFinishLaunching();

    // The Print keys, acting through `commands` (which must outlive the delegate); what they
    // cannot do is said on stderr. Held until the delegate goes. After launching.
    void installGlobalShortcuts(CaptureCommands& commands);

    KorvelController& controller() const { return *m_controller; }
    // None before installGlobalShortcuts.
    GlobalShortcuts* globalShortcuts() const { return m_globalShortcuts.get(); }
    // Built if not yet, hidden.
    QQuickView* window();
    QQuickView* popover();
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    TrayMenu* trayMenu() const { return m_trayMenu.get(); }
    // The main window is on screen, where the controller's error alert shows a failure.
    bool windowShown() const;

    // The main window's content size for a mode.
    static QSize contentSize(KorvelMode mode);

public Q_SLOTS:
    // Brings the main window forward and activates it.
    void showWindow();
    // Switches to the mode, shows the window and closes the popover.
    void open(Korvel::KorvelMode mode);
    void togglePopover();
    void closePopover();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeWindow();
    void makePopover();
    void configureStatusItem();
    void installShortcuts();
    void resizeWindow(KorvelMode mode);
    void focusWindowChanged(QWindow* focusWindow);
    // A view whose surface has an alpha channel when `alpha` is set, the window colour otherwise.
    std::unique_ptr<QQuickView> makeView(const QString& view, const ViewProperties& properties,
                                         bool alpha);
    QQmlEngine& engine();

    KorvelController* m_controller;
    std::shared_ptr<WindowSystem> m_windowSystem;
    // The controller's latest, which a window built later opens at.
    KorvelMode m_mode = KorvelMode::home;
    // One engine for the window and the popover: they share the types and the compiled views.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_window;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<TrayMenu> m_trayMenu;
    std::unique_ptr<QQuickView> m_popover;
    // Where the popover's home screen reports the row chosen in it.
    std::unique_ptr<HomeSelection> m_popoverSelection;
    std::unique_ptr<ShortcutFilter> m_shortcuts;
    std::unique_ptr<GlobalShortcuts> m_globalShortcuts;
    std::unique_ptr<GlobalShortcutActions> m_globalShortcutActions;
    ModeSubscription m_modeObservation;
    // A compositing manager runs: the popover's corners can be transparent.
    bool m_compositing = false;
    // It also blurs the backdrop: the main window's fill can be translucent.
    bool m_translucent = false;
    bool m_popoverFocused = false;
    // When the popover last closed for losing focus, so that the tray click that took the focus
    // does not open it again at once.
    QElapsedTimer m_popoverLostFocus;
};

} // namespace Korvel
