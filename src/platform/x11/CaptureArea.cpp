/*
 * Works out in root window pixels what a capture asks for, how much of that the root window has,
 * and which gaps between monitors need blackening.
 */
#include "CaptureArea.h"

#include <QRegion>
#include <algorithm>
#include <cmath>

namespace Korvel::X11 {

CaptureArea::CaptureArea(const Monitor& monitor, const std::vector<Monitor>& all, QSize rootSize,
                         const std::optional<QRectF>& sourceRect, qreal scale, QSize outputSize)
{
    const QRect monitorPixels = monitor.pixelRect;
    if (sourceRect) {
        const QRectF r = *sourceRect;
        // The corner rounds down and the size to the nearest pixel, at least one: at scale 1.5 an
        // x of 11 becomes 16 and a width of 101 becomes 152.
        const int x = int(std::floor(r.x() * scale));
        const int y = int(std::floor(r.y() * scale));
        const int w = std::max(1, int(std::lround(r.width() * scale)));
        const int h = std::max(1, int(std::lround(r.height() * scale)));
        sourcePixels = QRect(monitorPixels.x() + x, monitorPixels.y() + y, w, h);
    } else {
        sourcePixels = monitorPixels;
    }
    // On X11 the monitors are parts of one root window: an area dragged across into another
    // monitor shows that one's pixels there.
    visiblePixels = sourcePixels.intersected(QRect(QPoint(0, 0), rootSize));
    QRegion shown;
    for (const Monitor& m : all)
        shown += m.pixelRect;
    // Shifted to the source's corner, since the rectangles are filled on a canvas that starts
    // there.
    for (const QRect& r : QRegion(visiblePixels).subtracted(shown))
        offMonitors.push_back({i16(r.x() - sourcePixels.x()), i16(r.y() - sourcePixels.y()),
                               u16(r.width()), u16(r.height())});
    output = outputSize.isEmpty() ? sourcePixels.size() : outputSize;
    scaled = output != sourcePixels.size();
}

} // namespace Korvel::X11
