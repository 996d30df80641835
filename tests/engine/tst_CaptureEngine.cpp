// The engine's protocol with the screen source, the sound source and the recorders, on scripted
// fakes.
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

// Needed for the kind column of the data tables, which QFETCH and QTEST read back through the
// meta-type system.
Q_DECLARE_METATYPE(Ending::Kind)
Q_DECLARE_METATYPE(std::optional<CaptureEngineError::Case>)

namespace {

// Scale 2.0 here against 1.0 on the side display, so a pixel size shows which scale was used.
const Korvel::Display mainDisplay{1, QRectF(0, 0, 1440, 900), 2.0};
// Touches the main display's right edge and begins 200 points above it, which gives it a negative
// top.
const Korvel::Display sideDisplay{2, QRectF(1440, -200, 1920, 1080), 1.0};
const RunningApplication otherApp{4242};

// The side display is listed first, so code that took the first display instead of looking for the
// ID would pick the wrong one. The test's own process is listed too, as the second application.
ScreenContent standardContent()
{
    return {{sideDisplay, mainDisplay}, {otherApp, {QCoreApplication::applicationPid()}}};
}

// The places where starting an audio recording can fail. The test turns each value into one
// scripted fault and leaves the other parts working.
enum class StartAudioFailure {
    contentQuery,
    noDisplay,
    writerRefusesFile,
    writerRefusesInput,
    captureDoesNotStart
};

// The two ways to capture the screen that leave out the application's own windows.
enum class Operation { video, snapshot };

// The caller's view: a failure is caught by its type in a chain of typed handlers.
template <typename T> QFuture<T> withFailureHandlers(QFuture<T> future, Guarded<QString>& caught)
{
    // A failure handler has to return the future's own type: a default value for a snapshot's
    // QImage, nothing for a void future.
    auto fallback = [] {
        if constexpr (!std::is_void_v<T>)
            return T();
    };
    // The typed handlers come before the one that takes anything. A handler that returns normally
    // turns the failure into a result, so the ones after it do not run and the first match is what
    // caught keeps. The handlers hold caught by reference, so it has to outlive the future.
    return future
        .onFailed([&caught, fallback](const CaptureEngineError& e) {
            caught.with([&](QString& c) { c = "engine: " + e.errorDescription(); });
            return fallback();
        })
        .onFailed([&caught, fallback](const PlatformError& e) {
            caught.with([&](QString& c) { c = "platform: " + e.description(); });
            return fallback();
        })
        .onFailed([&caught, fallback] {
            caught.with([](QString& c) { c = "other"; });
            return fallback();
        });
}

} // namespace

// Drives one engine per test against scripted fakes of the screen, the sound source and the
// recorders. A test scripts faults or answers, starts a recording, delivers buffers or reports an
// outcome by hand, and then checks three things: how the returned future ended, what the fakes
// recorded, and the shared event log, which gives the order of calls across them. Many tests
// finish with one more stop, which has to complete without logging anything, to prove that the
// engine let the recording go.
class tst_CaptureEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void newEngineIsIdle();
    void startAudioFailureLeavesState_data();
    void startAudioFailureLeavesState();
    void startAudioConfiguresCaptureAndWriter_data();
    void startAudioConfiguresCaptureAndWriter();
    void ownApplicationExcludedOnlyWhenListed_data();
    void ownApplicationExcludedOnlyWhenListed();

    void firstUsableBufferStartsWriterAndSession();
    void failureWhileRecordingIsReportedAtOnce_data();
    void failureWhileRecordingIsReportedAtOnce();
    void buffersWhileInputNotReadyAreDropped();
    void buffersAfterTheStopAreIgnored();
    void buffersArrivingDuringStopNeverReachAFinishedWriter();

    void stopFinishesAudioAfterCaptureStops_data();
    void stopFinishesAudioAfterCaptureStops();
    void stopBeforeAnyAudioCancelsWriter();
    void stopWithNothingStartedTwice();
    void failedStopLeavesNothingToHangOn_data();
    void failedStopLeavesNothingToHangOn();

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
    // Both start helpers return null when the start did not complete. QVERIFY cannot be used in a
    // function that returns a value, so the caller checks the pointer.
    std::shared_ptr<ScriptedAudioCapture> startRecordingAudio(AudioExportFormat format);
    std::shared_ptr<ScriptedVideoRecorder> startRecordingVideo();
    // Delivered buffers are written on the engine's own queue. A test waits here before it looks
    // at the writer or changes the script, or it would race with that queue.
    void drain() { CaptureEngineTestAccess::drainWriting(*m_engine); }
    // The events logged after the first `from`.
    QStringList eventsSince(int from) const { return m_log->get().mid(from); }
    // Builds a name inside the test's own folder; nothing is created.
    QUrl fileIn(const QString& name) const { return QUrl::fromLocalFile(m_dir->filePath(name)); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared by the fakes, so one list shows, for instance, that the capture stopped before the
    // writer finished.
    std::shared_ptr<EventLog> m_log;
    std::shared_ptr<ScriptedScreenSource> m_screens;
    std::shared_ptr<ScriptedAudioSource> m_audio;
    std::shared_ptr<ScriptedRecorders> m_writers;
    std::unique_ptr<CaptureEngine> m_engine;
};

// Runs before each test and each data row, so every script starts from the same state and no
// recording is carried over.
void tst_CaptureEngine::init()
{
    QStandardPaths::setTestModeEnabled(true);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The temporary WAV of an MP3 recording is made in the runtime folder, so this keeps it inside
    // the test's own folder, where the test looks for it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
    // The platform object is local; the pointers copied from it keep the fakes alive after init
    // returns.
    const ScriptedPlatform platform;
    m_log = platform.log;
    m_screens = platform.screens;
    m_screens->script.with([](auto& s) { s.content = standardContent(); });
    m_audio = platform.audio;
    m_writers = platform.recorders;
    // A stopped video recorder stays silent until the test calls finish or fail on it. That lets a
    // test place the outcome before or after the stop.
    m_writers->video.with([](auto& v) { v.reportsRecordingOnStop = false; });
    // The resources folder is named but not made, so there is no MP3 encoder to find and a
    // conversion has to fail.
    m_engine = std::make_unique<CaptureEngine>(m_screens, m_audio, m_writers,
                                               m_dir->filePath("resources"));
}

// The engine goes first, while the fakes it was given and the folder it writes to still exist. The
// folder goes last, with the files in it.
void tst_CaptureEngine::cleanup()
{
    m_engine.reset();
    m_writers.reset();
    m_audio.reset();
    m_screens.reset();
    m_log.reset();
    m_dir.reset();
}

