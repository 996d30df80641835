/*
 * Turns every refused capture call into a PlatformError carrying the stored reason.
 */
#include "NullScreenSource.h"

#include "PlatformError.h"

namespace Korvel {

void NullScreenSource::refuse() const
{
    throw PlatformError(m_reason);
}

} // namespace Korvel
