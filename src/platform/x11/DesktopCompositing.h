// Whether a compositing manager runs on the X screen Korvel is shown on.
#pragma once

namespace Korvel {

// True while some client owns the _NET_WM_CM_S<screen> selection of the default X screen, so
// windows with an alpha channel are shown translucent. Throws PlatformError when the X server
// cannot be reached. Any thread; opens a short connection of its own.
bool isCompositingManagerRunning();

} // namespace Korvel
