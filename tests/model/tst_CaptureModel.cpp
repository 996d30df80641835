/*
 * Checks the values that the capture model promises to the rest of the program: labels, file
 * extensions, case order, hashes, error sentences and the table that ties modes to capture kinds.
 * The _data slots build rows of input and expected result, and the slot of the same name fetches
 * them by column name, so the two must agree on names and types. The tests are independent except
 * for the table of kinds, which is shared state: the last test replaces it for the length of a
 * block and then checks that the full table is back.
 */
#include "CaptureEngineError.h"
#include "CaptureKinds.h"
#include "CaptureModel.h"
#include "PlatformError.h"

#include <QTest>

using namespace Korvel;

// Qt Test stores row values by their meta-type, so a type used as a column has to be known to it.
// The macro must stand outside any namespace.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<Korvel::CaptureKind>)

class TestCaptureModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void audioFormats_data();
    void audioFormats();
    void snapshotFormats_data();
    void snapshotFormats();
    void casesInIndexOrder();
    void modesAreDistinct();
    void hashesFollowRawValueAndIndex();
    void errorTexts_data();
    void errorTexts();
    void descriptionOfAnyFailure_data();
    void descriptionOfAnyFailure();
    void modesOfTheKinds_data();
    void modesOfTheKinds();
    void kindsInTheirOrders();
    void overriddenTableIsRead();
};

// Label and extension are separate columns because one cannot be derived from the other by
// lower-casing: the JPEG row of the snapshot formats has "jpg".
void TestCaptureModel::audioFormats_data()
{
    QTest::addColumn<AudioExportFormat>("format");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("extension");
    QTest::addRow("m4a") << AudioExportFormat::m4a << "M4A"
                         << "m4a";
    QTest::addRow("mp3") << AudioExportFormat::mp3 << "MP3"
                         << "mp3";
    QTest::addRow("wav") << AudioExportFormat::wav << "WAV"
                         << "wav";
}

void TestCaptureModel::audioFormats()
{
    QFETCH(AudioExportFormat, format);
    QFETCH(QString, label);
    QFETCH(QString, extension);
    QCOMPARE(rawValue(format), label);
    QCOMPARE(fileExtension(format), extension);
}

void TestCaptureModel::snapshotFormats_data()
{
    QTest::addColumn<SnapshotExportFormat>("format");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("extension");
    QTest::addRow("png") << SnapshotExportFormat::png << "PNG"
                         << "png";
    QTest::addRow("jpeg keeps its label but has the three-letter extension")
        << SnapshotExportFormat::jpeg << "JPEG"
        << "jpg";
    QTest::addRow("pdf") << SnapshotExportFormat::pdf << "PDF"
                         << "pdf";
}

void TestCaptureModel::snapshotFormats()
{
    QFETCH(SnapshotExportFormat, format);
    QFETCH(QString, label);
    QFETCH(QString, extension);
    QCOMPARE(rawValue(format), label);
    QCOMPARE(fileExtension(format), extension);
}

void TestCaptureModel::casesInIndexOrder()
{
    // The menus list the formats in this order.
    QStringList audio, snapshot;
    for (auto f : allCases<AudioExportFormat>())
        audio << rawValue(f);
    for (auto f : allCases<SnapshotExportFormat>())
        snapshot << rawValue(f);
    QCOMPARE(audio, QStringList({"M4A", "MP3", "WAV"}));
    QCOMPARE(snapshot, QStringList({"PNG", "JPEG", "PDF"}));

    // Each mode's value must equal its position, so the values start at 0 and have no gaps.
    const auto modes = allCases<KorvelMode>();
    for (size_t i = 0; i < modes.size(); ++i)
        QCOMPARE(static_cast<size_t>(modes[i]), i);
    // Pins one name to its index: a mode inserted before recordingAudio would pass the loop above
    // but fail here.
    QCOMPARE(QMetaEnum::fromType<KorvelMode>().valueToKey(int(modes[4])), "recordingAudio");
}

// Takes each ordered pair, a mode with itself included, so equality is checked both where it must
// hold and where it must not.
void TestCaptureModel::modesAreDistinct()
{
    for (auto a : allCases<KorvelMode>())
        for (auto b : allCases<KorvelMode>())
            QCOMPARE(a == b, static_cast<int>(a) == static_cast<int>(b));
}

