// Capture names, their reservation in the folder, and what the user reads when a snapshot cannot
// be saved.
#include "CaptureEngineError.h"
#include "CaptureFiles.h"
#include "PlatformError.h"
#include "ScreenLikeImage.h"
#include "SnapshotSaver.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace Korvel;
using Korvel::Test::screenLike;

namespace {

// One save step into folder: "snapshot", "reserve" or "check"; its error text, or "saved".
QString attempt(const QString& step, const QString& folder)
{
    // Only PlatformError becomes text here; another type of exception leaves through the caller. A
    // step name that is neither "snapshot" nor "reserve" falls through to the folder check.
    try {
        const QUrl url = QUrl::fromLocalFile(QDir(folder).filePath("Korvel Snapshot.png"));
        if (step == "snapshot")
            saveSnapshot(screenLike(1280, 800, false), url, SnapshotExportFormat::png);
        else if (step == "reserve")
            reserveCaptureFile(QUrl::fromLocalFile(folder), "Korvel Snapshot", QDateTime(), "png",
                               [](const QString&) { return false; });
        else
            checkSaveFolder(QUrl::fromLocalFile(folder));
        // Reached only when the step threw nothing. Each failure row expects a text beginning
        // "Korvel can't save to", so a step that succeeds shows up as a mismatch.
        return "saved";
    } catch (const PlatformError& error) {
        return error.description();
    }
}

// The child half of the tests on a disk of their own: the step's outcome, then what is left.
int childAttempt(const QString& step, const QString& folder)
{
    // The step must run before the listing, since the listing is there to show what a failed step
    // left in the folder.
    const QString outcome = attempt(step, folder);
    const QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The parent reads this by position: line one is the outcome, line two the names that remain.
    // A slash can't occur in a file name, so it separates them without doubt; an empty folder
    // gives an empty second line.
    std::printf("%s\n%s\n", qPrintable(outcome), qPrintable(left.join('/')));
    // A failed save still exits with 0, because its text is the result. That leaves a non-zero
    // exit to mean that the private disk could not be set up.
    return 0;
}

} // namespace

// Checks naming, reservation and save errors against real files. Qt Test runs initTestCase() first
// and then the slots in declared order, calling each slot once per row of its _data() partner. One
// temporary folder serves the whole run, so a test that takes a capture name has to free it again,
// or a later test finds it occupied.
class TestCaptureFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString path(const QString& name) const { return m_folder.filePath(name); }

private Q_SLOTS:
    void initTestCase();
    void fileName_data();
    void fileName();
    void takenNamesGetACounter();
    void saveFailuresNameTheFolderAndLeaveNoFile_data();
    void saveFailuresNameTheFolderAndLeaveNoFile();
    void linksAtTheNameAreSteppedPast_data();
    void linksAtTheNameAreSteppedPast();
    void encoderFailures_data();
    void encoderFailures();
};

void TestCaptureFiles::initTestCase()
{
    // Moves the standard locations to Qt's test directories, away from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_folder.isValid());
}

void TestCaptureFiles::fileName_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    // Date fields are joined by dashes and time fields by dots, each padded to two digits:
    // 14:05:09 becomes "14.05.09". With n at 1 no counter is added.
    QTest::addRow("the example") << "Korvel Snapshot"
                                 << QDateTime(QDate(2026, 1, 31), QTime(14, 5, 9)) << "png" << 1
                                 << "Korvel Snapshot 2026-01-31 at 14.05.09.png";
    QTest::addRow("midnight, two-digit fields")
        << "Korvel Audio" << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0)) << "m4a" << 1
        << "Korvel Audio 2027-01-01 at 00.00.00.m4a";
    QTest::addRow("24-hour clock")
        << "Korvel Video" << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)) << "mp4" << 1
        << "Korvel Video 2026-12-31 at 23.59.58.mp4";
    // From n = 2 the counter stands before the extension, as in "14.05.09 (2).jpg".
    QTest::addRow("the second of a second")
        << "Korvel Snapshot" << QDateTime(QDate(2026, 1, 31), QTime(14, 5, 9)) << "jpg" << 2
        << "Korvel Snapshot 2026-01-31 at 14.05.09 (2).jpg";
}

void TestCaptureFiles::fileName()
{
    QFETCH(QString, prefix);
    QFETCH(QDateTime, time);
    QFETCH(QString, extension);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(captureFileName(prefix, time, extension, n), expected);
}