std::shared_ptr<ScriptedAudioCapture>
tst_CaptureEngine::startRecordingAudio(AudioExportFormat format)
{
    // The file name is the same on each call, so a test that records several times has to reckon
    // with the earlier file.
    const Ending started = endingOf(m_engine->startAudio(fileIn("audio file"), format));
    if (started.kind != Ending::Kind::completed)
        return nullptr;
    return m_audio->lastCapture();
}

std::shared_ptr<ScriptedVideoRecorder> tst_CaptureEngine::startRecordingVideo()
{
    // Records the whole main display at its own scale: region and frame are the same rectangle.
    const Ending started = endingOf(m_engine->startVideo(
        fileIn("video.mp4"), mainDisplay.frame, mainDisplay.displayID, mainDisplay.frame, 2.0));
    if (started.kind != Ending::Kind::completed)
        return nullptr;
    return m_writers->lastRecorder();
}

// Constructing an engine must ask the screen for nothing and make no capture, recorder or writer,
// because any of these could already show the user something or leave a file.
void tst_CaptureEngine::newEngineIsIdle()
{
    QCOMPARE(m_screens->record.get().contentQueries, 0);
    QVERIFY(m_audio->captures.get().empty() && m_writers->recorders.get().empty());
    QVERIFY(m_writers->writers.get().empty());
    // It holds no recording: its first stop stops, finishes and waits for nothing.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(m_log->get().isEmpty());
    QVERIFY(!CaptureEngineTestAccess::pendingMP3Conversion(*m_engine));
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

// The texts are compared in full, since they are what the caller can show to the user.
void tst_CaptureEngine::startAudioFailureLeavesState_data()
{
    QTest::addColumn<StartAudioFailure>("failure");
    QTest::addColumn<AudioExportFormat>("format");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");

    using F = StartAudioFailure;
    using K = Ending::Kind;
    QTest::addRow("content query fails") << F::contentQuery << AudioExportFormat::mp3
                                         << K::platformError << "The screen cannot be read.";
    QTest::addRow("no display listed") << F::noDisplay << AudioExportFormat::mp3 << K::engineError
                                       << "Korvel could not find a display to capture.";
    QTest::addRow("writer refuses the file, MP3")
        << F::writerRefusesFile << AudioExportFormat::mp3 << K::engineError
        << "The recording could not start: Permission denied";
    QTest::addRow("writer refuses the file, M4A")
        << F::writerRefusesFile << AudioExportFormat::m4a << K::engineError
        << "The recording could not start: Permission denied";
    QTest::addRow("writer refuses the input, M4A")
        << F::writerRefusesInput << AudioExportFormat::m4a << K::engineError
        << "The recording could not start: The M4A encoder is unavailable on this computer.";
    // An MP3 recording is first written as WAV, so the encoder that is missing is the WAV one and
    // the message must name it.
    QTest::addRow("writer refuses the input, MP3 names WAV")
        << F::writerRefusesInput << AudioExportFormat::mp3 << K::engineError
        << "The recording could not start: The WAV encoder is unavailable on this computer.";
    // A recording that never started keeps neither its capture nor its (empty) file.
    QTest::addRow("capture does not start")
        << F::captureDoesNotStart << AudioExportFormat::wav << K::platformError
        << "Korvel can't record sound from the session's "
           "sound server: Connection refused.";
}

// Breaks one step of the start and checks both sides of the failure: the error the caller gets,
// and that neither a conversion, a recorder nor a started writer is left behind.
void tst_CaptureEngine::startAudioFailureLeavesState()
{
    QFETCH(StartAudioFailure, failure);
    QFETCH(AudioExportFormat, format);
    m_screens->script.with([&](ScreenScript& s) {
        if (failure == StartAudioFailure::contentQuery)
            s.contentError = "The screen cannot be read.";
        if (failure == StartAudioFailure::noDisplay)
            s.content.displays.clear();
    });
    // The other faults are set in the two scripts around this one; a row switches on one of them.
    if (failure == StartAudioFailure::captureDoesNotStart)
        m_audio->script.with([](AudioScript& s) { s.startError = "Connection refused"; });
    m_writers->script.with([&](WriterScript& s) {
        if (failure == StartAudioFailure::writerRefusesFile)
            s.makeWriterError = "Permission denied";
        if (failure == StartAudioFailure::writerRefusesInput)
            s.acceptsInput = false;
    });

    const Ending ending = endingOf(m_engine->startAudio(fileIn("out"), format));
    // QTEST compares with the column of the given name in the current row.
    QTEST(ending.kind, "kind");
    QTEST(ending.text, "text");
    QVERIFY(!CaptureEngineTestAccess::pendingMP3Conversion(*m_engine));
    QVERIFY(m_writers->recorders.get().empty());
    // Rows that fail before a writer is made have none to look at and skip this block.
    if (const auto writer = m_writers->lastWriter()) {
        // Writing begins with the first usable buffer, and no buffer was delivered.
        QCOMPARE(writer->record.get().startWritingCalls, 0);
        // A writer made for the start that failed is let go with its empty file.
        QVERIFY(writer->record.get().cancelled);
    }

    // The failed start kept nothing: a stop stops, discards and waits for nothing.
    const int events = m_log->get().size();
    // The log is measured first because the failed start may have logged events of its own, such
    // as cancelWriting; what matters is that the stop adds none.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QCOMPARE(eventsSince(events), QStringList());
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

// The MP3 row expects the same file type and encoding as the WAV row, because the conversion does
// not begin until the stop.
void tst_CaptureEngine::startAudioConfiguresCaptureAndWriter_data()
{
    QTest::addColumn<AudioExportFormat>("format");
    QTest::addColumn<FileType>("fileType");
    QTest::addColumn<AudioEncoding>("encoding");
    QTest::addRow("M4A") << AudioExportFormat::m4a << FileType::m4a << AudioEncoding::aac;
    QTest::addRow("WAV") << AudioExportFormat::wav << FileType::wave << AudioEncoding::linearPCM;
    QTest::addRow("MP3 through a temporary WAV")
        << AudioExportFormat::mp3 << FileType::wave << AudioEncoding::linearPCM;
}

// Follows one recording per format from start to stop: first the settings handed to the capture
// and the writer, then where the file is written, and last the order of the calls that end it.
void tst_CaptureEngine::startAudioConfiguresCaptureAndWriter()
{
    QFETCH(AudioExportFormat, format);
    QFETCH(FileType, fileType);
    QFETCH(AudioEncoding, encoding);
    const QUrl to = fileIn("Korvel Audio 2026-12-18 at 11.00.00");
    QCOMPARE(endingOf(m_engine->startAudio(to, format)).kind, Ending::Kind::completed);

    const auto capture = m_audio->lastCapture();
    QVERIFY(capture);
    QCOMPARE(capture->sampleRate, 48000);
    QCOMPARE(capture->channelCount, 2);
    // One capture for one start.
    QCOMPARE(m_audio->captures.get().size(), 1u);

    const auto writer = m_writers->lastWriter();
    QVERIFY(writer);
    QCOMPARE(writer->fileType, fileType);
    const auto input = writer->record.get().input;
    QVERIFY(input);
    QVERIFY(input->record.get().realTime);
    QCOMPARE(input->settings.encoding, encoding);
    QCOMPARE(input->settings.sampleRate, 48000);
    QCOMPARE(input->settings.numberOfChannels, 2);
    // The two encodings fill in different settings: AAC a bit rate of 192000 and no PCM fields,
    // linear PCM 16-bit integer samples and no bit rate.
    if (encoding == AudioEncoding::aac) {
        QCOMPARE(input->settings.encoderBitRate, 192000);
        QVERIFY(!input->settings.linearPCMBitDepth && !input->settings.linearPCMIsFloat);
    } else {
        QVERIFY(!input->settings.encoderBitRate);
        QCOMPARE(input->settings.linearPCMBitDepth, 16);
        QCOMPARE(input->settings.linearPCMIsFloat, false);
    }

    QVERIFY(m_writers->recorders.get().empty());
    // A started capture does not start the writer. The session has to begin at the time of the
    // first buffer, which is not known yet.
    QCOMPARE(writer->record.get().startWritingCalls, 0);
    QVERIFY(writer->record.get().sessions.empty());
    if (format == AudioExportFormat::mp3) {
        const QFileInfo wav(writer->url.toLocalFile());
        // The temporary WAV lies directly in the folder that init named as XDG_RUNTIME_DIR, not
        // beside the destination.
        QCOMPARE(wav.absolutePath(), QFileInfo(m_dir->path()).absoluteFilePath());
        // The name is "Korvel-" and a lower-case UUID, in groups of 8, 4, 4, 4 and 12 hex digits.
        // The unique part keeps two recordings from sharing a temporary file.
        QVERIFY2(QRegularExpression("^Korvel-[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.wav$")
                     .match(wav.fileName())
                     .hasMatch(),
                 qPrintable(wav.fileName()));
        // Nothing stands at the destination while an MP3 is still being recorded.
        QVERIFY(!QFile::exists(to.toLocalFile()));
    } else {
        QCOMPARE(writer->url, to);
    }

    // The capture and the writer are the recording's: a stop stops the one and finishes the
    // other, then, for MP3 alone, converts the temporary WAV (no encoder is here, so the WAV is
    // kept beside where the MP3 would have been).
    capture->deliver(audioBuffer(100));
    // The buffer has to be written before the stop: a recording without sound is cancelled, and
    // the log would then end with cancelWriting.
    drain();
    const Ending stopped = endingOf(m_engine->stop());
    // The capture stops first, so no new sound comes while the input is marked finished and the
    // file is closed.
    QCOMPARE(m_log->get(),
             (QStringList{"startCapture", "stopCapture", "markAsFinished", "finishWriting"}));
    if (format == AudioExportFormat::mp3) {
        QCOMPARE(stopped.kind, Ending::Kind::engineError);
        // The suffix is added to the whole destination name, so a file called "x.mp3" would be
        // kept as "x.mp3.wav".
        const QString kept = to.toLocalFile() + ".wav";
        QCOMPARE(stopped.text, "Korvel could not convert the recording to MP3. The recording was "
                               "kept as WAV: " +
                                   kept + ". The bundled MP3 encoder is missing.");
        // The WAV no longer lies in the runtime folder: a failed conversion leaves one copy, at
        // the place the message names.
        QVERIFY(!QFile::exists(writer->url.toLocalFile()));
        QVERIFY(QFile::exists(kept));
    } else {
        QCOMPARE(stopped.kind, Ending::Kind::completed);
        QVERIFY(QFile::exists(to.toLocalFile()));
    }
}

void tst_CaptureEngine::ownApplicationExcludedOnlyWhenListed_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("ownListed");
    // Two operations with two rows each make four rows.
    for (auto [operation, name] :
         {std::pair{Operation::video, "video"}, std::pair{Operation::snapshot, "snapshot"}}) {
        QTest::addRow("%s, own application listed", name) << operation << true;
        QTest::addRow("%s, own application not listed", name) << operation << false;
    }
}

// Asks for the same area through both operations, because each passes its own area to the screen
// source.
void tst_CaptureEngine::ownApplicationExcludedOnlyWhenListed()
{
    QFETCH(Operation, operation);
    QFETCH(bool, ownListed);
    const RunningApplication own{QCoreApplication::applicationPid()};
    m_screens->script.with([&](auto& s) {
        // When listed, the own application stands between two others, so it has to be found by its
        // process ID and not by its place in the list.
        s.content.applications =
            ownListed ? std::vector{otherApp, own, RunningApplication{99}} : std::vector{otherApp};
    });
    ScreenArea area;
    if (operation == Operation::snapshot) {
        QCOMPARE(endingOf(m_engine->snapshot(1, QSizeF(1440, 900), 2)).kind,
                 Ending::Kind::completed);
        // The area is recorded when the image is asked for, so it can be read once the snapshot
        // has completed.
        area = *m_screens->record.get().imageArea;
    } else {
        QVERIFY(startRecordingVideo());
        area = m_screens->record.get().videoAreas.back();
    }
    // With 4242, the own process and 99 listed, one entry remains and it is the own process. When
    // the own process is not listed, the list of exclusions is empty.
    QCOMPARE(area.excludingApplications.size(), ownListed ? 1u : 0u);
    if (ownListed)
        QCOMPARE(area.excludingApplications.front().processID, own.processID);
}

// Sends two unusable buffers ahead of two good ones. The first good one starts the writer and
// opens the session at its own time; the second is simply appended.
void tst_CaptureEngine::firstUsableBufferStartsWriterAndSession()
{
    const auto capture = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(capture);
    capture->deliver(AudioSampleBuffer()); // invalid
    // Carries a time of 10, so the session would begin at 10/48000 if a buffer without samples
    // counted as the first.
    capture->deliver(AudioSampleBuffer(std::make_shared<std::vector<float>>(), 2, 48000,
                                       MediaTime{10, 48000})); // no data
    capture->deliver(audioBuffer(96000));
    // 480 frames later, which is 10 milliseconds at 48000 frames a second.
    capture->deliver(audioBuffer(96480));
    drain();
    const auto writer = m_writers->lastWriter();
    const auto w = writer->record.get();
    QCOMPARE(w.startWritingCalls, 1);
    // The session begins two seconds into the capture's clock (96000 / 48000) and not at zero, so
    // the file does not open with two seconds of silence.
    QCOMPARE(w.sessions, (std::vector{MediaTime{96000, 48000}}));
    // Started once: the second buffer starts neither the writer nor a session again.
    QCOMPARE(w.input->record.get().appended,
             (std::vector{MediaTime{96000, 48000}, MediaTime{96480, 48000}}));
}

// The texts are those the stop ends with; the report itself carries no reason.
void tst_CaptureEngine::failureWhileRecordingIsReportedAtOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
    using K = Ending::Kind;
    QTest::addRow("audio: the sound server goes away")
        << "capture ends" << K::platformError
        << "Korvel lost the session's sound server while recording (Connection terminated); the "
           "recording keeps the sound that came before.";
    QTest::addRow("audio: the writer cannot open its file")
        << "writer fails" << K::engineError
        << "The capture could not be saved: No space left on device";
    QTest::addRow("video: the recording output fails")
        << "output fails" << K::platformError << "The monitor vanished.";
}

