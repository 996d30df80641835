// The gear of the home screen's title row: opens Korvel's options menu.
#pragma once

#include "HoverButton.h"

#include <QMenu>
#include <QPointer>

namespace Korvel {

class GearMenuNSButton : public Korvel::HoverButton
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit GearMenuNSButton(QQuickItem* parent = nullptr);
    ~GearMenuNSButton() override;

    // A new menu on every click: "About...", "Start at Login", "Quit" (Ctrl+Q shown).
    QMenu* buildMenu();
    // The menu now open, if any.
    QMenu* menu() const { return m_menu; }

Q_SIGNALS:
    void showAbout();
    void quit();

protected:
    void activate() override;

private:
    QPointer<QMenu> m_menu;
};

} // namespace Korvel
