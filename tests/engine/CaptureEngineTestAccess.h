// The engine's guarded state that no platform call, result or file shows, read under its lock.
#pragma once

#include "AudioRecording.h"
#include "CaptureEngine.h"
#include "FutureHandOver.h"
#include "Recording.h"

#include <QUrl>
#include <future>
#include <optional>
#include <utility>

namespace Korvel {

class CaptureEngineTestAccess
{
public:
    // The MP3 conversion the running audio recording's stop would run: the temporary WAV and the
    // file.
    static std::optional<std::pair<QUrl, QUrl>> pendingMP3Conversion(CaptureEngine& engine)
    {
        const auto audio = std::dynamic_pointer_cast<AudioRecording>(recording(engine));
        if (!audio || !audio->mp3Conversion())
            return std::nullopt;
        return std::pair(audio->mp3Conversion()->source, audio->mp3Conversion()->destination);
    }
    // Nothing is held of a recording that a stop has completed, or that never started.
    static bool hiddenStateIsClear(CaptureEngine& engine) { return !recording(engine); }
    // Stops waiting for the recording's outcome.
    static int waitingStops(CaptureEngine& engine)
    {
        const auto running = recording(engine);
        return running ? running->stopsWaiting() : 0;
    }
    // Returns once every audio buffer handed over so far has been written.
    static void drainWriting(CaptureEngine& engine)
    {
        std::promise<void> done;
        engine.m_writingQueue.async([&] { done.set_value(); });
        done.get_future().wait();
    }

private:
    static std::shared_ptr<Recording> recording(CaptureEngine& engine)
    {
        return engine.withLock([&] { return engine.m_recording; });
    }
};

} // namespace Korvel
