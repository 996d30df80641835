// The engine's protocol with the capture service and the media writer, on scripted fakes.
#include "CaptureEngine.h"
#include "CaptureEngineError.h"
#include "CaptureEngineTestAccess.h"
#include "Patience.h"
#include "ScriptedPlatform.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace Korvel;

// Qt Test moves column values through QVariant, so a type used in addColumn and QFETCH has to be
// known to the meta-type system. The macro specialises a Qt template and therefore stands at
// global scope, ahead of the anonymous namespace.
Q_DECLARE_METATYPE(Ending::Kind)
Q_DECLARE_METATYPE(std::optional<CaptureEngineError::Case>)

namespace {

// The expected numbers below rest on this geometry: 1440 x 900 points at scale 2 are 2880 x 1800
// pixels. Its ID of 1 is the one the tests pass as the screen to capture.
const Korvel::Display mainDisplay{1, QRectF(0, 0, 1440, 900), 2.0};
// It adjoins the main display's right edge (x 1440) and begins 200 points above its top, so its
// origin is not zero and one coordinate is negative.
const Korvel::Display sideDisplay{2, QRectF(1440, -200, 1920, 1080), 1.0};
// Listed beside this process, so a filter that excluded every listed application, and not just the
// engine's own, would show up as too many exclusions.
const RunningApplication otherApp{4242};

// Built anew for each call and returned by value, so a test may clear or replace the lists in its
// script without touching another test's content.
ShareableContent standardContent()
{
    // The side display comes first on purpose: an engine that simply took the first entry would
    // capture display 2 and fail the tests that expect display 1.
    return {{sideDisplay, mainDisplay}, {otherApp, {QCoreApplication::applicationPid()}}};
}

// Each value breaks one step of an audio start. startAudioFailureLeavesState turns four of them
// into settings of the capture script and the two writer refusals into settings of the writer
// script.
enum class StartAudioFailure {
    contentQuery,
    noDisplay,
    writerRefusesFile,
    writerRefusesInput,
    audioOutputRefused,
    captureDoesNotStart
};

// The three engine calls that hand the service a content filter, so that one test can hold them
// all to the same exclusion rule.
enum class Operation { audio, video, snapshot };

// The caller's view: a failure is caught by its type in a chain of typed handlers.
template <typename T> QFuture<T> withFailureHandlers(QFuture<T> future, Guarded<QString>& caught)
{
    // A handler given to QFuture::onFailed has to return the future's own type. After noting the
    // error each handler therefore returns a default T, or nothing when T is void, and the
    // resulting future ends normally.
    auto fallback = [] {
        if constexpr (!std::is_void_v<T>)
            return T();
    };
    // Qt tries the handlers in the order they are attached, and one whose parameter type does not
    // match lets the exception through to the next. The handler without a parameter takes
    // anything, so it has to be last. All of them refer to the caller's `caught`, which must
    // outlive the future.
    return future
        .onFailed([&caught, fallback](const CaptureEngineError& e) {
            // A handler can run on the thread that completes the future, so the text is written
            // through with(). The prefix records which handler ran: the right message caught as
            // the wrong type still fails the comparison.
            caught.with([&](QString& c) { c = "engine: " + e.errorDescription(); });
            return fallback();
        })
        .onFailed([&caught, fallback](const PlatformError& e) {
            caught.with([&](QString& c) { c = "platform: " + e.description(); });
            return fallback();
        })
        .onFailed([&caught, fallback] {
            // Reached when the exception had neither type, for instance after being wrapped or
            // sliced on its way. The word matches no expected text, so the test fails.
            caught.with([](QString& c) { c = "other"; });
            return fallback();
        });
}

} // namespace

// Runs a real engine against a scripted capture service and scripted writers. A test edits the
// scripts, starts something, plays the platform's part by delivering buffers or calling the
// delegate, and then stops. It judges the result by how the future ended, by the fakes' records
// and by the order of events in the shared log. CaptureEngineTestAccess is used where none of
// these shows the state in question.
class tst_CaptureEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the engine, log or scripts of another.
    void init();
    void cleanup();

    void newEngineIsIdle();
    void startAudioFailureLeavesState_data();
    void startAudioFailureLeavesState();
    void startAudioConfiguresStreamAndWriter_data();
    void startAudioConfiguresStreamAndWriter();
    void captureTargetPrefersMainDisplay_data();
    void captureTargetPrefersMainDisplay();
    void ownApplicationExcludedOnlyWhenListed_data();
    void ownApplicationExcludedOnlyWhenListed();

    void firstUsableBufferStartsWriterAndSession();
    void failureWhileRecordingIsReportedAtOnce_data();
    void failureWhileRecordingIsReportedAtOnce();
    void buffersWhileInputNotReadyAreDropped();
    void buffersWithoutWriterAreIgnored();
    void buffersArrivingDuringStopNeverReachAFinishedWriter();

    void stopFinishesAudioAfterStreamStops_data();
    void stopFinishesAudioAfterStreamStops();
    void stopBeforeAnyAudioCancelsWriter();
    void stopWithNothingStartedTwice();
    void failedStopCaptureLeavesNothingToHangOn_data();
    void failedStopCaptureLeavesNothingToHangOn();

    void platformFutureGivenUpIsAFailure();
    void startVideoGeometry_data();
    void startVideoGeometry();
    void startVideoChoosesH264WhenOffered_data();
    void startVideoChoosesH264WhenOffered();
    void startVideoFailures_data();
    void startVideoFailures();
    void recordingOutcomeHandOver_data();
    void recordingOutcomeHandOver();
    void failureWhileRecordingThenAudioRecordingWorks();
    void twoStopsOnOneVideoBothGetTheOutcome();
    void startWhileRecordingFinishesThatRecordingFirst_data();
    void startWhileRecordingFinishesThatRecordingFirst();

    void snapshotPixelSizes_data();
    void snapshotPixelSizes();
    void snapshotFailures_data();
    void snapshotFailures();
    void errorsArriveTyped_data();
    void errorsArriveTyped();

private:
    // Both helpers return null when the start did not complete, so a caller checks the pointer
    // before using it.
    std::shared_ptr<ScriptedStream> startRecordingAudio(AudioExportFormat format);
    std::shared_ptr<ScriptedStream> startRecordingVideo();
    // The events logged after the first `from`.
    QStringList eventsSince(int from) const { return m_log->get().mid(from); }
    // Destinations lie inside the test's temporary directory, so whatever a recording leaves
    // behind goes away with it.
    QUrl fileIn(const QString& name) const { return QUrl::fromLocalFile(m_dir->filePath(name)); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // One log is shared by the capture service and the writer service. That gives a single order
    // across both, such as stopCapture before finishWriting, which separate logs could not prove.
    std::shared_ptr<EventLog> m_log;
    std::shared_ptr<ScriptedCaptureService> m_service;
    std::shared_ptr<ScriptedMediaWriterService> m_writers;
    // Declared last and so destroyed first if the object goes away without cleanup(), while the
    // services and the directory still exist.
    std::unique_ptr<CaptureEngine> m_engine;
};

void tst_CaptureEngine::init()
{
    // Sends the standard locations to Qt's test directories, which keeps the user's own files out
    // of the tests.
    QStandardPaths::setTestModeEnabled(true);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Set before the engine is made. The MP3 case expects its temporary WAV directly in this
    // directory, and the variable takes bytes, hence encodeName.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
    m_log = std::make_shared<EventLog>();
    m_service = std::make_shared<ScriptedCaptureService>(m_log);
    // With reportsRecordingOnStop off, stopping a stream does not by itself deliver the video's
    // outcome. A video test calls the output's delegate by hand and so decides both the outcome
    // and its moment; a test that forgets to would leave its stop waiting.
    m_service->script.with([](auto& s) {
        s.content = standardContent();
        s.stream.reportsRecordingOnStop = false;
    });
    m_writers = std::make_shared<ScriptedMediaWriterService>(m_log);
    // The third argument is the resources directory. Nothing here puts an MP3 encoder into it, so
    // converting after an MP3 recording with audio ends in the "encoder is missing" error.
    m_engine = std::make_unique<CaptureEngine>(m_service, m_writers, m_dir->filePath("resources"));
}

