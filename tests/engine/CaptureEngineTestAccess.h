// The engine's guarded state that no platform call, result or file shows, read under its lock.
#pragma once

#include "CaptureEngine.h"

#include <QUrl>
#include <optional>
#include <utility>

namespace Korvel {

class CaptureEngineTestAccess
{
public:
    // The MP3 conversion an audio recording's stop would run: the temporary WAV and the file.
    static std::optional<std::pair<QUrl, QUrl>> pendingMP3Conversion(CaptureEngine& engine)
    {
        return engine.withLock([&]() -> std::optional<std::pair<QUrl, QUrl>> {
            if (!engine.m_pendingMP3Conversion)
                return std::nullopt;
            return std::pair(engine.m_pendingMP3Conversion->source,
                             engine.m_pendingMP3Conversion->destination);
        });
    }
    // Nothing is held of what shows in no call, result or file: the writer's input, the writer's
    // and the session's started flags, a video's outcome kept for a later stop, waiting stops.
    static bool hiddenStateIsClear(CaptureEngine& engine)
    {
        return engine.withLock([&] {
            return !engine.m_writerInput && !engine.m_writerStarted && !engine.m_sessionStarted &&
                   !engine.m_recordingResult && engine.m_recordingContinuations.empty();
        });
    }
    // Stops waiting for the video recording's outcome.
    static int waitingStops(CaptureEngine& engine)
    {
        return engine.withLock([&] { return int(engine.m_recordingContinuations.size()); });
    }
};

} // namespace Korvel
