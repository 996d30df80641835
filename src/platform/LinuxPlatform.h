// The Linux realisations of the platform services: X11 capture, PulseAudio and FFmpeg writers.
#pragma once

#include "AssetWriter.h"
#include "ScreenCaptureService.h"

#include <memory>

namespace Korvel {

std::shared_ptr<ScreenCaptureService> makeLinuxScreenCaptureService();
std::shared_ptr<MediaWriterService> makeLinuxMediaWriterService();

} // namespace Korvel