// A format hashes as its label and a mode as its number, with the seed passed on in both cases.
// Changing a label, or moving snapshotSetup from index 3, therefore changes the hash.
void TestCaptureModel::hashesFollowRawValueAndIndex()
{
    QCOMPARE(qHash(SnapshotExportFormat::jpeg, 7), qHash(QStringLiteral("JPEG"), 7));
    QCOMPARE(qHash(AudioExportFormat::wav, 7), qHash(QStringLiteral("WAV"), 7));
    QCOMPARE(qHash(KorvelMode::snapshotSetup, 7), qHash(3, 7));
}

void TestCaptureModel::errorTexts_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("text");
    using E = CaptureEngineError;
    // Fills the first two columns from the error and returns the row, so that the caller streams
    // in the expected text as the third. Only strings are stored, so the error type itself need
    // not be a column type.
    const auto row = [](const char* name, const E& error) -> QTestData& {
        return QTest::newRow(name) << error.errorDescription() << QString::fromUtf8(error.what());
    };
    row("no display", E::noDisplay()) << "Korvel could not find a display to capture.";
    // An empty detail still leaves the whole prefix, with its colon and the space after it.
    row("writer, empty detail", E::cannotCreateWriter({})) << "The recording could not start: ";
    row("encode, empty detail", E::cannotEncode({})) << "The capture could not be saved: ";
    row("a detail's own full stop is kept, nothing added", E::cannotCreateWriter("Disk full."))
        << "The recording could not start: Disk full.";
    row("a detail that reads like another case keeps its own case's prefix",
        E::cannotEncode("The recording could not start: x"))
        << "The capture could not be saved: The recording could not start: x";
    // The detail is built from the format's label and then passed through the usual prefix, so the
    // text joins two functions' work.
    row("M4A encoder unavailable",
        E::cannotCreateWriter(E::encoderUnavailableDetail(AudioExportFormat::m4a)))
        << "The recording could not start: The M4A encoder is unavailable on this computer.";
    row("WAV encoder unavailable",
        E::cannotCreateWriter(E::encoderUnavailableDetail(AudioExportFormat::wav)))
        << "The recording could not start: The WAV encoder is unavailable on this computer.";
    row("unknown encoding error", E::cannotEncode(E::unknownEncodingErrorDetail()))
        << "The capture could not be saved: Unknown encoding error";
    row("MP3 encoder missing", E::cannotEncode(E::mp3EncoderMissingDetail()))
        << "The capture could not be saved: The bundled MP3 encoder is missing.";
    row("MP3 conversion failed", E::cannotEncode(E::mp3ConversionFailedDetail()))
        << "The capture could not be saved: Korvel could not convert the recording to MP3.";
    // This case has no prefix of its own. The sentence about the conversion comes first, then the
    // path of the kept file, then the detail, here with the exit status 1 given to it.
    row("MP3 not made, WAV kept",
        E::keptAsWAV("/home/u/Downloads/Korvel Audio.wav", E::mp3EncoderFailedDetail(1)))
        << "Korvel could not convert the recording to MP3. The recording was kept as WAV: "
           "/home/u/Downloads/Korvel Audio.wav. The MP3 encoder exited with status 1.";
    row("image encoder", E::cannotEncode(E::imageEncoderUnavailableDetail()))
        << "The capture could not be saved: Image encoder unavailable";
    row("PDF encoder", E::cannotEncode(E::pdfEncoderUnavailableDetail()))
        << "The capture could not be saved: PDF encoder unavailable";
}

// Both ways to read the error must agree, so code that catches a plain std::exception shows the
// same sentence.
void TestCaptureModel::errorTexts()
{
    QFETCH(QString, description);
    QFETCH(QString, what);
    QFETCH(QString, text);
    QCOMPARE(description, text);
    QCOMPARE(what, text);
}

