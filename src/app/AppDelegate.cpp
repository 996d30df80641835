#include "AppDelegate.h"

#include "AboutBox.h"
#include "CaptureKinds.h"
#include "CommandOutput.h"
#include "GlobalShortcutActions.h"
#include "GlobalShortcuts.h"
#include "HomeSelection.h"
#include "KorvelColor.h"
#include "LinuxPlatform.h"
#include "LinuxServices.h"
#include "PopoverPlacement.h"
#include "ShortcutFilter.h"
#include "Symbols.h"
#include "TrayMenu.h"
#include "UiEngine.h"
#include "Views.h"
#include "WindowSystem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <cstdlib>

namespace Korvel {

namespace {

QPointer<KorvelController> controllerToFinishOnExit;

void finishControllerOnExit()
{
    if (controllerToFinishOnExit)
        controllerToFinishOnExit->finishBeforeQuit();
}

// Qt ends the process with exit() when the connection to the X server breaks. An audio recording
// does not need the X server: it is finished on the way out, synchronously.
void finishOnExit(KorvelController* controller)
{
    // The pool the engine works on is made first, so that exit() destroys it only afterwards.
    QThreadPool::globalInstance();
    static const bool registered = std::atexit(finishControllerOnExit) == 0;
    Q_UNUSED(registered);
    controllerToFinishOnExit = controller;
}

// A tray click that arrives this soon after the popover lost its focus to it closes the popover.
constexpr qint64 reopenGraceMs = 300;

QIcon trayIcon()
{
    QIcon icon;
    for (const int sizePx : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(tintedSymbol(QStringLiteral("sparkles"), KorvelColor::sparkles(),
                                    QSize(sizePx, sizePx)));
    return icon;
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : AppDelegate(new KorvelController(linuxControllerServices()), parent)
{}

AppDelegate::AppDelegate(KorvelController* controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
    m_controller->setParent(this);
    connect(m_controller, &KorvelController::aboutRequested, this, [] { makeAboutBox()->exec(); });
}

AppDelegate::~AppDelegate()
{
    m_globalShortcutActions.reset();
    m_globalShortcuts.reset();
    m_modeObservation.release();
    m_popover.reset();
    m_window.reset();
    if (m_shortcuts)
        QCoreApplication::instance()->removeEventFilter(m_shortcuts.get());
}

QSize AppDelegate::contentSize(KorvelMode mode)
{
    return Views::screenSize(mode);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // A translucent fill over a sharp backdrop is unreadable: without blur it is opaque.
    m_windowSystem = makeLinuxWindowSystem();
    m_compositing = m_windowSystem->compositingManagerRunning();
    m_translucent = m_compositing && m_windowSystem->blurBehindAvailable();
    KorvelColor::setTranslucentMaterial(m_translucent);
    // Quitting mid-recording keeps the recording rather than leaving a file without its ending.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_controller,
            &KorvelController::finishBeforeQuit);
    finishOnExit(m_controller);
    m_controller->recoverInterruptedRecordings();
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::focusWindowChanged);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive && m_popoverFocused)
                    closePopover();
            });
    // Each mode resizes the window in a later turn, after the controller's change is complete.
    m_modeObservation = m_controller->subscribeToMode([this](KorvelMode mode) {
        m_mode = mode;
        QTimer::singleShot(0, this, [this, mode] { resizeWindow(mode); });
    });
    configureStatusItem();
    installShortcuts();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        showWindow();
}

QQuickView* AppDelegate::window()
{
    if (!m_window)
        makeWindow();
    return m_window.get();
}

QQuickView* AppDelegate::popover()
{
    if (!m_popover)
        makePopover();
    return m_popover.get();
}

QQmlEngine& AppDelegate::engine()
{
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        prepareEngine(*m_engine);
        // The options menu's "Quit".
        connect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(),
                &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return *m_engine;
}

std::unique_ptr<QQuickView> AppDelegate::makeView(const QString& view,
                                                  const ViewProperties& properties, bool alpha)
{
    auto quickView = std::make_unique<QQuickView>(&engine(), nullptr);
    if (alpha) {
        QSurfaceFormat format = quickView->format();
        format.setAlphaBufferSize(8);
        quickView->setFormat(format);
        quickView->setColor(Qt::transparent);
    } else {
        quickView->setColor(KorvelColor::windowMaterial());
    }
    quickView->setResizeMode(QQuickView::SizeRootObjectToView);
    quickView->setInitialProperties(initialProperties(properties));
    quickView->setSource(viewUrl(view));
    return quickView;
}

void AppDelegate::makeWindow()
{
    m_window =
        makeView(QStringLiteral("KorvelRootView"), {.controller = m_controller}, m_translucent);
    if (m_translucent)
        m_windowSystem->blurBehind(*m_window);
    m_window->setTitle(QStringLiteral("Korvel"));
    m_window->installEventFilter(this);
    // Centred for the setup screens, the largest a shortcut opens it with.
    const QSize initialSize = Views::screenSize(KorvelMode::audioSetup);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_window->setPosition(screen->availableGeometry().center() -
                              QPoint(initialSize.width() / 2, initialSize.height() / 2));
    m_window->resize(contentSize(m_mode));
}

