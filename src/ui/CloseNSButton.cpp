/*
 * Gives the shared hover button its symbol and its size of 20.
 */
#include "CloseNSButton.h"

namespace Korvel {

CloseNSButton::CloseNSButton(QQuickItem* parent) : HoverButton(QStringLiteral("close"), 20, parent)
{}

} // namespace Korvel