void TestCaptureFiles::takenNamesGetACounter()
{
    const QDateTime time(QDate(2026, 1, 31), QTime(14, 5, 9));
    const QString base = "Korvel Snapshot 2026-01-31 at 14.05.09";
    const QUrl folder = QUrl::fromLocalFile(m_folder.path());
    // Names on disk and names already handed out within Korvel are both taken.
    QSet<QString> handedOut{path(base + " (2).png")};
    // The predicate is asked about full paths, which is why the set holds path(...) rather than a
    // bare name.
    const auto isTaken = [&](const QString& p) { return handedOut.contains(p); };
    // The first call finds the plain name free. The second finds it on disk and "(2)" in the set,
    // so it gets "(3)"; the third steps past all of those to "(4)".
    for (const QString& expected : {base + ".png", base + " (3).png", base + " (4).png"}) {
        const QUrl url = reserveCaptureFile(folder, "Korvel Snapshot", time, "png", isTaken);
        QCOMPARE(url, QUrl::fromLocalFile(path(expected)));
        // A reservation puts a real file in the folder. Without it the next round would be given
        // the same name again, as nothing here adds the new name to the set.
        QVERIFY(QFileInfo(url.toLocalFile()).isFile());
    }
    // "(2)" was taken only in the set, so stepping past it must not have created it on disk.
    QVERIFY(!QFileInfo::exists(path(base + " (2).png")));
    // The link test later uses the same folder and the same second, and can't place its link while
    // the plain PNG name exists.
    for (const QString& name : {base + ".png", base + " (3).png", base + " (4).png"})
        QVERIFY(QFile::remove(path(name)));
}

void TestCaptureFiles::saveFailuresNameTheFolderAndLeaveNoFile_data()
{
    QTest::addColumn<QString>("disk"); // tmpfs mount options of a disk of the test's own; none
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("cause");
    // Nothing creates "missing", while the test makes "a file" itself before each row runs.
    const QString missing = m_folder.filePath("missing");
    const QString file = m_folder.filePath("a file");
    // A cause that opens with a quotation mark is the full text after "Korvel can't save to ". The
    // disk rows give only the reason, because their folder is not known until the test creates the
    // mount point.
    QTest::addRow("missing folder, snapshot")
        << "" << missing << "snapshot"
        << "\u201cmissing\u201d (" + missing + "): the folder doesn't exist.";
    QTest::addRow("missing folder, check")
        << "" << missing << "check"
        << "\u201cmissing\u201d (" + missing + "): the folder doesn't exist.";
    QTest::addRow("a file, not a folder, reservation")
        << "" << file << "reserve"
        << "\u201ca file\u201d (" + file + "): it isn't a folder.";
    // The folder column stays empty for a disk of its own; the test replaces it with the mount
    // point.
    QTest::addRow("read-only disk, reservation") << "ro"
                                                 << ""
                                                 << "reserve"
                                                 << "the folder is on a read-only disk.";
    QTest::addRow("read-only disk, check") << "ro"
                                           << ""
                                           << "check"
                                           << "the folder is on a read-only disk.";
    QTest::addRow("read-only disk, snapshot") << "ro"
                                              << ""
                                              << "snapshot"
                                              << "the folder is on a read-only disk.";
    // This folder exists and can be written to, so the failure has to come from writing the
    // image's data. It is the row where a partly written file could be left behind.
    QTest::addRow("full disk, snapshot") << "size=16k"
                                         << ""
                                         << "snapshot"
                                         << "No space left on device.";
}

void TestCaptureFiles::saveFailuresNameTheFolderAndLeaveNoFile()
{
    QFETCH(QString, disk);
    QFETCH(QString, folder);
    QFETCH(QString, step);
    QFETCH(QString, cause);
    QFile aFile(m_folder.filePath("a file"));
    QVERIFY(aFile.open(QIODevice::WriteOnly));
    aFile.close();
    QString outcome;
    QString left;
    // Rows without a disk run in this process and leave the second result empty, so for them the
    // check of the file name at the end is what shows that no file remained.
    if (disk.isEmpty()) {
        outcome = attempt(step, folder);
    } else {
        // A tiny tmpfs in a mount namespace of the child's own.
        QTemporaryDir mountPoint;
        // The mount is visible only inside the child's namespace; from here this directory looks
        // empty whatever the child did. That is why the child has to list the folder itself.
        folder = mountPoint.path();
        QProcess child;
        // The words after the script become $0 to $4: "sh", the mount options, the folder, this
        // program and the step. Passing them as arguments keeps the shell from splitting or
        // expanding them. Private propagation stops the mount from reaching the outer system, and
        // exec makes the child's exit code the one seen here.
        child.start("unshare",
                    {"-m", "--propagation", "private", "sh", "-c",
                     "mount -t tmpfs -o \"$1\" tmpfs \"$2\" && exec \"$3\" --child-attempt \"$4\" "
                     "\"$2\"",
                     "sh", disk, folder, QCoreApplication::applicationFilePath(), step});
        QVERIFY(child.waitForFinished(60000));
        const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
        // Unprivileged users often may not unshare or mount; the && then ends the script with an
        // error and the row is skipped. A child that ran prints two lines, which split into three
        // parts, the last one empty.
        if (child.exitCode() != 0 || lines.size() < 2)
            QSKIP(qPrintable("no private tmpfs here: " + child.readAllStandardError()));
        outcome = lines[0];
        left = lines[1];
    }
    const QString name = QFileInfo(folder).fileName();
    // For the "ro" disk a mount point /tmp/x would give: Korvel can't save to “x” (/tmp/x): the
    // folder is on a read-only disk.
    QCOMPARE(outcome, "Korvel can't save to " +
                          (cause.startsWith("\u201c")
                               ? cause
                               : "\u201c" + name + "\u201d (" + folder + "): " + cause));
    QCOMPARE(left, QString());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath("Korvel Snapshot.png")));
}

