// Where the tray popover opens: beside the tray icon, or by the pointer when the icon's place is
// unknown.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace Korvel {

// The popover's frame: under (or over, in a bottom panel) the icon, centred on it, kept inside
// the screen's available area. An empty icon rectangle means its place is unknown (a
// StatusNotifier host does not say), and the pointer stands in for it.
QRect popoverGeometry(const QRect& iconRect, const QPoint& pointer, const QRect& availableArea,
                      const QSize& size);

} // namespace Korvel