void tst_CaptureEngine::cleanup()
{
    // The engine goes first, while the services, the log and the directory it works with are still
    // there. The directory goes last because recordings were written into it.
    m_engine.reset();
    m_writers.reset();
    m_service.reset();
    m_log.reset();
    m_dir.reset();
}

std::shared_ptr<ScriptedStream> tst_CaptureEngine::startRecordingAudio(AudioExportFormat format)
{
    // The destination is always the same name, so tests can look for the finished file afterwards.
    // A test that records to it repeatedly has to remove the file in between.
    const Ending started = endingOf(m_engine->startAudio(fileIn("audio file"), format));
    // QVERIFY leaves its function with a bare return, so it cannot be used in a helper that
    // returns a value. Null passes the failure on to the caller's own QVERIFY.
    if (started.kind != Ending::Kind::completed)
        return nullptr;
    return m_service->lastStream();
}

std::shared_ptr<ScriptedStream> tst_CaptureEngine::startRecordingVideo()
{
    // The region equals the display's frame, so this records the whole main display, at 2880 x
    // 1800 pixels.
    const Ending started = endingOf(m_engine->startVideo(
        fileIn("video.mp4"), mainDisplay.frame, mainDisplay.displayID, mainDisplay.frame, 2.0));
    if (started.kind != Ending::Kind::completed)
        return nullptr;
    return m_service->lastStream();
}

