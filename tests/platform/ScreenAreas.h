// Areas of a display put together, as the capture tests ask for them.
#pragma once

#include "ScreenSource.h"

#include <vector>

namespace KorvelTest {

// All of the display, leaving out these applications' windows.
inline Korvel::ScreenArea whole(const Korvel::Display& display,
                                std::vector<Korvel::RunningApplication> excluding = {})
{
    Korvel::ScreenArea area;
    area.display = display;
    area.excludingApplications = std::move(excluding);
    return area;
}

// The display and what is left out of `what`, with the place, size and pointer of `shape`.
inline Korvel::ScreenArea shaped(Korvel::ScreenArea what, const Korvel::ScreenArea& shape)
{
    what.sourceRect = shape.sourceRect;
    what.sizePx = shape.sizePx;
    what.showsCursor = shape.showsCursor;
    return what;
}

} // namespace KorvelTest
