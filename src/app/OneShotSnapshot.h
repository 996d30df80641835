// A snapshot taken by the command's own process when no Korvel runs.
#pragma once

#include "CaptureRequest.h"

namespace Korvel {

class CaptureNotifier;

// Saves a snapshot of the main display, prints its path, notifies the desktop and returns the
// exit status. No window of Korvel's is on screen, so nothing is left out: the screen is read as
// it shows, at once. A failure is printed and notified.
int takeOneShotSnapshot(const CaptureRequest& request);
int takeOneShotSnapshot(const CaptureRequest& request, CaptureNotifier& notifier);

} // namespace Korvel
