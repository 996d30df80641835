// The engine's guarded state, read under its lock, for what no platform call or result shows.
#pragma once

#include "CaptureEngine.h"

#include <QUrl>
#include <optional>
#include <utility>

namespace Korvel {

class CaptureEngineTestAccess
{
public:
    struct State
    {
        bool stream = false;
        bool writer = false;
        bool writerInput = false;
        bool writerStarted = false;
        bool sessionStarted = false;
        std::optional<std::pair<QUrl, QUrl>> pendingMP3Conversion;
        bool recordingOutput = false;
        bool recordingResult = false;
        int waitingContinuations = 0;
    };

    static State state(CaptureEngine& engine)
    {
        return engine.withLock([&] {
            State s;
            s.stream = bool(engine.m_stream);
            s.writer = bool(engine.m_writer);
            s.writerInput = bool(engine.m_writerInput);
            s.writerStarted = engine.m_writerStarted;
            s.sessionStarted = engine.m_sessionStarted;
            if (engine.m_pendingMP3Conversion)
                s.pendingMP3Conversion = std::pair(engine.m_pendingMP3Conversion->source,
                                                   engine.m_pendingMP3Conversion->destination);
            s.recordingOutput = bool(engine.m_recordingOutput);
            s.recordingResult = engine.m_recordingResult.has_value();
            s.waitingContinuations = int(engine.m_recordingContinuations.size());
            return s;
        });
    }
};

} // namespace Korvel