void tst_CaptureEngine::newEngineIsIdle()
{
    const auto r = m_service->record.get();
    // Constructing the engine must not ask the platform for anything; the first query belongs to
    // the first start or snapshot.
    QCOMPARE(r.contentQueries, 0);
    QVERIFY(r.streams.empty() && !r.recordingOutput);
    QVERIFY(m_writers->writers.get().empty());
    // It holds no stream, writer or recording output: its first stop stops, finishes and waits
    // for nothing.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(m_log->get().isEmpty());
    QVERIFY(!CaptureEngineTestAccess::pendingMP3Conversion(*m_engine));
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

void tst_CaptureEngine::startAudioFailureLeavesState_data()
{
    QTest::addColumn<StartAudioFailure>("failure");
    QTest::addColumn<AudioExportFormat>("format");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
    // This and the next column say what a later stop should still find. Each true value adds
    // events to the expected log, so false in both means the failed start has already cleaned up
    // after itself.
    QTest::addColumn<bool>("streamStored");
    QTest::addColumn<bool>("writerStored");
    // True only for an MP3 start that got as far as the writer. M4A and WAV have no conversion,
    // and an MP3 start that fails at the content query or the display has not noted one yet.
    QTest::addColumn<bool>("pendingConversion");

    using F = StartAudioFailure;
    using K = Ending::Kind;
    QTest::addRow("content query fails")
        << F::contentQuery << AudioExportFormat::mp3 << K::platformError
        << "The screen cannot be read." << false << false << false;
    QTest::addRow("no display listed")
        << F::noDisplay << AudioExportFormat::mp3 << K::engineError
        << "Korvel could not find a display to capture." << false << false << false;
    // The conversion is noted before the writer is made, and a refusal does not take it back. The
    // MP3 row therefore keeps it, while the M4A row below, failing at the same step, has none.
    QTest::addRow("writer refuses the file, MP3")
        << F::writerRefusesFile << AudioExportFormat::mp3 << K::engineError
        << "The recording could not start: Permission denied" << false << false << true;
    QTest::addRow("writer refuses the file, M4A")
        << F::writerRefusesFile << AudioExportFormat::m4a << K::engineError
        << "The recording could not start: Permission denied" << false << false << false;
    QTest::addRow("writer refuses the input, M4A")
        << F::writerRefusesInput << AudioExportFormat::m4a << K::engineError
        << "The recording could not start: The M4A encoder is unavailable on this computer."
        << false << false << false;
    // MP3 is recorded through a temporary WAV, so the encoder that turns out to be unavailable is
    // the WAV one, and the message names that instead of the format asked for.
    QTest::addRow("writer refuses the input, MP3 names WAV")
        << F::writerRefusesInput << AudioExportFormat::mp3 << K::engineError
        << "The recording could not start: The WAV encoder is unavailable on this computer."
        << false << false << true;
    // A recording that never started keeps neither its stream nor its (empty) file.
    QTest::addRow("audio output refused")
        << F::audioOutputRefused << AudioExportFormat::wav << K::platformError << "No sound server."
        << false << false << false;
    QTest::addRow("capture does not start")
        << F::captureDoesNotStart << AudioExportFormat::wav << K::platformError
        << "The monitor source vanished." << false << false << false;
}

void tst_CaptureEngine::startAudioFailureLeavesState()
{
    QFETCH(StartAudioFailure, failure);
    QFETCH(AudioExportFormat, format);
    m_service->script.with([&](CaptureScript& s) {
        switch (failure) {
        case StartAudioFailure::contentQuery:
            s.contentError = "The screen cannot be read.";
            break;
        case StartAudioFailure::noDisplay:
            // Only the displays are emptied. The content query itself succeeds, so the error has
            // to come from the engine's search and not from the platform.
            s.content.displays.clear();
            break;
        case StartAudioFailure::audioOutputRefused:
            s.stream.addOutputError = "No sound server.";
            break;
        case StartAudioFailure::captureDoesNotStart:
            s.stream.startError = "The monitor source vanished.";
            break;
        // The two writer refusals belong to the other service and are scripted below.
        default:
            break;
        }
    });
    m_writers->script.with([&](WriterScript& s) {
        if (failure == StartAudioFailure::writerRefusesFile)
            s.makeWriterError = "Permission denied";
        if (failure == StartAudioFailure::writerRefusesInput)
            s.acceptsInput = false;
    });

    const Ending ending = endingOf(m_engine->startAudio(fileIn("out"), format));
    // QTEST compares with the current row's column of that name, so the expected value needs no
    // QFETCH.
    QTEST(ending.kind, "kind");
    QTEST(ending.text, "text");
    QTEST(CaptureEngineTestAccess::pendingMP3Conversion(*m_engine).has_value(),
          "pendingConversion");
    QVERIFY(!m_service->record.get().recordingOutput);
    // The writer is null when the start failed before or while making it. Where one exists, it
    // must not have been started, since no audio was delivered.
    if (const auto writer = m_writers->lastWriter())
        QCOMPARE(writer->record.get().startWritingCalls, 0);

    // What the failed start kept, a stop stops (the stream) or discards (the writer and its
    // input); it waits for no recording output.
    QFETCH(bool, streamStored);
    QFETCH(bool, writerStored);
    // A failed start may log events of its own, such as startCapture. Counting them here limits
    // the comparison below to what the stop adds.
    const int events = m_log->get().size();
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QStringList kept;
    if (streamStored)
        kept << "stopCapture";
    if (writerStored)
        kept += QStringList{"markAsFinished", "cancelWriting"};
    QCOMPARE(eventsSince(events), kept);
}

void tst_CaptureEngine::startAudioConfiguresStreamAndWriter_data()
{
    QTest::addColumn<AudioExportFormat>("format");
    QTest::addColumn<FileType>("fileType");
    QTest::addColumn<AudioFormatID>("formatID");
    QTest::addRow("M4A") << AudioExportFormat::m4a << FileType::m4a << AudioFormatID::mpeg4AAC;
    QTest::addRow("WAV") << AudioExportFormat::wav << FileType::wave << AudioFormatID::linearPCM;
    // The same file type and format as the WAV row: up to the stop, an MP3 recording differs only
    // in where its file lies.
    QTest::addRow("MP3 through a temporary WAV")
        << AudioExportFormat::mp3 << FileType::wave << AudioFormatID::linearPCM;
}

void tst_CaptureEngine::startAudioConfiguresStreamAndWriter()
{
    QFETCH(AudioExportFormat, format);
    QFETCH(FileType, fileType);
    QFETCH(AudioFormatID, formatID);
    // The name has dots but no extension. A suffix that replaced the part after the last dot,
    // rather than being added to the end, would give a different path in the checks below.
    const QUrl to = fileIn("Korvel Audio 2026-12-18 at 11.00.00");
    QCOMPARE(endingOf(m_engine->startAudio(to, format)).kind, Ending::Kind::completed);

    const auto stream = m_service->lastStream();
    QVERIFY(stream);
    const StreamConfiguration& c = stream->configuration;
    // Only the sound is wanted, so the picture is kept tiny, and the interval of 1/1 asks for no
    // more than one frame a second.
    QCOMPARE(c.width, 2);
    QCOMPARE(c.height, 2);
    QCOMPARE(c.minimumFrameInterval, (MediaTime{1, 1}));
    QVERIFY(c.capturesAudio);
    // Keeps sounds played by the engine's own process out of its recording.
    QVERIFY(c.excludesCurrentProcessAudio);
    QCOMPARE(c.sampleRate, 48000);
    QCOMPARE(c.channelCount, 2);
    QCOMPARE(stream->delegate, m_engine.get());
    const auto r = stream->record.get();
    QCOMPARE(r.output, m_engine.get());
    QCOMPARE(r.outputType, StreamOutputType::audio);
    // Audio buffers are handed over on this queue and not on the caller's thread, which is why the
    // tests drain the stream before they look at a writer's record.
    QVERIFY(r.queue);
    QCOMPARE(r.queue->label(), "Korvel.capture.writer");
    QCOMPARE(r.startCalls, 1);

    const auto writer = m_writers->lastWriter();
    QVERIFY(writer);
    QCOMPARE(writer->fileType, fileType);
    const auto input = writer->record.get().input;
    QVERIFY(input);
    QVERIFY(input->record.get().realTime);
    QCOMPARE(input->settings.formatID, formatID);
    QCOMPARE(input->settings.sampleRate, 48000);
    QCOMPARE(input->settings.numberOfChannels, 2);
    // A compressed format is set by its bit rate, and PCM by its sample layout, so each branch
    // also checks that the other's settings are absent. AAC at 192000 bits a second comes to 24000
    // bytes.
    if (formatID == AudioFormatID::mpeg4AAC) {
        QCOMPARE(input->settings.encoderBitRate, 192000);
        QVERIFY(!input->settings.linearPCMBitDepth && !input->settings.linearPCMIsFloat);
    } else {
        QVERIFY(!input->settings.encoderBitRate);
        // Sixteen-bit integers in two channels at 48000 Hz make 48000 x 2 x 2 = 192000 bytes a
        // second, eight times the AAC rate above.
        QCOMPARE(input->settings.linearPCMBitDepth, 16);
        QCOMPARE(input->settings.linearPCMIsFloat, false);
    }

    QVERIFY(!m_service->record.get().recordingOutput);
    // Starting the engine does not start the writer. That waits for the first usable buffer, whose
    // time stamp the session needs.
    QCOMPARE(writer->record.get().startWritingCalls, 0);
    QVERIFY(writer->record.get().sessions.empty());
    if (format == AudioExportFormat::mp3) {
        const QFileInfo wav(writer->url.toLocalFile());
        // Both sides are made absolute, so the comparison does not depend on how the temporary
        // path was spelled.
        QCOMPARE(wav.absolutePath(), QFileInfo(m_dir->path()).absoluteFilePath());
        // The name is "Korvel-" and a lower-case UUID without braces: one group of 8 digits, then
        // three of 4, matched by {3}, and one of 12. The unique part keeps two temporary
        // recordings from sharing a file.
        QVERIFY2(QRegularExpression("^Korvel-[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.wav$")
                     .match(wav.fileName())
                     .hasMatch(),
                 qPrintable(wav.fileName()));
        // Until the stop, the destination stays untouched; the sound goes to the temporary WAV.
        QVERIFY(!QFile::exists(to.toLocalFile()));
    } else {
        QCOMPARE(writer->url, to);
    }

    // The stream and the writer are the recording's: a stop stops the one and finishes the other,
    // then, for MP3 alone, converts the temporary WAV (no encoder is here, so the WAV is kept
    // beside where the MP3 would have been).
    stream->deliver(audioBuffer(100));
    // The buffer has to have reached the writer before the stop. Otherwise the writer would count
    // as unstarted and be cancelled, and the log would end in cancelWriting.
    stream->drain();
    const Ending stopped = endingOf(m_engine->stop());
    // The stream stops before the input is marked as finished, so no new audio can follow the end
    // of the file. The list is the same for all three formats because the conversion logs nothing
    // here.
    QCOMPARE(m_log->get(),
             (QStringList{"startCapture", "stopCapture", "markAsFinished", "finishWriting"}));
    if (format == AudioExportFormat::mp3) {
        QCOMPARE(stopped.kind, Ending::Kind::engineError);
        // The suffix is appended to the whole destination name, whatever dots that contains.
        const QString kept = to.toLocalFile() + ".wav";
        QCOMPARE(stopped.text, "Korvel could not convert the recording to MP3. The recording was "
                               "kept as WAV: " +
                                   kept + ". The bundled MP3 encoder is missing.");
        // The WAV was moved and not copied: the temporary file is gone and the kept one exists.
        QVERIFY(!QFile::exists(writer->url.toLocalFile()));
        QVERIFY(QFile::exists(kept));
    } else {
        QCOMPARE(stopped.kind, Ending::Kind::completed);
        QVERIFY(QFile::exists(to.toLocalFile()));
    }
}

void tst_CaptureEngine::captureTargetPrefersMainDisplay_data()
{
    QTest::addColumn<std::vector<Korvel::Display>>("displays");
    QTest::addColumn<quint32>("mainID");
    QTest::addColumn<quint32>("expected");
    // The suffix u matters. The columns are quint32, and Qt Test checks a streamed value's type
    // against its column when the table is built.
    QTest::addRow("main display listed second")
        << std::vector{sideDisplay, mainDisplay} << 1u << 1u;
    QTest::addRow("main display listed first") << std::vector{mainDisplay, sideDisplay} << 1u << 1u;
    // No listed display has ID 7, so an audio recording takes the first one listed, which is
    // display 2. Sound needs some display to attach to but not a particular one;
    // startVideoFailures shows that video has no such fallback.
    QTest::addRow("main display not listed") << std::vector{sideDisplay, mainDisplay} << 7u << 2u;
}

void tst_CaptureEngine::captureTargetPrefersMainDisplay()
{
    QFETCH(std::vector<Korvel::Display>, displays);
    QFETCH(quint32, mainID);
    m_service->script.with([&](auto& s) {
        s.content.displays = displays;
        s.mainDisplayID = mainID;
    });
    QVERIFY(startRecordingAudio(AudioExportFormat::wav));
    QTEST(m_service->lastStream()->filter.display.displayID, "expected");
}

void tst_CaptureEngine::ownApplicationExcludedOnlyWhenListed_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("ownListed");
    // Three operations, each with the own application listed and not listed, make six rows.
    for (auto [operation, name] :
         {std::pair{Operation::audio, "audio"}, std::pair{Operation::video, "video"},
          std::pair{Operation::snapshot, "snapshot"}}) {
        QTest::addRow("%s, own application listed", name) << operation << true;
        QTest::addRow("%s, own application not listed", name) << operation << false;
    }
}