// The engine reports a broken recording once, when it breaks, and the later stop still ends with
// the reason. Each row breaks a different part.
void tst_CaptureEngine::failureWhileRecordingIsReportedAtOnce()
{
    QFETCH(QString, fault);
    // Atomic because the handler may be called on another thread than the one that reads the count
    // here.
    std::atomic<int> reports = 0;
    m_engine->onRecordingFailure([&] { ++reports; });
    // Set for all rows but felt in one: the writer is first asked to start when a buffer arrives,
    // and the other rows deliver none.
    m_writers->script.with([](auto& s) {
        s.startAnswers = {false};
        s.finalError = QString("No space left on device");
    });
    const bool video = fault == "output fails";
    // The recorder reports one outcome only: here the failure, not a later finish.
    const auto recorder = video ? startRecordingVideo() : nullptr;
    const auto capture = video ? nullptr : startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(recorder || capture);
    QCOMPARE(reports.load(), 0);
    if (fault == "capture ends") {
        capture->stopByItself("Connection terminated");
    } else if (fault == "writer fails") {
        // Three buffers, so that a writer asked again after its refusal would show more than one
        // start call.
        for (qint64 t : {100, 200, 300})
            capture->deliver(audioBuffer(t));
        drain();
        // A writer that failed is not asked again.
        QCOMPARE(m_writers->lastWriter()->record.get().startWritingCalls, 1);
    } else {
        recorder->fail("The monitor vanished.");
    }
    // Read without waiting: the report has come by the time the fault is delivered or the writing
    // queue is drained.
    QCOMPARE(reports.load(), 1);

    // The report does not use up the failure. The recording is kept until this stop, which passes
    // the error on.
    const Ending ending = endingOf(m_engine->stop());
    QTEST(ending.kind, "kind");
    QTEST(ending.text, "text");
    // Once stopped, the recording has nothing more to report; a video's recorder went with it.
    if (!video)
        capture->stopByItself("Connection terminated");
    QCOMPARE(reports.load(), 1);
}

