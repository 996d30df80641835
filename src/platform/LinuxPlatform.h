// The Linux implementations of Korvel's platform services.
#pragma once

#include "AssetWriter.h"

#include <memory>

namespace Korvel {

std::shared_ptr<MediaWriterService> makeLinuxMediaWriterService();

} // namespace Korvel