void tst_CaptureEngine::ownApplicationExcludedOnlyWhenListed()
{
    QFETCH(Operation, operation);
    QFETCH(bool, ownListed);
    const RunningApplication own{QCoreApplication::applicationPid()};
    m_service->script.with([&](auto& s) {
        // The own process stands between two others, so it has to be found by its process ID and
        // not by its place in the list.
        s.content.applications =
            ownListed ? std::vector{otherApp, own, RunningApplication{99}} : std::vector{otherApp};
    });
    // The filter is read where the operation leaves it: a snapshot creates no stream, so its
    // filter comes from the service's record, while a recording's belongs to its stream.
    ContentFilter filter;
    if (operation == Operation::snapshot) {
        QCOMPARE(endingOf(m_engine->snapshot(1, QSizeF(1440, 900), 2)).kind,
                 Ending::Kind::completed);
        // Set once a snapshot has been taken, so it may be dereferenced only after the check
        // above.
        filter = *m_service->record.get().imageFilter;
    } else {
        QVERIFY(operation == Operation::audio ? startRecordingAudio(AudioExportFormat::m4a)
                                              : startRecordingVideo());
        filter = m_service->lastStream()->filter;
    }
    // When the process is not listed, the exclusion list is simply empty and the operation still
    // succeeds.
    QCOMPARE(filter.excludingApplications.size(), ownListed ? 1u : 0u);
    if (ownListed)
        QCOMPARE(filter.excludingApplications.front().processID, own.processID);
}

void tst_CaptureEngine::firstUsableBufferStartsWriterAndSession()
{
    const auto stream = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(stream);
    // The unusable buffers come first on purpose. Had either been accepted, the session would
    // begin at its time, for instance at 10/48000, and not at that of the first real audio.
    stream->deliver(AudioSampleBuffer()); // invalid
    stream->deliver(AudioSampleBuffer(std::make_shared<std::vector<float>>(), 2, 48000,
                                      MediaTime{10, 48000})); // no data
    // 96000 at a scale of 48000 is 2 seconds. Capture time stamps need not begin at zero, and the
    // session is expected to start at exactly this value.
    stream->deliver(audioBuffer(96000));
    // 480 units later, which is 10 milliseconds.
    stream->deliver(audioBuffer(96480));
    stream->drain();
    const auto writer = m_writers->lastWriter();
    const auto w = writer->record.get();
    QCOMPARE(w.startWritingCalls, 1);
    QCOMPARE(w.sessions, (std::vector{MediaTime{96000, 48000}}));
    // Started once: the second buffer starts neither the writer nor a session again.
    QCOMPARE(w.input->record.get().appended,
             (std::vector{MediaTime{96000, 48000}, MediaTime{96480, 48000}}));
}

void tst_CaptureEngine::failureWhileRecordingIsReportedAtOnce_data()
{
    // The fault is picked by a short text that the test body compares. Anything other than "stream
    // ends" and "writer fails" falls into its last branch, the video one.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
    using K = Ending::Kind;
    QTest::addRow("audio: the sound server goes away")
        << "stream ends" << K::platformError << "Connection terminated";
    QTest::addRow("audio: the writer cannot open its file")
        << "writer fails" << K::engineError
        << "The capture could not be saved: No space left on device";
    QTest::addRow("video: the recording output fails")
        << "output fails" << K::platformError << "The monitor vanished.";
}

void tst_CaptureEngine::failureWhileRecordingIsReportedAtOnce()
{
    QFETCH(QString, fault);
    // Atomic because the failure callback can run on the thread that handles the buffers, while
    // the test reads the count on its own.
    std::atomic<int> reports = 0;
    m_engine->onRecordingFailure([&] { ++reports; });
    // Scripted for every row, but it takes effect only where the writer is meant to fail: the
    // other audio row delivers no buffer, so startWriting is never reached, and video uses no
    // writer.
    m_writers->script.with([](auto& s) {
        s.startAnswers = {false};
        s.finalError = QString("No space left on device");
    });
    const bool video = fault == "output fails";
    // The output reports one outcome only: here the failure, not a later finish.
    m_service->script.with([](auto& s) { s.stream.reportsRecordingOnStop = false; });
    const auto stream = video ? startRecordingVideo() : startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(stream);
    // Starting alone must not count as a failure, so the single report below is known to come from
    // the fault.
    QCOMPARE(reports.load(), 0);
    if (fault == "stream ends") {
        // Calls the delegate directly, playing the platform whose sound server has gone away
        // without any stop being asked for.
        stream->delegate->streamDidStopWithError(
            *stream, std::make_exception_ptr(PlatformError("Connection terminated")));
    } else if (fault == "writer fails") {
        // The first buffer makes startWriting answer false. The two after it give the engine the
        // chance to try again or to report again, and it must do neither.
        for (qint64 t : {100, 200, 300})
            stream->deliver(audioBuffer(t));
        stream->drain();
        // A writer that failed is not asked again.
        QCOMPARE(m_writers->lastWriter()->record.get().startWritingCalls, 1);
    } else {
        const auto output = m_service->record.get().recordingOutput;
        output->delegate->recordingOutputDidFail(
            *output, std::make_exception_ptr(PlatformError("The monitor vanished.")));
    }
    // The report arrives before any stop, and once only, even where three buffers met the failed
    // writer.
    QCOMPARE(reports.load(), 1);

    // Reporting does not use the failure up: the stop that follows still ends with the error and
    // its text.
    const Ending ending = endingOf(m_engine->stop());
    QTEST(ending.kind, "kind");
    QTEST(ending.text, "text");
    // Once stopped, the recording has nothing more to report.
    if (!video)
        stream->delegate->streamDidStopWithError(
            *stream, std::make_exception_ptr(PlatformError("Connection terminated")));
    QCOMPARE(reports.load(), 1);
}

void tst_CaptureEngine::buffersWhileInputNotReadyAreDropped()
{
    const auto stream = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(stream);
    const auto input = m_writers->lastWriter()->record.get().input;
    // The input refuses data but the writer itself is fine, as when an encoder is busy for a
    // moment.
    input->ready = false;
    stream->deliver(audioBuffer(100));
    stream->deliver(audioBuffer(200));
    // Both buffers have to be handled while the input is still busy. Without draining here they
    // might be taken after `ready` turns true and be appended.
    stream->drain();
    input->ready = true;
    stream->deliver(audioBuffer(300));
    stream->drain();
    // The session starts at the first buffer, 100, although that buffer was dropped, and only 300
    // is appended. The dropped stretch of 200/48000, about 4 milliseconds, is a gap in the sound
    // and does not shift what follows.
    QCOMPARE(m_writers->lastWriter()->record.get().sessions, (std::vector{MediaTime{100, 48000}}));
    QCOMPARE(input->record.get().appended, (std::vector{MediaTime{300, 48000}}));
}

void tst_CaptureEngine::buffersWithoutWriterAreIgnored()
{
    // An idle engine has no writer; the buffer is dropped, and the recording started next starts
    // its writer with its own first buffer.
    ScriptedStream idle({}, {}, nullptr, {}, m_log);
    // The engine is called directly on the test's thread, since this stream was never started by
    // it.
    m_engine->streamDidOutputSampleBuffer(idle, audioBuffer(1), StreamOutputType::audio);
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));

    // After stop has taken the writer, a late buffer reaches nothing: it starts neither the
    // writer nor a session again.
    const auto stream = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(stream);
    stream->deliver(audioBuffer(100));
    stream->drain();
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    // The test still holds the stream and can push a buffer through it, just as a platform might
    // deliver one that was already on its way when the stop came.
    stream->deliver(audioBuffer(200));
    stream->drain();
    const auto w = m_writers->lastWriter()->record.get();
    QCOMPARE(w.input->record.get().appended, (std::vector{MediaTime{100, 48000}}));
    QCOMPARE(w.startWritingCalls, 1);
    QCOMPARE(w.sessions, (std::vector{MediaTime{100, 48000}}));
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

