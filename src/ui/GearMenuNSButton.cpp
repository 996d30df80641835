/*
 * Every activation discards the previous menu and pops up a fresh one, whose About and Quit
 * entries only emit this button's signals. The menu has no parent and deletes itself on closing,
 * which clears the QPointer, so a later delete through it does nothing.
 */
#include "GearMenuNSButton.h"

#include "AutostartEntry.h"

#include <QMenu>

namespace Korvel {

GearMenuNSButton::GearMenuNSButton(QQuickItem* parent)
    : HoverButton(QStringLiteral("gear"), 18, parent)
{}

GearMenuNSButton::~GearMenuNSButton()
{
    delete m_menu;
}

QMenu* GearMenuNSButton::buildMenu()
{
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("About..."), this, &GearMenuNSButton::showAbout);
    menu->addSeparator();
    AutostartEntry::addMenuItem(*menu);
    menu->addSeparator();
    QAction* quitAction = menu->addAction(tr("Quit"), this, &GearMenuNSButton::quit);
    quitAction->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)));
    return menu;
}

void GearMenuNSButton::activate()
{
    delete m_menu;
    m_menu = buildMenu();
    // Below the button, its trailing edge lined up with the button's.
    const QPointF corner = mapToGlobal(QPointF(width(), height()));
    // With the corner at x 500 and a hint 180 wide, the menu opens at 320.
    const QSize size = m_menu->sizeHint();
    m_menu->popup(QPoint(qRound(corner.x()) - size.width(), qRound(corner.y())));
}

} // namespace Korvel
