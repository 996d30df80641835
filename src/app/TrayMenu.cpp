/*
 * Builds the tray icon's context menu and keeps the icon, its tooltip and the menu in step with
 * the controller. The constructor ties the menu items to controller calls and then runs update()
 * once; from then on the controller's modeChanged and elapsedChanged signals run it again.
 * update() reads mode and elapsed time afresh, so the signals only say that something changed.
 */
#include "TrayMenu.h"

#include "AutostartEntry.h"
#include "CaptureKinds.h"
#include "KorvelController.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTime>

namespace Korvel {

namespace {

// The symbol with a red dot in its lower right corner, at every size the symbol has.
QIcon withRecordingDot(const QIcon& symbol)
{
    QIcon icon;
    for (const QSize size : symbol.availableSizes()) {
        QPixmap pixmap = symbol.pixmap(size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 32 pixel symbol gets a 16 pixel dot at (16, 16) with a 2 pixel outline; from 16 pixels
        // down the outline stays 1 pixel wide.
        const qreal diameter = size.width() * 0.5;
        const QRectF dot(size.width() - diameter, size.height() - diameter, diameter, diameter);
        painter.setPen(QPen(Qt::white, std::max(1.0, size.width() / 16.0)));
        painter.setBrush(QColor(0xff, 0x3b, 0x30));
        painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// Both the idle and the recording icon come from the icon as it is now, so it must be set before.
// Icon and controller are held by reference and must outlive this object.
TrayMenu::TrayMenu(QSystemTrayIcon& icon, KorvelController& controller,
                   std::function<void()> showWindow, QObject* parent)
    : QObject(parent), m_icon(icon), m_controller(controller), m_menu(std::make_unique<QMenu>()),
      m_idleIcon(icon.icon()), m_recordingIcon(withRecordingDot(icon.icon()))
{
    KorvelController* c = &m_controller;
    for (const CaptureKind kind : homeOrder())
        if (c->offers(kind))
            m_starts.push_back(m_menu->addAction(kindText(captureKindInfo(kind).label), c,
                                                 [c, kind] { c->start(kind); }));
    m_stop = m_menu->addAction(tr("Stop Recording"), c, [c] { c->stopCapture(); });
    m_menu->addSeparator();
    m_menu->addAction(tr("Show Korvel"), this, std::move(showWindow));
    AutostartEntry::addMenuItem(*m_menu);
    // Queued, so that the quit runs from the event loop once the menu has finished handling the
    // click.
    m_menu->addAction(tr("Quit"), QCoreApplication::instance(), &QCoreApplication::quit,
                      Qt::QueuedConnection);
    m_icon.setContextMenu(m_menu.get());
    connect(&m_controller, &KorvelController::modeChanged, this, &TrayMenu::update);
    connect(&m_controller, &KorvelController::elapsedChanged, this, &TrayMenu::update);
    update();
}

TrayMenu::~TrayMenu()
{
    // The tray icon doesn't own its menu, and m_menu goes away with this object.
    m_icon.setContextMenu(nullptr);
}

QString TrayMenu::toolTip(std::optional<CaptureKind> recording, double elapsedSeconds)
{
    if (!recording)
        return QStringLiteral("Korvel");
    // Negative times count as zero and fractions are cut off: 83.9 seconds show as 00:01:23.
    const QTime elapsed = QTime(0, 0).addSecs(int(std::max(0.0, elapsedSeconds)));
    const QString time = elapsed.toString(QStringLiteral("HH:mm:ss"));
    return kindText(captureKindInfo(*recording).recordingToolTip).arg(time);
}

void TrayMenu::update()
{
    const KorvelMode mode = m_controller.mode();
    const bool recording = isRecordingMode(mode);
    m_stop->setVisible(recording);
    // One capture at a time: a start from the menu would drop the running recording's screen.
    for (QAction* start : m_starts)
        start->setEnabled(!recording);
    // m_showsRecording starts false, matching the idle icon; the icon is set only when recording
    // starts or ends, not at each elapsed change.
    if (recording != m_showsRecording) {
        m_showsRecording = recording;
        m_icon.setIcon(recording ? m_recordingIcon : m_idleIcon);
    }
    const QString text =
        toolTip(recording ? kindOfMode(mode) : std::nullopt, m_controller.elapsed());
    // Elapsed changes within the same second give the same text and leave the tooltip alone.
    if (text != m_icon.toolTip())
        m_icon.setToolTip(text);
}

} // namespace Korvel