void tst_CaptureEngine::buffersArrivingDuringStopNeverReachAFinishedWriter()
{
    // The collision depends on thread timing, so one round proves little; twenty give it more
    // chances to happen.
    for (int round = 0; round < 20; ++round) {
        const auto stream = startRecordingAudio(AudioExportFormat::wav);
        QVERIFY(stream);
        std::atomic<bool> stopped = false;
        // Buffers come from a second thread without a pause, so the stop meets them at whatever
        // point it has reached. The time advances by 480, or 10 milliseconds, for each buffer.
        std::thread capture([&] {
            for (qint64 t = 0; !stopped; t += 480)
                stream->deliver(audioBuffer(t, 16));
        });
        // Lets some buffers through before the stop but guarantees none, so the checks below
        // accept a cancelled writer as well as a finished one.
        QTest::qWait(2);
        const Ending ending = endingOf(m_engine->stop());
        // Set only after the stop has ended, so that buffers keep arriving for its whole duration.
        stopped = true;
        // The join has to precede the checks. A failing QCOMPARE returns from the function, and
        // destroying a std::thread that is still joinable ends the program.
        capture.join();
        stream->drain();
        QCOMPARE(ending.kind, Ending::Kind::completed);
        const auto writer = m_writers->lastWriter()->record.get();
        QVERIFY(writer.finishCalled || writer.cancelled);
        // The rule under test: once the input has been marked as finished, nothing more may be
        // appended to it.
        QVERIFY(!writer.input->record.get().appendedAfterFinish);
        // The stop let the writer go: a buffer after it neither starts nor reaches it.
        stream->deliver(audioBuffer(1 << 24));
        stream->drain();
        const auto after = m_writers->lastWriter()->record.get();
        // Compared with the record taken above and not with fixed numbers, because how many
        // buffers got through differs from round to round.
        QCOMPARE(after.startWritingCalls, writer.startWritingCalls);
        QCOMPARE(after.input->record.get().appended.size(),
                 writer.input->record.get().appended.size());
        QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
        // The next round's writer opens the same name afresh.
        QFile::remove(m_writers->lastWriter()->url.toLocalFile());
    }
}

void tst_CaptureEngine::stopFinishesAudioAfterStreamStops_data()
{
    QTest::addColumn<AssetWriter::Status>("finalStatus");
    QTest::addColumn<std::optional<QString>>("writerError");
    QTest::addColumn<std::optional<QString>>("streamStopError");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
    // An empty optional of the column's exact type, which the table needs for the rows without an
    // error.
    const std::optional<QString> none;
    QTest::addRow("writer completes")
        << AssetWriter::Status::completed << none << none << Ending::Kind::completed << QString();
    QTest::addRow("writer fails with its error")
        << AssetWriter::Status::failed << std::optional<QString>("No space left on device") << none
        << Ending::Kind::engineError << "The capture could not be saved: No space left on device";
    // A writer may fail without saying why. The engine then supplies its own wording, so the user
    // still gets a sentence.
    QTest::addRow("writer fails without an error")
        << AssetWriter::Status::failed << none << none << Ending::Kind::engineError
        << "The capture could not be saved: Unknown encoding error";
    // Losing the sound server does not lose what was already recorded: the file is completed
    // first, and only then does the stop report the loss.
    QTest::addRow("sound server went away: the file is finished, then the stop fails")
        << AssetWriter::Status::completed << none << std::optional<QString>("Connection terminated")
        << Ending::Kind::platformError << "Connection terminated";
    // With two failures the writer's is the one reported, because it means the file itself could
    // not be saved.
    QTest::addRow("sound server went away and the writer failed: the writer's error")
        << AssetWriter::Status::failed << std::optional<QString>("No space left on device")
        << std::optional<QString>("Connection terminated") << Ending::Kind::engineError
        << "The capture could not be saved: No space left on device";
}

