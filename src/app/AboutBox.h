// The About panel: Korvel's name, version, licence and icon.
#pragma once

#include <QMessageBox>
#include <memory>

namespace Korvel {

// The texts would otherwise wrap into a column narrower than the icon is tall.
inline constexpr int aboutTextWidthPx = 380;

// Ready to run. Main thread.
std::unique_ptr<QMessageBox> makeAboutBox();

} // namespace Korvel