// A writer's input can be busy for a moment. Buffers that come then are lost rather than queued,
// and recording goes on with the next one.
void tst_CaptureEngine::buffersWhileInputNotReadyAreDropped()
{
    const auto capture = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(capture);
    const auto input = m_writers->lastWriter()->record.get().input;
    input->ready = false;
    capture->deliver(audioBuffer(100));
    capture->deliver(audioBuffer(200));
    // The two buffers have to meet the closed input. Without this wait they could still be queued
    // when ready changes, and be appended.
    drain();
    input->ready = true;
    capture->deliver(audioBuffer(300));
    drain();
    // The first buffer starts the session at 100 although the input does not take it. The sound
    // appended from 300 on so keeps its distance from the start.
    QCOMPARE(m_writers->lastWriter()->record.get().sessions, (std::vector{MediaTime{100, 48000}}));
    QCOMPARE(input->record.get().appended, (std::vector{MediaTime{300, 48000}}));
}

void tst_CaptureEngine::buffersAfterTheStopAreIgnored()
{
    // After stop has taken the writer, a late buffer reaches nothing: it starts neither the
    // writer nor a session again.
    const auto capture = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(capture);
    capture->deliver(audioBuffer(100));
    drain();
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    // The capture object is still held by the test, so it can deliver even after the engine has
    // stopped it.
    capture->deliver(audioBuffer(200));
    drain();
    const auto w = m_writers->lastWriter()->record.get();
    QCOMPARE(w.input->record.get().appended, (std::vector{MediaTime{100, 48000}}));
    QCOMPARE(w.startWritingCalls, 1);
    QCOMPARE(w.sessions, (std::vector{MediaTime{100, 48000}}));
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

// Runs a real race: a second thread delivers buffers without pause while the engine stops. Twenty
// rounds give the stop a chance to fall at different moments between two buffers.
void tst_CaptureEngine::buffersArrivingDuringStopNeverReachAFinishedWriter()
{
    for (int round = 0; round < 20; ++round) {
        const auto capture = startRecordingAudio(AudioExportFormat::wav);
        QVERIFY(capture);
        std::atomic<bool> stopped = false;
        std::thread server([&] {
            // The thread goes on until the stop has ended, so buffers arrive before, during and
            // right after it.
            for (qint64 t = 0; !stopped; t += 480)
                capture->deliver(audioBuffer(t, 16));
        });
        // Gives the thread a moment to start, so that some rounds have sound before the stop.
        // Nothing guarantees it, which is why either way of ending the writer is accepted below.
        QTest::qWait(2);
        const Ending ending = endingOf(m_engine->stop());
        stopped = true;
        // Joined before the first check: a failing check returns from the function, and destroying
        // a thread that can still be joined ends the program.
        server.join();
        // Buffers handed over late may still be queued; they must have had their chance to do
        // wrong before the record is read.
        drain();
        QCOMPARE(ending.kind, Ending::Kind::completed);
        const auto writer = m_writers->lastWriter()->record.get();
        // Finished when at least one buffer was written, cancelled when the stop came before any
        // sound.
        QVERIFY(writer.finishCalled || writer.cancelled);
        QVERIFY(!writer.input->record.get().appendedAfterFinish);
        // The stop let the writer go: a buffer after it neither starts nor reaches it.
        capture->deliver(audioBuffer(1 << 24));
        drain();
        const auto after = m_writers->lastWriter()->record.get();
        QCOMPARE(after.startWritingCalls, writer.startWritingCalls);
        QCOMPARE(after.input->record.get().appended.size(),
                 writer.input->record.get().appended.size());
        QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
        // The next round's writer opens the same name afresh.
        QFile::remove(m_writers->lastWriter()->url.toLocalFile());
    }
}

// Combines how the writer ends with whether the sound server went away earlier. When both fail,
// the writer's error is expected, since then the file itself is in doubt.
void tst_CaptureEngine::stopFinishesAudioAfterCaptureStops_data()
{
    QTest::addColumn<AssetWriter::Status>("finalStatus");
    QTest::addColumn<std::optional<QString>>("writerError");
    QTest::addColumn<std::optional<QString>>("streamStopError");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
    const std::optional<QString> none;
    QTest::addRow("writer completes")
        << AssetWriter::Status::completed << none << none << Ending::Kind::completed << QString();
    QTest::addRow("writer fails with its error")
        << AssetWriter::Status::failed << std::optional<QString>("No space left on device") << none
        << Ending::Kind::engineError << "The capture could not be saved: No space left on device";
    // A writer can fail without giving a reason; the message then falls back to a fixed text.
    QTest::addRow("writer fails without an error")
        << AssetWriter::Status::failed << none << none << Ending::Kind::engineError
        << "The capture could not be saved: Unknown encoding error";
    QTest::addRow("sound server went away: the file is finished, then the stop fails")
        << AssetWriter::Status::completed << none << std::optional<QString>("Connection terminated")
        << Ending::Kind::platformError
        << "Korvel lost the session's sound server while recording (Connection terminated); the "
           "recording keeps the sound that came before.";
    QTest::addRow("sound server went away and the writer failed: the writer's error")
        << AssetWriter::Status::failed << std::optional<QString>("No space left on device")
        << std::optional<QString>("Connection terminated") << Ending::Kind::engineError
        << "The capture could not be saved: No space left on device";
}

// Ends a recording that has sound and checks the order of the steps, which is the same in every
// row whatever the outcome.
void tst_CaptureEngine::stopFinishesAudioAfterCaptureStops()
{
    QFETCH(AssetWriter::Status, finalStatus);
    QFETCH(std::optional<QString>, writerError);
    m_writers->script.with([&](auto& s) {
        s.finalStatus = finalStatus;
        s.finalError = writerError;
    });
    QFETCH(std::optional<QString>, streamStopError);
    const auto capture = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(capture);
    capture->deliver(audioBuffer(100));
    drain();
    // The capture ends before the stop is asked for, and the engine keeps the reason until then.
    if (streamStopError)
        capture->stopByItself(*streamStopError);
    const Ending ending = endingOf(m_engine->stop());
    QTEST(ending.kind, "kind");
    QTEST(ending.text, "text");
    // The file is finished even after the sound server is gone, so the sound that came before is
    // kept. The log also holds a single stopCapture in that row.
    QCOMPARE(m_log->get(),
             (QStringList{"startCapture", "stopCapture", "markAsFinished", "finishWriting"}));
    // The stop let the capture, the writer and its input go: another finds nothing to stop or
    // finish, and a late buffer starts nothing.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    capture->deliver(audioBuffer(200));
    drain();
    // Still the four events from above: neither the second stop nor the late buffer added one.
    QCOMPARE(m_log->get().size(), 4);
    QCOMPARE(m_writers->lastWriter()->record.get().startWritingCalls, 1);
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

// Without a buffer the writer was never started, so there is no file to finish and the stop
// cancels it.
void tst_CaptureEngine::stopBeforeAnyAudioCancelsWriter()
{
    QVERIFY(startRecordingAudio(AudioExportFormat::mp3));
    // Completed, although this is an MP3 recording and no encoder is there: a conversion, had it
    // been tried, would have ended the stop with an engine error.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    const auto writer = m_writers->lastWriter();
    QVERIFY(writer->record.get().cancelled);
    QVERIFY(!writer->record.get().finishCalled);
    QCOMPARE(m_log->get(),
             (QStringList{"startCapture", "stopCapture", "markAsFinished", "cancelWriting"}));
    // Neither the temporary WAV nor anything at the destination remains.
    QVERIFY(!QFile::exists(writer->url.toLocalFile()));
    QVERIFY(!QFile::exists(fileIn("audio file").toLocalFile()));
    // Nothing was converted, and nothing is left to convert.
    QVERIFY(!CaptureEngineTestAccess::pendingMP3Conversion(*m_engine));
}

void tst_CaptureEngine::stopWithNothingStartedTwice()
{
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(m_log->get().isEmpty());
    QVERIFY(m_audio->captures.get().empty() && m_writers->recorders.get().empty());
}

void tst_CaptureEngine::failedStopLeavesNothingToHangOn_data()
{
    QTest::addColumn<bool>("video");
    QTest::addRow("audio recording") << false;
    QTest::addRow("video recording") << true;
}

// After a stop that fails, the engine must be as empty as after one that succeeds, or the next
// stop would wait for an outcome that has already been given.
void tst_CaptureEngine::failedStopLeavesNothingToHangOn()
{
    QFETCH(bool, video);
    // Both scripts are set in both rows; the video row meets this one and the audio row the next.
    // Unlike in the other tests, the recorder reports by itself when it is stopped.
    m_writers->video.with([](auto& v) {
        v.reportsRecordingOnStop = true;
        v.recordingError = "The X server went away.";
    });
    m_writers->script.with([](auto& w) {
        w.finalStatus = AssetWriter::Status::failed;
        w.finalError = QString("The X server went away.");
    });
    if (video) {
        QVERIFY(startRecordingVideo());
    } else {
        const auto capture = startRecordingAudio(AudioExportFormat::wav);
        QVERIFY(capture);
        capture->deliver(audioBuffer(100));
        drain();
    }
    const Ending failed = endingOf(m_engine->stop());
    // The video row ends with the recorder's platform error, the audio row with the engine's own
    // error about saving.
    QVERIFY(failed.kind == Ending::Kind::platformError || failed.kind == Ending::Kind::engineError);
    // The audio message puts "The capture could not be saved: " in front of the reason, so only
    // the end of the text is compared.
    QVERIFY2(failed.text.endsWith("The X server went away."), qPrintable(failed.text));

    // Nothing is left after that one: a later stop does nothing and waits for nothing.
    const int events = m_log->get().size();
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QCOMPARE(m_log->get().size(), events);
    // One stopCapture over both stops: the capture is not asked to stop again after a failure.
    QCOMPARE(m_log->get().count("stopCapture"), 1);
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

// The writer's finish is given up without a result or an error. The stop has to turn that into a
// failure the caller can handle, not wait for it or end as if the file were complete.
void tst_CaptureEngine::platformFutureGivenUpIsAFailure()
{
    m_writers->script.with([](auto& w) { w.abandonsFinish = true; });
    const auto capture = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(capture);
    capture->deliver(audioBuffer(100));
    drain();
    const Ending ending = endingOf(m_engine->stop());
    QCOMPARE(ending.kind, Ending::Kind::platformError);
    QCOMPARE(ending.text, "The operation was abandoned before it finished.");
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
}

// The source rectangle is the region moved by the frame's top-left corner, in points and with
// fractions kept. The pixel size is the region's size times the scale, cut to a whole number, then
// lowered to an even one, and at least 2.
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
    QTest::addRow("region equal to the frame")
        << laptop << laptop << 2.0 << QRectF(0, 0, 1440, 900) << 2880 << 1800;
    QTest::addRow("region at the frame's top-left corner")
        << laptop << QRectF(0, 0, 100, 100) << 1.0 << QRectF(0, 0, 100, 100) << 100 << 100;
    // 1500 - 1440 = 60 across and 80 - (-200) = 280 down.
    QTest::addRow("screen right of and above the primary")
        << raised << QRectF(1500, 80, 400, 300) << 1.0 << QRectF(60, 280, 400, 300) << 400 << 300;
    // The negative corner is passed on unchanged, and the size is not reduced to the part that
    // lies on the screen.
    QTest::addRow("region past the screen edge is not clamped")
        << laptop << QRectF(-10, -20, 100, 50) << 1.0 << QRectF(-10, -20, 100, 50) << 100 << 50;
    // 101 * 2 = 202 is already even; rounding the points before scaling would have given 200.
    QTest::addRow("101 points at scale 2")
        << laptop << QRectF(0, 0, 101, 101) << 2.0 << QRectF(0, 0, 101, 101) << 202 << 202;
    QTest::addRow("101 points at scale 1 rounds down to even")
        << laptop << QRectF(0, 0, 101, 101) << 1.0 << QRectF(0, 0, 101, 101) << 100 << 100;
    // 100.75 is cut to 100 and 40.5 to 40, both even already. Rounding to the nearest would have
    // given 101 for the width.
    QTest::addRow("100.75 points at scale 1 truncates")
        << laptop << QRectF(5, 5, 100.75, 40.5) << 1.0 << QRectF(5, 5, 100.75, 40.5) << 100 << 40;
    // 0.6 * 2 = 1.2 is cut to 1 and lowered to 0, which is no size for a video, so 2 is used.
    QTest::addRow("0.6 points at scale 2 gives the minimum")
        << laptop << QRectF(0, 0, 0.6, 0.6) << 2.0 << QRectF(0, 0, 0.6, 0.6) << 2 << 2;
}

// Checks what a video start hands to the screen source and to the recorder, then ends the
// recording to show that its outcome comes from the recorder.
void tst_CaptureEngine::startVideoGeometry()
{
    QFETCH(QRectF, frame);
    QFETCH(QRectF, region);
    QFETCH(qreal, scale);
    m_screens->script.with([&](auto& s) {
        // The display under test comes second, so the engine has to find it by its ID, 9.
        s.content.displays = {mainDisplay, Korvel::Display{9, frame, scale}};
    });
    const QUrl to = fileIn("Korvel Video.mp4");
    QCOMPARE(endingOf(m_engine->startVideo(to, region, 9, frame, scale)).kind,
             Ending::Kind::completed);

    const std::vector<ScreenArea> areas = m_screens->record.get().videoAreas;
    QCOMPARE(areas.size(), 1u);
    const ScreenArea& area = areas.front();
    QCOMPARE(area.display.displayID, 9u);
    QVERIFY(area.sourceRect);
    QTEST(*area.sourceRect, "sourceRect");
    QTEST(area.sizePx.width(), "width");
    QTEST(area.sizePx.height(), "height");
    // A video shows the pointer; a snapshot, tested further down, does not.
    QVERIFY(area.showsCursor);
    const auto recorder = m_writers->lastRecorder();
    QVERIFY(recorder);
    const auto r = recorder->record.get();
    QCOMPARE(r.startCalls, 1);
    // Recorder and screen source must agree on the size, or the frames would not fit the video.
    QCOMPARE(r.outputSizePx, area.sizePx);
    // One thirtieth of a second between frames, so at most 30 frames a second.
    QCOMPARE(r.minimumFrameInterval, (MediaTime{1, 30}));
    QCOMPARE(r.queueDepth, 6);
    QCOMPARE(recorder->settings.path, to.toLocalFile());
    // A video goes through its own recorder; the writer and the sound capture belong to audio
    // recordings.
    QVERIFY(m_writers->writers.get().empty());
    QVERIFY(m_audio->captures.get().empty());

    // The recording is the recorder's: a stop stops it and ends with the outcome it reports.
    QFuture<void> stopped = m_engine->stop();
    // The stop may still be on its way to the recorder, so the test waits for the request before
    // it reports the outcome.
    QTRY_COMPARE(recorder->record.get().stopCalls, 1);
    recorder->fail("The encoder stalled.");
    QCOMPARE(endingOf(stopped).text, "The encoder stalled.");
    QCOMPARE(m_log->get(), (QStringList{"startCapture", "stopCapture"}));
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

void tst_CaptureEngine::startVideoChoosesH264WhenOffered_data()
{
    QTest::addColumn<std::vector<VideoCodec>>("codecs");
    QTest::addColumn<std::optional<VideoCodec>>("chosen");
    // MPEG-4 stands first, so choosing the first codec offered would fail here.
    QTest::addRow("H.264 offered")
        << std::vector{VideoCodec::mpeg4, VideoCodec::h264} << std::optional(VideoCodec::h264);
    // Without H.264 the setting stays empty, and no other codec from the list is put in its place.
    QTest::addRow("H.264 not offered")
        << std::vector{VideoCodec::mpeg4} << std::optional<VideoCodec>();
}

void tst_CaptureEngine::startVideoChoosesH264WhenOffered()
{
    QFETCH(std::vector<VideoCodec>, codecs);
    m_writers->script.with([&](auto& s) { s.codecs = codecs; });
    const auto recorder = startRecordingVideo();
    QVERIFY(recorder);
    QTEST(recorder->settings.codec, "chosen");
}

// framesAsked tells how far the start came: 0 when it failed before the screen was asked for
// frames, 1 when it failed at that request or after it.
void tst_CaptureEngine::startVideoFailures_data()
{
    QTest::addColumn<quint32>("screenID");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("framesAsked");
    // An ID that is not listed is an error, even though two other displays are there to record.
    QTest::addRow("unknown display, no fallback")
        << 77u << QString() << Ending::Kind::engineError
        << "Korvel could not find a display to capture." << 0;
    // Before the screen is asked for frames, which on Wayland shows the desktop's dialog.
    QTest::addRow("recorder refused")
        << 1u << "recorder" << Ending::Kind::platformError << "No H.264 encoder." << 0;
    QTest::addRow("frames refused")
        << 1u << "frames" << Ending::Kind::platformError << "Composite is missing." << 1;
    // Here the screen has already been asked for frames when the recorder refuses to start.
    QTest::addRow("recorder does not start")
        << 1u << "start" << Ending::Kind::platformError << "The file cannot be created." << 1;
}

// Breaks one step of a video start, named by the failing column; an empty name leaves the scripts
// alone and relies on the screen ID.
void tst_CaptureEngine::startVideoFailures()
{
    QFETCH(quint32, screenID);
    QFETCH(QString, failing);
    m_writers->video.with([&](VideoScript& v) {
        if (failing == "recorder")
            v.makeError = "No H.264 encoder.";
        if (failing == "start")
            v.startError = "The file cannot be created.";
    });
    if (failing == "frames")
        m_screens->script.with([](ScreenScript& s) { s.framesError = "Composite is missing."; });
    const Ending ending = endingOf(
        m_engine->startVideo(fileIn("v.mp4"), mainDisplay.frame, screenID, mainDisplay.frame, 2.0));
    QTEST(ending.kind, "kind");
    QTEST(ending.text, "text");
    // The size is cast to int because QTEST needs the same type as the column.
    QTEST(int(m_screens->record.get().videoAreas.size()), "framesAsked");
    // Nothing of the failed start is left to stop or to wait for.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    // The capture never began, so neither the failed start nor the stop after it may log stopping
    // one.
    QVERIFY(!m_log->get().contains("stopCapture"));
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

// Both orders of the stop and the recorder's report, each with success and failure. The caller
// must not be able to tell the orders apart.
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
    const auto recorder = startRecordingVideo();
    QVERIFY(recorder);
    auto report = [&] {
        if (failure)
            recorder->fail(*failure);
        else
            recorder->finish();
    };

    QFuture<void> stopped;
    if (outcomeFirst) {
        // The outcome arrives while nobody waits for it; the engine has to keep it for the stop
        // that follows.
        report();
        stopped = m_engine->stop();
    } else {
        stopped = m_engine->stop();
        // Makes sure that the stop is really waiting. Otherwise the report could overtake it and
        // this row would repeat the other order.
        QTRY_COMPARE(CaptureEngineTestAccess::waitingStops(*m_engine), 1);
        QVERIFY(!stopped.isFinished());
        report();
    }
    const Ending ending = endingOf(stopped);
    QCOMPARE(ending.kind, failure ? Ending::Kind::platformError : Ending::Kind::completed);
    // A completed stop has an empty text, which is what value_or gives for a row without a
    // failure.
    QCOMPARE(ending.text, failure.value_or(QString()));
    // The stop let the recorder go: another stops nothing and waits for nothing.
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QCOMPARE(m_log->get().count("stopCapture"), 1);
    QVERIFY(CaptureEngineTestAccess::hiddenStateIsClear(*m_engine));
}

// What is left of a failed video must not reach the next recording: the audio stop would otherwise
// end with the video's error or wait for its recorder.
void tst_CaptureEngine::failureWhileRecordingThenAudioRecordingWorks()
{
    const auto recorder = startRecordingVideo();
    QVERIFY(recorder);
    recorder->fail("The encoder stalled.");
    const Ending failed = endingOf(m_engine->stop());
    QCOMPARE(failed.kind, Ending::Kind::platformError);
    QCOMPARE(failed.text, "The encoder stalled.");

    const auto capture = startRecordingAudio(AudioExportFormat::wav);
    QVERIFY(capture);
    capture->deliver(audioBuffer(100));
    drain();
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(m_writers->lastWriter()->record.get().finishCalled);
    QVERIFY(QFile::exists(fileIn("audio file").toLocalFile()));
}

// Two stops on one recording share one outcome: it goes to both and is not used up by the first.
// The loop covers an outcome reported after both wait, the last part an error from the stop
// request itself.
void tst_CaptureEngine::twoStopsOnOneVideoBothGetTheOutcome()
{
    for (const bool fails : {false, true}) {
        const auto recorder = startRecordingVideo();
        QVERIFY(recorder);
        QFuture<void> first = m_engine->stop();
        QFuture<void> second = m_engine->stop();
        // Reporting earlier could let the first stop finish and clear the recording before the
        // second one had joined it.
        QTRY_COMPARE(CaptureEngineTestAccess::waitingStops(*m_engine), 2);
        if (fails)
            recorder->fail("lost");
        else
            recorder->finish();
        const auto expected = fails ? Ending::Kind::platformError : Ending::Kind::completed;
        QCOMPARE(endingOf(first).kind, expected);
        QCOMPARE(endingOf(second).kind, expected);
        // A third stop, after both, finds nothing to wait for.
        QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    }

    // A stop comes while the first one's stop request is still under way, and the recording
    // fails meanwhile: both hear of it.
    auto gate = std::make_shared<QPromise<void>>();
    // A promise has to be started before its future can carry a result or an exception.
    gate->start();
    // Holds the recorder's answer to the stop request until the test finishes the gate.
    m_writers->video.with([&](auto& v) { v.stopGate = gate; });
    QVERIFY(startRecordingVideo());
    QFuture<void> first = m_engine->stop();
    // Two from the loop, one for each pair of stops, and one from here: a second stop on the same
    // recording sends no request of its own.
    QTRY_COMPARE(m_log->get().count("stopCapture"), 3);
    QFuture<void> second = m_engine->stop();
    QTRY_COMPARE(CaptureEngineTestAccess::waitingStops(*m_engine), 2);
    gate->setException(std::make_exception_ptr(PlatformError("The X server went away.")));
    announceHandOver();
    // Setting the exception only stores it; the future ends, and the waiting stops go on, when the
    // promise is finished.
    gate->finish();
    QCOMPARE(endingOf(first).text, "The X server went away.");
    QCOMPARE(endingOf(second).text, "The X server went away.");
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
}

// The events run up to the start of the second capture. In the audio rows the first file is
// finished before that capture begins, so two recordings never overlap.
void tst_CaptureEngine::startWhileRecordingFinishesThatRecordingFirst_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("secondIsVideo");
    QTest::addColumn<QStringList>("events");
    const QStringList audioFinished{"startCapture", "stopCapture", "markAsFinished",
                                    "finishWriting", "startCapture"};
    QTest::addRow("audio, then audio") << "audio" << false << audioFinished;
    QTest::addRow("audio, then video") << "audio" << true << audioFinished;
    // A video has no writer of the audio kind, so no finishing events stand between the stop and
    // the next start.
    QTest::addRow("video, then audio")
        << "video" << false << QStringList{"startCapture", "stopCapture", "startCapture"};
    // A capture that never started is no recording: there is nothing to stop.
    QTest::addRow("failed audio start, then audio")
        << "failed audio" << false << QStringList{"startCapture", "cancelWriting", "startCapture"};
}

// A start while something is recording ends that recording first, as a stop would, and then starts
// the new one.
void tst_CaptureEngine::startWhileRecordingFinishesThatRecordingFirst()
{
    QFETCH(QString, first);
    QFETCH(bool, secondIsVideo);
    if (first == "audio") {
        const auto capture = startRecordingAudio(AudioExportFormat::wav);
        QVERIFY(capture);
        capture->deliver(audioBuffer(100));
        drain();
    } else if (first == "video") {
        const auto recorder = startRecordingVideo();
        QVERIFY(recorder);
        // Reported in advance because the fake says nothing when it is stopped; the second start
        // would otherwise wait for an outcome that does not come.
        recorder->finish();
    } else {
        m_audio->script.with([](auto& s) { s.startError = "The monitor vanished."; });
        QVERIFY(!startRecordingAudio(AudioExportFormat::wav));
        // The fault is lifted again so that the second start can succeed.
        m_audio->script.with([](auto& s) { s.startError.reset(); });
    }

    // A different name from the first recording, so that the first file can be looked for on its
    // own afterwards.
    const QUrl second = fileIn(secondIsVideo ? "second.mp4" : "second.wav");
    const Ending started =
        endingOf(secondIsVideo ? m_engine->startVideo(second, mainDisplay.frame,
                                                      mainDisplay.displayID, mainDisplay.frame, 1)
                               : m_engine->startAudio(second, AudioExportFormat::wav));
    QCOMPARE(started.kind, Ending::Kind::completed);
    QTEST(m_log->get(), "events");
    // The first recording was finished and not thrown away to make room.
    if (first == "audio")
        QVERIFY(QFile::exists(fileIn("audio file").toLocalFile()));

    // The second recording is the one running: a stop stops its capture and, for a video, ends
    // with its recorder's outcome; an audio stop waits for no recorder the first one left.
    const int events = m_log->get().size();
    QFuture<void> stopped = m_engine->stop();
    if (secondIsVideo) {
        QTRY_COMPARE(m_writers->lastRecorder()->record.get().stopCalls, 1);
        m_writers->lastRecorder()->fail("The encoder stalled.");
        QCOMPARE(endingOf(stopped).text, "The encoder stalled.");
    } else {
        QCOMPARE(endingOf(stopped).kind, Ending::Kind::completed);
    }
    // The first event after the second start is the stop of its capture. An empty value here would
    // mean that the engine had lost the running recording.
    QCOMPARE(eventsSince(events).value(0), "stopCapture");
}

// A snapshot's size is cut to whole pixels but not made even, unlike a video's.
void tst_CaptureEngine::snapshotPixelSizes_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("1440x900 at scale 2") << QSizeF(1440, 900) << 2.0 << 2880 << 1800;
    // 1001 * 1.5 = 1501.5 becomes 1501 and 667 * 1.5 = 1000.5 becomes 1000.
    QTest::addRow("fraction truncated, not made even") << QSizeF(1001, 667) << 1.5 << 1501 << 1000;
    QTest::addRow("odd size kept at scale 1") << QSizeF(1365, 767) << 1.0 << 1365 << 767;
}

// Asks for display 2, which standardContent lists first, with sizes that are not its own: the
// pixel size comes from the arguments and not from the display.
void tst_CaptureEngine::snapshotPixelSizes()
{
    QFETCH(QSizeF, size);
    QFETCH(qreal, scale);
    // Much smaller than the size asked for, so the comparison below also shows that the engine
    // hands the image on without scaling it.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    m_screens->script.with([&](auto& s) { s.image = image; });
    QFuture<QImage> shot = m_engine->snapshot(2, size, scale);
    QCOMPARE(endingOf(shot).kind, Ending::Kind::completed);
    QCOMPARE(shot.result(), image);
    const auto r = m_screens->record.get();
    QCOMPARE(r.imageArea->display.displayID, 2u);
    QTEST(r.imageArea->sizePx.width(), "width");
    QTEST(r.imageArea->sizePx.height(), "height");
    QVERIFY(!r.imageArea->showsCursor);
    // No source rectangle: a snapshot takes the whole display.
    QVERIFY(!r.imageArea->sourceRect);
    QVERIFY(r.videoAreas.empty());
}

// Fails at each of the three steps in turn: the list of what is on screen, the search for the
// display, and the image itself. A platform's message arrives unchanged.
void tst_CaptureEngine::snapshotFailures_data()
{
    QTest::addColumn<quint32>("screenID");
    QTest::addColumn<std::optional<QString>>("contentError");
    QTest::addColumn<std::optional<QString>>("imageError");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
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

// Both errors are assigned in every row; an empty optional leaves that step working.
void tst_CaptureEngine::snapshotFailures()
{
    QFETCH(quint32, screenID);
    QFETCH(std::optional<QString>, contentError);
    QFETCH(std::optional<QString>, imageError);
    m_screens->script.with([&](auto& s) {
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

// Errors have to keep their C++ type on the way through the futures, or a caller's typed handlers
// would miss them and land in the one for anything else. The snapshot and the video also cover a
// future with a value and one without.
void tst_CaptureEngine::errorsArriveTyped()
{
    QFETCH(bool, engineError);
    if (!engineError)
        m_screens->script.with([](auto& s) { s.contentError = "denied"; });
    // 42 is not a listed display, which gives the engine's own error. With 1 the display exists,
    // and the scripted content query fails instead.
    const quint32 screenID = engineError ? 42 : 1;
    Guarded<QString> caught;
    auto handle = [&](auto future) { return withFailureHandlers(future, caught); };
    const QString expected =
        engineError ? "engine: Korvel could not find a display to capture." : "platform: denied";
    auto shot = handle(m_engine->snapshot(screenID, QSizeF(10, 10), 1));
    // The handlers turn the failure into a normal result, so the future is only waited for and the
    // verdict is read from caught.
    QTRY_VERIFY(shot.isFinished());
    noteHandOver();
    QCOMPARE(caught.get(), expected);
    // Cleared so that the text from the snapshot cannot pass for the video's.
    caught.with([](QString& c) { c.clear(); });
    auto video = handle(m_engine->startVideo(fileIn("v.mp4"), QRectF(0, 0, 10, 10), screenID,
                                             mainDisplay.frame, 1));
    QTRY_VERIFY(video.isFinished());
    noteHandOver();
    QCOMPARE(caught.get(), expected);
}

// Runs with a core application and no display connection, which is enough because the platform is
// faked; QImage works without one.
QTEST_GUILESS_MAIN(tst_CaptureEngine)
#include "tst_CaptureEngine.moc"