void tst_CaptureEngine::stopFinishesAudioAfterStreamStops()
{
    QFETCH(AssetWriter::Status, finalStatus);
    QFETCH(std::optional<QString>, writerError);
    m_writers->script.with([&](auto& s) {
        s.finalStatus = finalStatus;
        s.finalError = writerError;
    });
    QFETCH(std::optional<QString>, streamStopError);
    const auto stream = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(stream);
    // One buffer is needed to start the writer. Without it the stop would cancel the writer, and
    // its scripted final status would play no part.
    stream->deliver(audioBuffer(100));
    stream->drain();
    // The stream ends by itself before the stop is asked for. The events below must be the same as
    // without this error, including stopCapture.
    if (streamStopError)
        stream->delegate->streamDidStopWithError(
            *stream, std::make_exception_ptr(PlatformError(*streamStopError)));
    const Ending ending = endingOf(m_engine->stop());
    QTEST(ending.kind, "kind");
    QTEST(ending.text, "text");
    QCOMPARE(m_log->get(),
             (QStringList{"startCapture", "stopCapture", "markAsFinished", "finishWriting"}));
    // The stop let the stream, the writer and its input go: another finds nothing to stop or
    // finish, and a late buffer starts nothing.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    stream->deliver(audioBuffer(200));
    stream->drain();
    // Still the four events listed above: neither the second stop nor the late buffer added one.
    QCOMPARE(m_log->get().size(), 4);
    QCOMPARE(m_writers->lastWriter()->record.get().startWritingCalls, 1);
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

void tst_CaptureEngine::stopBeforeAnyAudioCancelsWriter()
{
    // MP3 is the telling case, as there are two files that could be left behind: the temporary WAV
    // and the destination.
    QVERIFY(startRecordingAudio(AudioExportFormat::mp3));
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    const auto writer = m_writers->lastWriter();
    QVERIFY(writer->record.get().cancelled);
    // Finishing a writer that was never started would be an error, so an empty recording is
    // cancelled, and the stop still counts as a success.
    QVERIFY(!writer->record.get().finishCalled);
    QCOMPARE(m_log->get(),
             (QStringList{"startCapture", "stopCapture", "markAsFinished", "cancelWriting"}));
    QVERIFY(!QFile::exists(writer->url.toLocalFile()));
    QVERIFY(!QFile::exists(fileIn("audio file").toLocalFile()));
    // The conversion was neither run nor cleared.
    QVERIFY(CaptureEngineTestAccess::pendingMP3Conversion(*m_engine));
}

void tst_CaptureEngine::stopWithNothingStartedTwice()
{
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    // The second call shows that a stop with nothing to do leaves nothing behind for the next one
    // to trip over.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(m_log->get().isEmpty());
    QVERIFY(m_service->record.get().streams.empty());
}

void tst_CaptureEngine::failedStopCaptureLeavesNothingToHangOn_data()
{
    QTest::addColumn<bool>("video");
    QTest::addRow("audio recording") << false;
    QTest::addRow("video recording") << true;
}

void tst_CaptureEngine::failedStopCaptureLeavesNothingToHangOn()
{
    QFETCH(bool, video);
    m_service->script.with([](auto& s) { s.stream.stopError = "The X server went away."; });
    const auto stream = video ? startRecordingVideo() : startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(stream);
    // The buffer starts the writer, so that the later stop has a file to finish. A video recording
    // has no writer and needs none.
    if (!video) {
        stream->deliver(audioBuffer(100));
        stream->drain();
    }
    const Ending failed = endingOf(m_engine->stop());
    QCOMPARE(failed.kind, Ending::Kind::platformError);
    QCOMPARE(failed.text, "The X server went away.");
    // When the stream refuses to stop, this stop ends with that error before it gets to the
    // writer, which stays for the next one.
    QVERIFY(!m_log->get().contains("finishWriting"));

    // A later stop has no stream to stop; it finishes the writer left behind, or finds no
    // recording output to wait for: either way it completes.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    // The engine lets the stream go even though stopping it failed, so the request is made once
    // and not repeated.
    QCOMPARE(m_log->get().count("stopCapture"), 1);
    QCOMPARE(m_log->get().contains("finishWriting"), !video);
    // Nothing is left after that one: a third stop does nothing and waits for nothing.
    const int events = m_log->get().size();
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QCOMPARE(m_log->get().size(), events);
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

void tst_CaptureEngine::platformFutureGivenUpIsAFailure()
{
    // In Qt, dropping a promise before it is finished cancels its future without an exception. A
    // chain that only looked for exceptions could miss that, so the stop is expected to end with
    // an error of its own.
    m_service->script.with([](auto& s) { s.stream.abandonsStop = true; });
    QVERIFY(startRecordingVideo());
    const Ending ending = endingOf(m_engine->stop());
    QCOMPARE(ending.kind, Ending::Kind::platformError);
    QCOMPARE(ending.text, "The operation was abandoned before it finished.");
    // The output never reported an outcome, yet this stop completes: the abandoned one must not
    // leave a recording to wait for.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
}

void tst_CaptureEngine::startVideoGeometry_data()
{
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QRectF>("region");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QRectF>("sourceRect");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    const QRectF laptop(0, 0, 1440, 900);
    const QRectF raised(1440, -200, 1920, 1080);
    // 1440 x 2 = 2880 and 900 x 2 = 1800. The source rectangle stays in points; only the output
    // size is in pixels.
    QTest::addRow("region equal to the frame")
        << laptop << laptop << 2.0 << QRectF(0, 0, 1440, 900) << 2880 << 1800;
    QTest::addRow("region at the frame's top-left corner")
        << laptop << QRectF(0, 0, 100, 100) << 1.0 << QRectF(0, 0, 100, 100) << 100 << 100;
    // The source rectangle is relative to the screen's own corner: 1500 - 1440 = 60 across and 80
    // - (-200) = 280 down.
    QTest::addRow("screen right of and above the primary")
        << raised << QRectF(1500, 80, 400, 300) << 1.0 << QRectF(60, 280, 400, 300) << 400 << 300;
    // The negative origin is passed on as it is and the size is not reduced to the visible part.
    QTest::addRow("region past the screen edge is not clamped")
        << laptop << QRectF(-10, -20, 100, 50) << 1.0 << QRectF(-10, -20, 100, 50) << 100 << 50;
    // 101 x 2 = 202, which is even already, so nothing is lost. The same region at scale 1 in the
    // next row drops from 101 to 100.
    QTest::addRow("101 points at scale 2")
        << laptop << QRectF(0, 0, 101, 101) << 2.0 << QRectF(0, 0, 101, 101) << 202 << 202;
    QTest::addRow("101 points at scale 1 rounds down to even")
        << laptop << QRectF(0, 0, 101, 101) << 1.0 << QRectF(0, 0, 101, 101) << 100 << 100;
    // 100.75 becomes 100 and 40.5 becomes 40. Only the pixel size is cut; the source rectangle
    // keeps its fractions.
    QTest::addRow("100.75 points at scale 1 truncates")
        << laptop << QRectF(5, 5, 100.75, 40.5) << 1.0 << QRectF(5, 5, 100.75, 40.5) << 100 << 40;
    // 0.6 x 2 = 1.2 truncates to 1, and rounding down to even would give 0, a picture without
    // pixels, so the size is raised to 2.
    QTest::addRow("0.6 points at scale 2 gives the minimum")
        << laptop << QRectF(0, 0, 0.6, 0.6) << 2.0 << QRectF(0, 0, 0.6, 0.6) << 2 << 2;
}

void tst_CaptureEngine::startVideoGeometry()
{
    QFETCH(QRectF, frame);
    QFETCH(QRectF, region);
    QFETCH(qreal, scale);
    m_service->script.with([&](auto& s) {
        // The wanted display comes second, behind the main one, so the engine has to find it by
        // its ID of 9.
        s.content.displays = {mainDisplay, Korvel::Display{9, frame, scale}};
    });
    const QUrl to = fileIn("Korvel Video.mp4");
    QCOMPARE(endingOf(m_engine->startVideo(to, region, 9, frame, scale)).kind,
             Ending::Kind::completed);

    const auto stream = m_service->lastStream();
    QCOMPARE(stream->filter.display.displayID, 9u);
    const StreamConfiguration& c = stream->configuration;
    QVERIFY(c.sourceRect);
    QTEST(*c.sourceRect, "sourceRect");
    QTEST(c.width, "width");
    QTEST(c.height, "height");
    // One frame every 1/30 of a second.
    QCOMPARE(c.minimumFrameInterval, (MediaTime{1, 30}));
    QCOMPARE(c.queueDepth, 6);
    QVERIFY(c.showsCursor);
    QVERIFY(!c.capturesAudio);
    QCOMPARE(stream->delegate, m_engine.get());
    const auto r = stream->record.get();
    // Video does not pass through the engine as buffers. The stream feeds a recording output that
    // writes the file, which is also why no media writer exists below.
    QVERIFY(!r.output);
    QCOMPARE(r.recordingOutputs.size(), 1u);
    const auto output = m_service->record.get().recordingOutput;
    QCOMPARE(r.recordingOutputs.front(), output);
    QCOMPARE(output->configuration.outputURL, to);
    QCOMPARE(output->configuration.outputFileType, FileType::mpeg4);
    QCOMPARE(output->delegate, m_engine.get());
    QVERIFY(m_writers->writers.get().empty());
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));

    // The recording is the stream's and its output's: a stop stops the one and ends with the
    // outcome the other reports.
    QFuture<void> stopped = m_engine->stop();
    // A failure is reported because its text is recognisable, which proves that the stop ended
    // with this output's outcome. It does not matter whether the report overtakes the stop;
    // recordingOutcomeHandOver covers both orders.
    output->delegate->recordingOutputDidFail(
        *output, std::make_exception_ptr(PlatformError("The encoder stalled.")));
    QCOMPARE(endingOf(stopped).text, "The encoder stalled.");
    QCOMPARE(m_log->get(), (QStringList{"startCapture", "stopCapture"}));
}

void tst_CaptureEngine::startVideoChoosesH264WhenOffered_data()
{
    QTest::addColumn<std::vector<VideoCodec>>("codecs");
    QTest::addColumn<std::optional<VideoCodec>>("chosen");
    // H.264 is listed second, so taking the first codec offered would fail.
    QTest::addRow("H.264 offered")
        << std::vector{VideoCodec::mpeg4, VideoCodec::h264} << std::optional(VideoCodec::h264);
    // The engine then leaves the codec unset and does not name one itself.
    QTest::addRow("H.264 not offered")
        << std::vector{VideoCodec::mpeg4} << std::optional<VideoCodec>();
}

void tst_CaptureEngine::startVideoChoosesH264WhenOffered()
{
    QFETCH(std::vector<VideoCodec>, codecs);
    m_service->script.with([&](auto& s) { s.codecs = codecs; });
    QVERIFY(startRecordingVideo());
    QTEST(m_service->record.get().recordingOutput->configuration.videoCodecType, "chosen");
}

