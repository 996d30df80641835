// A point or span on a media timeline: value / timescale seconds.
#pragma once

#include <QtGlobal>

namespace Korvel {

struct MediaTime
{
    qint64 value = 0;
    qint32 timescale = 0; // 0: invalid

    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? double(value) / timescale : 0.0; }
    friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

} // namespace Korvel