void TestCaptureFiles::linksAtTheNameAreSteppedPast_data()
{
    QTest::addColumn<SnapshotExportFormat>("format");
    QTest::addColumn<bool>("dangling");
    QTest::addRow("PNG, a dangling link") << SnapshotExportFormat::png << true;
    QTest::addRow("JPEG, a link to a file") << SnapshotExportFormat::jpeg << false;
    QTest::addRow("PDF, a dangling link") << SnapshotExportFormat::pdf << true;
}

void TestCaptureFiles::linksAtTheNameAreSteppedPast()
{
    QFETCH(SnapshotExportFormat, format);
    QFETCH(bool, dangling);
    const QString extension = fileExtension(format);
    const QDateTime time(QDate(2026, 1, 31), QTime(14, 5, 9));
    // Has to be exactly the name that the reservation below tries first, so it repeats the time
    // above. A different spelling would leave the link out of the way and test nothing.
    const QString first = path("Korvel Snapshot 2026-01-31 at 14.05.09." + extension);
    const QString target = path("planted target." + extension);
    // Without this file the link dangles. Its known content lets the end of the test tell whether
    // a save wrote through the link.
    if (!dangling) {
        QFile planted(target);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("planted");
    }
    // A link where the next capture would go.
    QVERIFY(QFile::link(target, first));
    // A failed check returns from the function early, and the guard still clears the names for the
    // next row. Removing the first path deletes the link itself, not what it points at.
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(first);
        QFile::remove(target);
    });

    // The predicate reports nothing as taken, so only the link on disk can push the name to "(2)".
    // QFileInfo::exists() follows links and reports false for a dangling one, so an existence
    // check of that kind would miss it.
    const QUrl reserved =
        reserveCaptureFile(QUrl::fromLocalFile(m_folder.path()), "Korvel Snapshot", time, extension,
                           [](const QString&) { return false; });
    QCOMPARE(reserved.toLocalFile(),
             path("Korvel Snapshot 2026-01-31 at 14.05.09 (2)." + extension));
    QVERIFY(!QFileInfo(reserved.toLocalFile()).isSymLink());
    // The reservation is an empty placeholder; saving then fills this same name.
    QCOMPARE(QFileInfo(reserved.toLocalFile()).size(), 0);
    saveSnapshot(screenLike(64, 48, false), reserved, format);
    QVERIFY(QFileInfo(reserved.toLocalFile()).size() > 0);
    QFile::remove(reserved.toLocalFile());

    // The link and what it points at are as they were.
    QCOMPARE(QFileInfo(first).symLinkTarget(), target);
    // For a dangling link the target must still be absent, since writing through the link would
    // have created it.
    QCOMPARE(QFileInfo::exists(target), !dangling);
    if (!dangling) {
        QFile planted(target);
        QVERIFY(planted.open(QIODevice::ReadOnly));
        QCOMPARE(planted.readAll(), QByteArray("planted"));
    }
}

void TestCaptureFiles::encoderFailures_data()
{
    QTest::addColumn<SnapshotExportFormat>("format");
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("text");
    // A null image gives the encoder nothing to work on, so these rows need no damaged data to
    // reach its error.
    QTest::addRow("PNG") << SnapshotExportFormat::png << QImage()
                         << "The capture could not be saved: Image encoder unavailable";
    QTest::addRow("JPEG") << SnapshotExportFormat::jpeg << QImage()
                          << "The capture could not be saved: Image encoder unavailable";
    // Wider than JPEG allows: the library's own refusal, from inside a band.
    QTest::addRow("JPEG, too wide") << SnapshotExportFormat::jpeg << screenLike(70000, 300, false)
                                    << "The capture could not be saved: Image encoder unavailable";
    QTest::addRow("PDF") << SnapshotExportFormat::pdf << QImage()
                         << "The capture could not be saved: PDF encoder unavailable";
}

void TestCaptureFiles::encoderFailures()
{
    QFETCH(SnapshotExportFormat, format);
    QFETCH(QImage, image);
    QFETCH(QString, text);
    // No name is reserved first, so a file found here at the end could only come from
    // saveSnapshot().
    const QString file = path("unencodable." + fileExtension(format));
    try {
        saveSnapshot(image, QUrl::fromLocalFile(file), format);
        QFAIL("the image was encoded");
    } catch (const CaptureEngineError& error) {
        QCOMPARE(error.errorDescription(), text);
    }
    QVERIFY(!QFileInfo::exists(file));
}

int main(int argc, char** argv)
{
    // Comes before the application object and Qt Test, which would otherwise parse this option as
    // one of its own. The four arguments are the program, the flag, the step and the folder, in
    // the order the shell script passes them.
    if (argc == 4 && qstrcmp(argv[1], "--child-attempt") == 0)
        return childAttempt(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QGuiApplication app(argc, argv);
    TestCaptureFiles test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_CaptureFiles.moc"