void tst_CaptureEngine::startVideoFailures_data()
{
    QTest::addColumn<quint32>("screenID");
    QTest::addColumn<std::optional<QString>>("addError");
    QTest::addColumn<std::optional<QString>>("startError");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("streamsMade");
    // Display 77 is not listed. Recording some other screen would capture something the user did
    // not choose, so the start fails before any stream is made.
    QTest::addRow("unknown display, no fallback")
        << 77u << std::optional<QString>() << std::optional<QString>() << Ending::Kind::engineError
        << "Korvel could not find a display to capture." << 0;
    // addOutputError serves here for the recording output; in the audio tests the same setting
    // refuses the audio output.
    QTest::addRow("recording output refused")
        << 1u << std::optional<QString>("No H.264 encoder.") << std::optional<QString>()
        << Ending::Kind::platformError << "No H.264 encoder." << 1;
    QTest::addRow("capture does not start")
        << 1u << std::optional<QString>() << std::optional<QString>("Composite is missing.")
        << Ending::Kind::platformError << "Composite is missing." << 1;
}

void tst_CaptureEngine::startVideoFailures()
{
    QFETCH(quint32, screenID);
    QFETCH(std::optional<QString>, addError);
    QFETCH(std::optional<QString>, startError);
    m_service->script.with([&](auto& s) {
        s.stream.addOutputError = addError;
        s.stream.startError = startError;
    });
    const Ending ending = endingOf(
        m_engine->startVideo(fileIn("v.mp4"), mainDisplay.frame, screenID, mainDisplay.frame, 2.0));
    QTEST(ending.kind, "kind");
    QTEST(ending.text, "text");
    // Converted because the column is an int and QTEST needs both sides to have the same type.
    QTEST(int(m_service->record.get().streams.size()), "streamsMade");
    // Nothing of the failed start is left to stop or to wait for.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    // The capture never ran, so there is nothing to ask the stream to stop, even in the rows where
    // one was made.
    QVERIFY(!m_log->get().contains("stopCapture"));
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

void tst_CaptureEngine::recordingOutcomeHandOver_data()
{
    QTest::addColumn<bool>("outcomeFirst");
    QTest::addColumn<std::optional<QString>>("failure");
    QTest::addRow("finished before the stop waits") << true << std::optional<QString>();
    QTest::addRow("failed before the stop waits") << true << std::optional<QString>("disk full");
    QTest::addRow("stop waits, then finished") << false << std::optional<QString>();
    QTest::addRow("stop waits, then failed") << false << std::optional<QString>("disk full");
}

void tst_CaptureEngine::recordingOutcomeHandOver()
{
    QFETCH(bool, outcomeFirst);
    QFETCH(std::optional<QString>, failure);
    QVERIFY(startRecordingVideo());
    const auto output = m_service->record.get().recordingOutput;
    auto report = [&] {
        // The start report comes first, as it would in a real recording. It is not an outcome and
        // must not release a waiting stop.
        output->delegate->recordingOutputDidStartRecording(*output);
        if (failure)
            output->delegate->recordingOutputDidFail(
                *output, std::make_exception_ptr(PlatformError(*failure)));
        else
            output->delegate->recordingOutputDidFinishRecording(*output);
    };

    QFuture<void> stopped;
    if (outcomeFirst) {
        // No stop is waiting yet, so the engine has to keep the outcome and hand it to the one
        // that comes next.
        report();
        stopped = m_engine->stop();
    } else {
        stopped = m_engine->stop();
        // Without this wait the report could arrive before the stop has begun to wait, and the row
        // would quietly test the other order.
        QTRY_COMPARE(CaptureEngineTestAccess::waitingStops(*m_engine), 1);
        QVERIFY(!stopped.isFinished());
        report();
    }
    const Ending ending = endingOf(stopped);
    QCOMPARE(ending.kind, failure ? Ending::Kind::platformError : Ending::Kind::completed);
    // A successful ending has an empty text, so the rows without a failure compare with an empty
    // string.
    QCOMPARE(ending.text, failure.value_or(QString()));
    // The stop let the stream and the output go: another stops nothing and waits for nothing.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QCOMPARE(m_log->get().count("stopCapture"), 1);
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

void tst_CaptureEngine::failureWhileRecordingThenAudioRecordingWorks()
{
    QVERIFY(startRecordingVideo());
    const auto output = m_service->record.get().recordingOutput;
    output->delegate->recordingOutputDidFail(
        *output, std::make_exception_ptr(PlatformError("The encoder stalled.")));
    // This stop takes the stored failure with it. If it stayed behind, the audio recording below
    // could end with the video's error.
    const Ending failed = endingOf(m_engine->stop());
    QCOMPARE(failed.kind, Ending::Kind::platformError);
    QCOMPARE(failed.text, "The encoder stalled.");

    const auto stream = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(stream);
    stream->deliver(audioBuffer(100));
    stream->drain();
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(m_writers->lastWriter()->record.get().finishCalled);
    QVERIFY(QFile::exists(fileIn("audio file").toLocalFile()));
}

void tst_CaptureEngine::twoStopsOnOneVideoBothGetTheOutcome()
{
    for (const bool fails : {false, true}) {
        QVERIFY(startRecordingVideo());
        const auto output = m_service->record.get().recordingOutput;
        QFuture<void> first = m_engine->stop();
        QFuture<void> second = m_engine->stop();
        // Both stops have to be waiting before the outcome is reported, otherwise one of them
        // could find it already stored and the shared case would not be tested.
        QTRY_COMPARE(CaptureEngineTestAccess::waitingStops(*m_engine), 2);
        // Called on the engine itself, which is the output's delegate, so the path is the same as
        // through the output.
        if (fails)
            m_engine->recordingOutputDidFail(*output,
                                             std::make_exception_ptr(PlatformError("lost")));
        else
            m_engine->recordingOutputDidFinishRecording(*output);
        const auto expected = fails ? Ending::Kind::platformError : Ending::Kind::completed;
        QCOMPARE(endingOf(first).kind, expected);
        QCOMPARE(endingOf(second).kind, expected);
        // A third stop, after both, finds nothing to wait for.
        QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    }

    // A stop waits for the outcome while the first one's stop request fails: both hear of it.
    auto gate = std::make_shared<QPromise<void>>();
    // The gate holds the stream's stop open until the test settles it, which leaves time for a
    // second stop to come in between.
    gate->start();
    m_service->script.with([&](auto& s) { s.stream.stopGate = gate; });
    QVERIFY(startRecordingVideo());
    QFuture<void> first = m_engine->stop();
    // The two rounds above logged one stopCapture each, so the third is this one, now held at the
    // gate.
    QTRY_COMPARE(m_log->get().count("stopCapture"), 3);
    QFuture<void> second = m_engine->stop();
    // One, not two: the first stop is still held at the gate, and only the second has moved on to
    // waiting for the outcome.
    QTRY_COMPARE(CaptureEngineTestAccess::waitingStops(*m_engine), 1);
    gate->setException(std::make_exception_ptr(PlatformError("The X server went away.")));
    announceHandOver();
    // A QPromise that holds an exception still has to be finished before its future counts as
    // finished and its continuations run.
    gate->finish();
    QCOMPARE(endingOf(first).text, "The X server went away.");
    // The output will never report here. If the failure of the first stop were not passed on, the
    // second would wait for ever.
    QCOMPARE(endingOf(second).text, "The X server went away.");
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
}

void tst_CaptureEngine::startWhileRecordingFinishesThatRecordingFirst_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("secondIsVideo");
    QTest::addColumn<QStringList>("events");
    // The whole ending of the first recording stands before the second startCapture, so the two
    // never run at once.
    const QStringList audioFinished{"startCapture", "stopCapture", "markAsFinished",
                                    "finishWriting", "startCapture"};
    QTest::addRow("audio, then audio") << "audio" << false << audioFinished;
    QTest::addRow("audio, then video") << "audio" << true << audioFinished;
    // A video has no writer, so no writer events lie between its stop and the next start.
    QTest::addRow("video, then audio")
        << "video" << false << QStringList{"startCapture", "stopCapture", "startCapture"};
    // A stream whose capture never started is no recording: there is nothing to stop.
    QTest::addRow("failed audio start, then audio")
        << "failed audio" << false << QStringList{"startCapture", "cancelWriting", "startCapture"};
}

void tst_CaptureEngine::startWhileRecordingFinishesThatRecordingFirst()
{
    QFETCH(QString, first);
    QFETCH(bool, secondIsVideo);
    if (first == "audio") {
        const auto stream = startRecordingAudio(AudioExportFormat::wav);
        QVERIFY(stream);
        stream->deliver(audioBuffer(100));
        stream->drain();
    } else if (first == "video") {
        QVERIFY(startRecordingVideo());
        const auto output = m_service->record.get().recordingOutput;
        // The outcome is given in advance. The next start has to finish this recording and would
        // otherwise wait for a report that the fake does not send by itself.
        output->delegate->recordingOutputDidFinishRecording(*output);
    } else {
        m_service->script.with([](auto& s) { s.stream.startError = "The monitor vanished."; });
        QVERIFY(!startRecordingAudio(AudioExportFormat::wav));
        // Cleared again, so that the second start meets a platform that works.
        m_service->script.with([](auto& s) { s.stream.startError.reset(); });
    }

    // A different name from the first recording's, so the check on the first file below cannot be
    // satisfied by the second.
    const QUrl second = fileIn(secondIsVideo ? "second.mp4" : "second.wav");
    const Ending started =
        endingOf(secondIsVideo ? m_engine->startVideo(second, mainDisplay.frame,
                                                      mainDisplay.displayID, mainDisplay.frame, 1)
                               : m_engine->startAudio(second, AudioExportFormat::wav));
    QCOMPARE(started.kind, Ending::Kind::completed);
    QTEST(m_log->get(), "events");
    if (first == "audio")
        QVERIFY(QFile::exists(fileIn("audio file").toLocalFile()));

    // The second recording is the one running: a stop stops its stream and, for a video, ends
    // with its output's outcome; an audio stop waits for no output the first one left.
    const int events = m_log->get().size();
    QFuture<void> stopped = m_engine->stop();
    if (secondIsVideo) {
        // Read again here, because the service's record now holds the second recording's output.
        const auto output = m_service->record.get().recordingOutput;
        output->delegate->recordingOutputDidFail(
            *output, std::make_exception_ptr(PlatformError("The encoder stalled.")));
        QCOMPARE(endingOf(stopped).text, "The encoder stalled.");
    } else {
        QCOMPARE(endingOf(stopped).kind, Ending::Kind::completed);
    }
    // value(0) yields an empty string when the stop logged nothing, so the comparison fails
    // cleanly and does not read past the end of the list.
    QCOMPARE(eventsSince(events).value(0), "stopCapture");
}

void tst_CaptureEngine::snapshotPixelSizes_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("1440x900 at scale 2") << QSizeF(1440, 900) << 2.0 << 2880 << 1800;
    // 1001 x 1.5 = 1501.5 gives 1501, and 667 x 1.5 = 1000.5 gives 1000. A still picture may have
    // an odd width, unlike a video, where 1501 would become 1500.
    QTest::addRow("fraction truncated, not made even") << QSizeF(1001, 667) << 1.5 << 1501 << 1000;
    QTest::addRow("odd size kept at scale 1") << QSizeF(1365, 767) << 1.0 << 1365 << 767;
}