// Each error travels as an exception_ptr, so rows can hold unrelated exception types, and
// errorDescription() has to find out which one it was given.
void TestCaptureModel::descriptionOfAnyFailure_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("text");
    QTest::addRow("Korvel's own") << std::make_exception_ptr(CaptureEngineError::noDisplay())
                                  << "Korvel could not find a display to capture.";
    QTest::addRow("the platform's text, unchanged, not wrapped")
        << std::make_exception_ptr(PlatformError("Connection refused")) << "Connection refused";
}

void TestCaptureModel::descriptionOfAnyFailure()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, text);
    QCOMPARE(errorDescription(error), text);
}

void TestCaptureModel::modesOfTheKinds_data()
{
    QTest::addColumn<KorvelMode>("mode");
    QTest::addColumn<std::optional<CaptureKind>>("kind");
    QTest::addColumn<bool>("setup");
    QTest::addColumn<bool>("recording");
    using K = std::optional<CaptureKind>;
    // An empty optional: home belongs to no kind, and it is neither a setup nor a recording mode.
    QTest::addRow("home") << KorvelMode::home << K() << false << false;
    QTest::addRow("audio setup") << KorvelMode::audioSetup << K(CaptureKind::audio) << true
                                 << false;
    QTest::addRow("video setup") << KorvelMode::videoSetup << K(CaptureKind::video) << true
                                 << false;
    // The snapshot appears with a setup mode only; audio and video have a recording mode as well.
    QTest::addRow("snapshot setup")
        << KorvelMode::snapshotSetup << K(CaptureKind::snapshot) << true << false;
    QTest::addRow("recording audio")
        << KorvelMode::recordingAudio << K(CaptureKind::audio) << false << true;
    QTest::addRow("recording video")
        << KorvelMode::recordingVideo << K(CaptureKind::video) << false << true;
}

void TestCaptureModel::modesOfTheKinds()
{
    QFETCH(KorvelMode, mode);
    QFETCH(std::optional<CaptureKind>, kind);
    QFETCH(bool, setup);
    QFETCH(bool, recording);
    // Comparing optionals tells a mode without a kind from a mode with the wrong one.
    QCOMPARE(kindOfMode(mode), kind);
    QCOMPARE(isSetupMode(mode), setup);
    QCOMPARE(isRecordingMode(mode), recording);
}

void TestCaptureModel::kindsInTheirOrders()
{
    // The command line, bus and keys list the snapshot first; the home rows the recordings.
    QStringList table;
    for (const CaptureKindInfo& info : captureKinds())
        table << info.verb;
    // The parentheses around the braces keep the commas from splitting the macro's arguments.
    QCOMPARE(table, QStringList({"snapshot", "record audio", "record video"}));
    // The home order is a list of its own, so reordering the table must not change it.
    QCOMPARE(homeOrder(),
             std::vector({CaptureKind::audio, CaptureKind::video, CaptureKind::snapshot}));
    QCOMPARE(filePrefix(CaptureKind::video), "Korvel Video");
    // No kind has the value 9, and a kind that the table lacks must throw instead of yielding some
    // other row.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, captureKindInfo(static_cast<CaptureKind>(9)));
}

void TestCaptureModel::overriddenTableIsRead()
{
    // Read while the full table is still in force, and declared outside the block so that it
    // outlives the override that is built from it.
    const std::vector<CaptureKindInfo> audioOnly{captureKindInfo(CaptureKind::audio)};
    {
        // The override lasts as long as this object, so it needs a name: an unnamed temporary
        // would end at the semicolon.
        const CaptureKindsOverride override(audioOnly);
        QCOMPARE(captureKinds().size(), size_t(1));
        // The mode still exists in the enum, but no row of the table claims it now. This shows
        // that the answer comes from the table and not from the enum value.
        QVERIFY(!isSetupMode(KorvelMode::snapshotSetup));
        // A valid kind without a row throws just as the unknown value 9 does.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, captureKindInfo(CaptureKind::video));
    }
    // Leaving the block must bring back all three rows, or whatever reads the table next would see
    // audio alone.
    QCOMPARE(captureKinds().size(), size_t(3));
    QCOMPARE(kindOfMode(KorvelMode::snapshotSetup), CaptureKind::snapshot);
}

// Makes a main() without an application object, so nothing tested here may depend on one.
QTEST_APPLESS_MAIN(TestCaptureModel)
#include "tst_CaptureModel.moc"
