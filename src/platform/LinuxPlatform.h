// The Linux implementations of Korvel's platform services.
#pragma once

#include "AssetWriter.h"
#include "ScreenCaptureService.h"

#include <memory>

namespace Korvel {

std::shared_ptr<MediaWriterService> makeLinuxMediaWriterService();
std::shared_ptr<ScreenCaptureService>
makeLinuxScreenCaptureService(WindowPictures pictures = WindowPictures::keptFromStart);

} // namespace Korvel