void tst_CaptureEngine::snapshotPixelSizes()
{
    QFETCH(QSizeF, size);
    QFETCH(qreal, scale);
    // Its size has nothing to do with the size asked for, so equality below shows that the
    // service's image is passed on without scaling.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    m_service->script.with([&](auto& s) { s.image = image; });
    // Display 2 is not the main one, so the ID given has to be respected.
    QFuture<QImage> shot = m_engine->snapshot(2, size, scale);
    QCOMPARE(endingOf(shot).kind, Ending::Kind::completed);
    QCOMPARE(shot.result(), image);
    const auto r = m_service->record.get();
    QCOMPARE(r.imageFilter->display.displayID, 2u);
    QTEST(r.imageConfiguration->width, "width");
    QTEST(r.imageConfiguration->height, "height");
    QVERIFY(!r.imageConfiguration->showsCursor);
    // Without a source rectangle the snapshot covers the whole display, and it leaves the cursor
    // out, which a video shows.
    QVERIFY(!r.imageConfiguration->sourceRect);
    QVERIFY(r.streams.empty());
}

void tst_CaptureEngine::snapshotFailures_data()
{
    QTest::addColumn<quint32>("screenID");
    QTest::addColumn<std::optional<QString>>("contentError");
    QTest::addColumn<std::optional<QString>>("imageError");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
    // As with video, a snapshot does not fall back to another display when the one asked for is
    // gone.
    QTest::addRow("unknown display while others are listed")
        << 5u << std::optional<QString>() << std::optional<QString>() << Ending::Kind::engineError
        << "Korvel could not find a display to capture.";
    QTest::addRow("content query fails")
        << 1u << std::optional<QString>("Cannot open display :9") << std::optional<QString>()
        << Ending::Kind::platformError << "Cannot open display :9";
    QTest::addRow("screenshot fails")
        << 1u << std::optional<QString>() << std::optional<QString>("BadMatch")
        << Ending::Kind::platformError << "BadMatch";
}

void tst_CaptureEngine::snapshotFailures()
{
    QFETCH(quint32, screenID);
    QFETCH(std::optional<QString>, contentError);
    QFETCH(std::optional<QString>, imageError);
    m_service->script.with([&](auto& s) {
        s.contentError = contentError;
        s.imageError = imageError;
    });
    const Ending ending = endingOf(m_engine->snapshot(screenID, QSizeF(10, 10), 1));
    QTEST(ending.kind, "kind");
    QTEST(ending.text, "text");
}

void tst_CaptureEngine::errorsArriveTyped_data()
{
    QTest::addColumn<bool>("engineError");
    QTest::addRow("CaptureEngineError") << true;
    QTest::addRow("PlatformError") << false;
}

void tst_CaptureEngine::errorsArriveTyped()
{
    QFETCH(bool, engineError);
    if (!engineError)
        m_service->script.with([](auto& s) { s.contentError = "denied"; });
    // Display 42 is not listed, so the query succeeds and the engine itself raises the error. In
    // the other row the ID is valid and the query is what fails.
    const quint32 screenID = engineError ? 42 : 1;
    Guarded<QString> caught;
    // Generic because a snapshot's future carries a QImage and a video start's carries nothing.
    auto handle = [&](auto future) { return withFailureHandlers(future, caught); };
    const QString expected =
        engineError ? "engine: Korvel could not find a display to capture." : "platform: denied";
    auto shot = handle(m_engine->snapshot(screenID, QSizeF(10, 10), 1));
    QTRY_VERIFY(shot.isFinished());
    noteHandOver();
    QCOMPARE(caught.get(), expected);
    // Emptied so that the video check below cannot pass on the text the snapshot left.
    caught.with([](QString& c) { c.clear(); });
    auto video = handle(m_engine->startVideo(fileIn("v.mp4"), QRectF(0, 0, 10, 10), screenID,
                                             mainDisplay.frame, 1));
    QTRY_VERIFY(video.isFinished());
    noteHandOver();
    QCOMPARE(caught.get(), expected);
}

// Provides a QCoreApplication, and so an event loop for the waiting macros, without opening a
// window system connection. The tests can thus run on a machine without a display.
QTEST_GUILESS_MAIN(tst_CaptureEngine)
#include "tst_CaptureEngine.moc"
