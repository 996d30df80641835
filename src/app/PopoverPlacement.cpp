/*
 * Picks the side of the anchor that faces the middle of the screen, centres the frame on the
 * anchor, then clamps both axes into the available area.
 */
#include "PopoverPlacement.h"

#include <algorithm>

namespace Korvel {

namespace {

constexpr int gapPx = 4;

} // namespace

QRect popoverGeometry(const QRect& iconRect, const QPoint& pointer, const QRect& availableArea,
                      const QSize& size)
{
    const QRect anchor = iconRect.isEmpty() ? QRect(pointer, QSize(1, 1)) : iconRect;
    const bool opensDownward = anchor.center().y() < availableArea.center().y();
    int top = opensDownward ? anchor.bottom() + 1 + gapPx : anchor.top() - gapPx - size.height();
    int left = anchor.center().x() - size.width() / 2;
    // std::clamp needs ordered bounds, so the upper one is raised to the lower; a popover wider
    // than the area then starts at its left edge.
    left = std::clamp(left, availableArea.left(),
                      std::max(availableArea.left(), availableArea.right() + 1 - size.width()));
    top = std::clamp(top, availableArea.top(),
                     std::max(availableArea.top(), availableArea.bottom() + 1 - size.height()));
    return {QPoint(left, top), size};
}

} // namespace Korvel
