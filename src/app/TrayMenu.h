// The tray icon's context menu (right click), and the icon and tooltip that show a recording
// running: "Korvel — recording audio 00:01:23". Main thread only.
#pragma once

#include "CaptureModel.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace Korvel {

class KorvelController;

class TrayMenu : public QObject
{
    Q_OBJECT

public:
    // Sets itself as the icon's context menu; `showWindow` is "Show Korvel".
    TrayMenu(QSystemTrayIcon& icon, KorvelController& controller, std::function<void()> showWindow,
             QObject* parent = nullptr);
    ~TrayMenu() override;

    QMenu* menu() const { return m_menu.get(); }
    QAction* stopAction() const { return m_stop; }

    // "Korvel", or "Korvel — recording audio 00:01:23" while a recording of that kind runs.
    static QString toolTip(std::optional<CaptureKind> recording, double elapsedSeconds);

private:
    void update();

    QSystemTrayIcon& m_icon;
    KorvelController& m_controller;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_stop = nullptr;
    QList<QAction*> m_starts;
    QIcon m_idleIcon;
    QIcon m_recordingIcon;
    bool m_showsRecording = false;
};

} // namespace Korvel
