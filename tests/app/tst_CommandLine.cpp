// The command line's parsing: what each command asks for, and a refusal for each bad argument.
#include "CaptureEngineError.h"
#include "CommandLine.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Korvel;

// Feeds tables of arguments to parseCommandLine and of rectangles to screenHolding, and compares
// what comes back or what is thrown. Accepted rows are checked through the command's verb, kind
// and request, refused ones through the error's case and exact text. Each _data slot fills the
// table for the slot of the same name, so its column names and types must match the QFETCH lines
// there. The rows share one temporary folder, checked in initTestCase before any row uses its
// path.
Q_DECLARE_METATYPE(Korvel::KorvelCommand::Verb)

class CommandLineTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    // Read-only even for root, who may write into any folder of its own.
    const QString readOnly = QStringLiteral("/proc/1");

private Q_SLOTS:
    void initTestCase() { QVERIFY(folder.isValid()); }

    void accepted_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<KorvelCommand::Verb>("verb");
        // Read for a capture only.
        QTest::addColumn<CaptureKind>("kind");
        // The parsed format's raw value, not the word typed: "jpg" is expected as "JPEG". Empty
        // where the command carries no format.
        QTest::addColumn<QString>("format");
        // Only whether a folder is set; its path needs no column because the one folder used in
        // these rows is the temporary one.
        QTest::addColumn<bool>("hasFolder");
        QTest::addColumn<QRect>("area");
        using V = KorvelCommand::Verb;
        const QString dir = folder.path();
        QTest::addRow("nothing: the tray")
            << QStringList{} << V::run << CaptureKind::snapshot << "" << false << QRect();
        QTest::addRow("help") << QStringList{"--help"} << V::help << CaptureKind::snapshot << ""
                              << false << QRect();
        QTest::addRow("version") << QStringList{"--version"} << V::version << CaptureKind::snapshot
                                 << "" << false << QRect();
        QTest::addRow("show") << QStringList{"show"} << V::show << CaptureKind::snapshot << ""
                              << false << QRect();
        QTest::addRow("stop") << QStringList{"stop"} << V::stop << CaptureKind::snapshot << ""
                              << false << QRect();
        QTest::addRow("snapshot as set") << QStringList{"snapshot"} << V::capture
                                         << CaptureKind::snapshot << "" << false << QRect();
        QTest::addRow("snapshot jpg into a folder")
            << QStringList{"snapshot", "--format", "jpg", "--folder", dir} << V::capture
            << CaptureKind::snapshot << "JPEG" << true << QRect();
        // Covers two things at once: the value joined with an equals sign, and a format in
        // capitals.
        QTest::addRow("snapshot --format=PDF")
            << QStringList{"snapshot", "--format=PDF"} << V::capture << CaptureKind::snapshot
            << "PDF" << false << QRect();
        QTest::addRow("audio mp3") << QStringList{"record", "audio", "--format", "mp3"}
                                   << V::capture << CaptureKind::audio << "MP3" << false << QRect();
        QTest::addRow("video over the overlay")
            << QStringList{"record", "video", "--folder", dir} << V::capture << CaptureKind::video
            << "" << true << QRect();
        // The signs both separate and belong to the numbers: 20x30-5+7 is width 20, height 30, x
        // -5, y 7. The width also sits exactly on the smallest one allowed, which the 19-wide row
        // below just misses.
        QTest::addRow("video of an area, negative origin")
            << QStringList{"record", "video", "--area", "20x30-5+7"} << V::capture
            << CaptureKind::video << "" << false << QRect(-5, 7, 20, 30);
    }

    void accepted()
    {
        QFETCH(QStringList, arguments);
        QFETCH(KorvelCommand::Verb, verb);
        QFETCH(CaptureKind, kind);
        QFETCH(QString, format);
        QFETCH(bool, hasFolder);
        QFETCH(QRect, area);
        const KorvelCommand command = parseCommandLine(arguments);
        QCOMPARE(command.verb, verb);
        // The other verbs have no kind to speak of; their rows hold snapshot merely to fill the
        // column.
        if (verb == KorvelCommand::Verb::capture)
            QCOMPARE(command.kind, kind);
        const CaptureRequest& request = command.request;
        // At most one of the two formats is expected to be set. With neither, the null string
        // compares equal to the row's empty one.
        const QString parsedFormat = request.snapshotFormat ? rawValue(*request.snapshotFormat)
                                     : request.audioFormat  ? rawValue(*request.audioFormat)
                                                            : QString();
        QCOMPARE(parsedFormat, format);
        QCOMPARE(request.folder.has_value(), hasFolder);
        if (hasFolder)
            QCOMPARE(*request.folder, folder.path());
        // An unset area and a null rectangle come out the same here, so rows without an area can
        // simply give QRect().
        QCOMPARE(request.area.value_or(QRect()), area);
    }

    void relativeFolderIsMadeAbsolute()
    {
        // The working directory belongs to the whole process, so it is put back before the
        // comparison, which would leave the function on a failure.
        const QString previous = QDir::currentPath();
        // From the parent folder, the temporary folder's bare name is a valid relative path to it.
        QVERIFY(QDir::setCurrent(QFileInfo(folder.path()).absolutePath()));
        const KorvelCommand command =
            parseCommandLine({"snapshot", "--folder", QFileInfo(folder.path()).fileName()});
        QDir::setCurrent(previous);
        QCOMPARE(command.request.folder.value_or(QString()), folder.path());
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Compared in full, so a change to any wording or to the list of formats in a message has
        // to be made here too.
        QTest::addColumn<QString>("message");
        QTest::addRow("unknown command") << QStringList{"snap"} << "Unknown command \"snap\".";
        QTest::addRow("record what")
            << QStringList{"record"} << "\"korvel record\" needs \"audio\" or \"video\".";
        QTest::addRow("unknown snapshot format")
            << QStringList{"snapshot", "--format", "gif"}
            << "Unknown snapshot format \"gif\"; use png, jpeg, pdf.";
        QTest::addRow("snapshot format for audio")
            << QStringList{"record", "audio", "--format", "png"}
            << "Unknown audio format \"png\"; use m4a, mp3, wav.";
        QTest::addRow("format without value")
            << QStringList{"snapshot", "--format"} << "--format needs a value.";
        QTest::addRow("missing folder") << QStringList{"snapshot", "--folder", "/no/such/folder"}
                                        << "The folder /no/such/folder does not exist.";
        QTest::addRow("folder is a file") << QStringList{"snapshot", "--folder", "/etc/hostname"}
                                          << "/etc/hostname is not a folder.";
        QTest::addRow("read-only folder")
            << QStringList{"record", "audio", "--folder", readOnly}
            << QString("Korvel may not write into the folder %1.").arg(readOnly);
        // The equals sign gives a value that is empty, which is refused differently from a value
        // that is absent, as in the format row above.
        QTest::addRow("empty folder")
            << QStringList{"snapshot", "--folder="} << "The folder is empty.";
        QTest::addRow("area malformed")
            << QStringList{"record", "video", "--area", "200x100"}
            << "The area \"200x100\" is not of the form WIDTHxHEIGHT+X+Y.";
        QTest::addRow("area too narrow") << QStringList{"record", "video", "--area", "19x100+0+0"}
                                         << "The area 19x100+0+0 is smaller than 20 × 20.";
        QTest::addRow("area too low") << QStringList{"record", "video", "--area", "100x19+0+0"}
                                      << "The area 100x19+0+0 is smaller than 20 × 20.";
        // The area itself is well formed and large enough; it is the option that audio does not
        // take.
        QTest::addRow("area for audio") << QStringList{"record", "audio", "--area", "100x100+0+0"}
                                        << "Unexpected argument \"--area\".";
        QTest::addRow("format for video") << QStringList{"record", "video", "--format", "mp4"}
                                          << "Unexpected argument \"--format\".";
        QTest::addRow("stray word") << QStringList{"stop", "now"} << "Unexpected argument \"now\".";
    }

    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        try {
            parseCommandLine(arguments);
            // Reached only when the parser returned normally; the row then fails.
            QFAIL("accepted");
        } catch (const CaptureEngineError& refusal) {
            QCOMPARE(refusal.errorCase(), CaptureEngineError::Case::refused);
            QCOMPARE(refusal.errorDescription(), message);
        }
    }

    void areaMustLieWithinOneScreen_data()
    {
        QTest::addColumn<QRect>("area");
        // The index in the list of screens, or -1 where a refusal is expected.
        QTest::addColumn<int>("screen");
        QTest::addRow("left screen") << QRect(0, 0, 100, 100) << 0;
        // Fits to the last pixel: 1820 + 100 is 1920, the right screen's 1000 + 920, and 980 + 100
        // is its height of 1080.
        QTest::addRow("right screen, at its corner") << QRect(1820, 980, 100, 100) << 1;
        // Runs from x 900 to 1100 over the border at 1000; being covered by the two screens
        // together is not enough.
        QTest::addRow("across both") << QRect(900, 0, 200, 100) << -1;
        QTest::addRow("past the right edge") << QRect(1900, 0, 100, 100) << -1;
        QTest::addRow("above every screen") << QRect(0, -50, 100, 100) << -1;
    }

    void areaMustLieWithinOneScreen()
    {
        QFETCH(QRect, area);
        QFETCH(int, screen);
        // Side by side without a gap but of different heights, with the second starting at x 1000.
        const QList<QRect> screens{QRect(0, 0, 1000, 800), QRect(1000, 0, 920, 1080)};
        try {
            QCOMPARE(screenHolding(area, screens), qsizetype(screen));
        } catch (const CaptureEngineError& refusal) {
            // A refusal is right only for the -1 rows; for a row with a real index this comparison
            // fails and shows it.
            QCOMPARE(screen, -1);
            QVERIFY(refusal.errorDescription().endsWith("does not lie within one screen."));
        }
    }
};

// Needs no display: rectangles are plain core types, and the screens are passed in as a list.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_CommandLine.moc"