void AppDelegate::configureStatusItem()
{
    m_statusItem = std::make_unique<QSystemTrayIcon>(trayIcon());
    m_statusItem->setToolTip(QStringLiteral("Korvel"));
    m_trayMenu = std::make_unique<TrayMenu>(*m_statusItem, *m_controller, [this] { showWindow(); });
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A second click soon after the first arrives as a double click; it still
                // toggles, so that each click opens or closes the popover.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    togglePopover();
            });
    // Shown also without a tray: Qt embeds the icon in a tray host that starts later (a panel
    // that restarts or comes up late).
    m_statusItem->show();
}

void AppDelegate::makePopover()
{
    m_popoverSelection = std::make_unique<HomeSelection>();
    // Queued, so that the popover's own click handling is over before it closes.
    connect(m_popoverSelection.get(), &HomeSelection::chosen, this, &AppDelegate::open,
            Qt::QueuedConnection);
    m_popover = makeView(
        QStringLiteral("HomeView"),
        {.controller = m_controller, .compact = true, .selection = m_popoverSelection.get()},
        m_compositing);
    m_popover->setTitle(QStringLiteral("Korvel"));
    m_popover->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_popover->resize(Views::popoverSize());
    // Without a compositing manager nothing can be transparent: the window's shape rounds it.
    if (!m_compositing) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(), Views::popoverSize()), Views::popoverRadius(),
                               Views::popoverRadius());
        m_popover->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Without a tray the window is Korvel's only way back: closing it ends Korvel as "Quit" does,
    // finishing a running recording first.
    if (watched == m_window.get() && event->type() == QEvent::Close &&
        !QSystemTrayIcon::isSystemTrayAvailable())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void AppDelegate::installShortcuts()
{
    m_shortcuts = std::make_unique<ShortcutFilter>([this](KorvelMode mode) {
        // A kind this desktop cannot take has no row to open.
        if (const std::optional<CaptureKind> kind = kindOfMode(mode);
            !kind || m_controller->offers(*kind))
            open(mode);
    });
    QCoreApplication::instance()->installEventFilter(m_shortcuts.get());
}

void AppDelegate::installGlobalShortcuts(CaptureCommands& commands)
{
    m_globalShortcuts = makeLinuxGlobalShortcuts();
    m_globalShortcutActions = std::make_unique<GlobalShortcutActions>(*m_globalShortcuts, commands);
    // Whoever pressed a key may have no terminal in sight: said on both.
    auto tell = [this](const QString& message) {
        printError(message);
        controller().notifier().told(message);
    };
    GlobalShortcuts& shortcuts = *m_globalShortcuts;
    connect(&shortcuts, &GlobalShortcuts::shortcutsUnavailable, this,
            [tell, &shortcuts] { tell(GlobalShortcutActions::unavailableText(shortcuts)); });
    // A desktop known from the start to lend no keys said so before anyone listened.
    if (!shortcuts.unavailable().isEmpty())
        tell(GlobalShortcutActions::unavailableText(shortcuts));
    connect(m_globalShortcutActions.get(), &GlobalShortcutActions::notice, this, tell);
}

void AppDelegate::resizeWindow(KorvelMode mode)
{
    if (m_window)
        m_window->resize(contentSize(mode));
}

bool AppDelegate::windowShown() const
{
    return m_window && m_window->isVisible() && !(m_window->windowStates() & Qt::WindowMinimized);
}

void AppDelegate::showWindow()
{
    window()->show();
    m_window->raise();
    m_window->requestActivate();
}

void AppDelegate::open(KorvelMode mode)
{
    m_controller->show(mode);
    showWindow();
    closePopover();
}

void AppDelegate::togglePopover()
{
    if (popover()->isVisible()) {
        closePopover();
        return;
    }
    if (m_popoverLostFocus.isValid() && m_popoverLostFocus.elapsed() < reopenGraceMs) {
        m_popoverLostFocus.invalidate();
        return;
    }
    m_controller->show(KorvelMode::home);
    const QPoint pointer = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    m_popover->setGeometry(popoverGeometry(m_statusItem->geometry(), pointer,
                                           screen->availableGeometry(), Views::popoverSize()));
    m_popoverFocused = false;
    m_popover->show();
    m_popover->raise();
    m_popover->requestActivate();
}

void AppDelegate::closePopover()
{
    m_popoverFocused = false;
    if (m_popover)
        m_popover->hide();
}

void AppDelegate::focusWindowChanged(QWindow* focusWindow)
{
    if (!m_popover || !m_popover->isVisible())
        return;
    if (focusWindow == m_popover.get()) {
        m_popoverFocused = true;
        return;
    }
    // Another Korvel window became active, or the popover lost the focus to another program.
    if (focusWindow || m_popoverFocused) {
        if (!focusWindow)
            m_popoverLostFocus.start();
        closePopover();
    }
}

} // namespace Korvel
