// Where on the X screen a grabber's frames come from, and the size they come out at.
#pragma once

#include "XcbSupport.h"

#include <QRect>
#include <QRectF>
#include <QSize>
#include <cstddef>
#include <optional>
#include <vector>

namespace Korvel::X11 {

struct CaptureArea
{
    // `sourceRect` in the monitor's points (none: the whole monitor), `outputSize` in pixels
    // (empty: the source's own pixel size).
    CaptureArea(const Monitor& monitor, const std::vector<Monitor>& all, QSize rootSize,
                const std::optional<QRectF>& sourceRect, qreal scale, QSize outputSize);
    CaptureArea() = default;

    QRect sourcePixels;  // root coordinates, may reach past the screen
    QRect visiblePixels; // the part of sourcePixels on the root window
    // The parts of visiblePixels that no monitor shows (a gap between monitors of different
    // sizes), in sourcePixels' coordinates: black, as what lies past the screen is.
    std::vector<xcb_rectangle_t> offMonitors;
    QSize output;
    bool scaled = false;

    // Whether a read of the screen is the frame as it stands: the source at its own size, wholly
    // on the screen.
    bool readsWhole() const { return !scaled && visiblePixels == sourcePixels; }
    size_t outputBytes() const { return size_t(output.width()) * size_t(output.height()) * 4; }
};

} // namespace Korvel::X11
