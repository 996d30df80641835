#include "CaptureEngineError.h"
#include "CaptureFiles.h"
#include "JpegEncoder.h"
#include "PlatformError.h"
#include "PngEncoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cstdio>
#include <zlib.h>

using namespace Korvel;

namespace {

// A screen-like picture: flat areas, gradients and noise, so that every PNG filter gets used.
QImage screenLike(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24));
            const int band = (x / 64 + y / 48) % 3;
            const int r = band == 0 ? 240 : (x * 255 / width + noise) & 0xff;
            const int g = band == 1 ? 30 : (y * 255 / height) & 0xff;
            const int b = band == 2 ? noise * 10 : 128;
            row[x] = qRgba(r, g, b, alpha ? (x + y) & 0xff : 255);
        }
    }
    return image;
}

// Every pixel random: the largest coefficients and the longest codes JPEG has.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | random.bounded(0x1000000u);
    }
    return image;
}

struct PngChunks
{
    QList<QByteArray> types;
    QByteArray idat;
    bool crcsHold = true;
};

PngChunks readChunks(const QByteArray& png)
{
    PngChunks chunks;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray typeAndData = png.mid(at + 4, 4 + qsizetype(length));
        const quint32 crc = qFromBigEndian<quint32>(png.constData() + at + 8 + length);
        chunks.crcsHold = chunks.crcsHold &&
                          crc == crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()),
                                       uInt(typeAndData.size()));
        chunks.types.append(typeAndData.left(4));
        if (typeAndData.startsWith("IDAT"))
            chunks.idat += typeAndData.mid(4);
        at += 12 + qsizetype(length);
    }
    return chunks;
}

// One save step into folder: "snapshot", "reserve" or "check"; its error text, or "saved".
QString attempt(const QString& step, const QString& folder)
{
    try {
        const QUrl url = QUrl::fromLocalFile(QDir(folder).filePath("Korvel Snapshot.png"));
        if (step == "snapshot")
            saveSnapshot(screenLike(1280, 800, false), url, SnapshotExportFormat::png);
        else if (step == "reserve")
            reserveCaptureFile(QUrl::fromLocalFile(folder), "Korvel Snapshot", QDateTime(), "png",
                               [](const QString&) { return false; });
        else
            checkSaveFolder(QUrl::fromLocalFile(folder));
        return "saved";
    } catch (const PlatformError& error) {
        return error.description();
    }
}

// The child half of the tests on a disk of their own: the step's outcome, then what is left.
int childAttempt(const QString& step, const QString& folder)
{
    const QString outcome = attempt(step, folder);
    const QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    std::printf("%s\n%s\n", qPrintable(outcome), qPrintable(left.join('/')));
    return 0;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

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
    void pngIsOneValidStreamAndLossless_data();
    void pngIsOneValidStreamAndLossless();
    void jpegAtQuality92();
    void jpegBandsAreTheOnePieceFile_data();
    void jpegBandsAreTheOnePieceFile();
    void pdfIsOneLosslessPageOfTheImageSize();
    void saveFailuresNameTheFolderAndLeaveNoFile_data();
    void saveFailuresNameTheFolderAndLeaveNoFile();
    void linksAtTheNameAreNeverWrittenThrough_data();
    void linksAtTheNameAreNeverWrittenThrough();
    void encoderFailures_data();
    void encoderFailures();
};

void TestCaptureFiles::initTestCase()
{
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

    QTest::addRow("the example") << "Korvel Snapshot"
                                 << QDateTime(QDate(2026, 1, 31), QTime(14, 5, 9)) << "png" << 1
                                 << "Korvel Snapshot 2026-01-31 at 14.05.09.png";
    QTest::addRow("midnight, two-digit fields")
        << "Korvel Audio" << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0)) << "m4a" << 1
        << "Korvel Audio 2027-01-01 at 00.00.00.m4a";
    QTest::addRow("24-hour clock")
        << "Korvel Video" << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)) << "mp4" << 1
        << "Korvel Video 2026-12-31 at 23.59.58.mp4";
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
    QSet<QString> taken;
    const auto isTaken = [&](const QString& p) { return taken.contains(p); };
    const QUrl folder = QUrl::fromLocalFile(m_folder.path());
    for (const QString& expected : {base + ".png", base + " (2).png", base + " (3).png"}) {
        const QUrl url = captureURL(folder, "Korvel Snapshot", time, "png", isTaken);
        QCOMPARE(url, QUrl::fromLocalFile(path(expected)));
        taken.insert(url.toLocalFile());
    }
}

void TestCaptureFiles::pngIsOneValidStreamAndLossless_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("pieces");
    QTest::addRow("a screen, many pieces") << screenLike(1280, 800, false) << 8;
    QTest::addRow("a screen, one piece") << screenLike(1280, 800, false) << 1;
    QTest::addRow("with alpha") << screenLike(700, 500, true) << 6;
    QTest::addRow("one pixel") << screenLike(1, 1, false) << 4;
    QTest::addRow("one row, wide") << screenLike(3001, 1, false) << 4;
}

void TestCaptureFiles::pngIsOneValidStreamAndLossless()
{
    QFETCH(QImage, image);
    QFETCH(int, pieces);
    const QByteArray png = encodePNG(image, {2, pieces});

    const PngChunks chunks = readChunks(png);
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(chunks.crcsHold);
    QCOMPARE(chunks.types.first(), "IHDR");
    QCOMPARE(chunks.types.last(), "IEND");
    // One zlib stream: inflating it whole checks the joins and the Adler-32 at its end.
    const bool alpha = image.hasAlphaChannel();
    uLongf rawBytes = uLongf(image.height()) * (1 + uLongf(image.width()) * (alpha ? 4 : 3));
    QByteArray raw(qsizetype(rawBytes), Qt::Uninitialized);
    QCOMPARE(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawBytes,
                        reinterpret_cast<const Bytef*>(chunks.idat.constData()),
                        uLong(chunks.idat.size())),
             Z_OK);
    QCOMPARE(qsizetype(rawBytes), raw.size());

    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    QCOMPARE(decoded.convertToFormat(image.format()), image);
}

void TestCaptureFiles::jpegAtQuality92()
{
    const QImage image = screenLike(640, 360, false);
    const QString file = path("quality.jpg");
    saveSnapshot(image, QUrl::fromLocalFile(file), SnapshotExportFormat::jpeg);
    QCOMPARE(QImage(file).size(), image.size());
    QCOMPARE(run("identify", {"-format", "%m %Q", file}), "JPEG 92");
}

void TestCaptureFiles::jpegBandsAreTheOnePieceFile_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("pieces");
    QTest::addRow("a screen, two bands") << screenLike(1280, 800, false) << 2;
    QTest::addRow("a screen, four bands") << screenLike(1280, 800, false) << 4;
    QTest::addRow("odd size, last band short") << screenLike(1001, 601, false) << 3;
    QTest::addRow("many bands") << screenLike(320, 1500, false) << 11;
    QTest::addRow("too few rows for a second band") << screenLike(640, 40, false) << 4;
    QTest::addRow("one pixel") << screenLike(1, 1, false) << 4;
    QImage flat(1920, 1080, QImage::Format_RGB32);
    flat.fill(QColor(0xfa, 0xfa, 0xfa));
    QTest::addRow("one colour") << flat << 4;
    QTest::addRow("noise") << noise(1024, 768) << 3;
}

void TestCaptureFiles::jpegBandsAreTheOnePieceFile()
{
    QFETCH(QImage, image);
    QFETCH(int, pieces);
    const QByteArray banded = encodeJPEG(image, 92, pieces);
    const QByteArray whole = encodeJPEG(image, 92, 1);
    QCOMPARE(banded.size(), whole.size());
    QVERIFY(banded == whole);
    const QString file = path("banded.jpg");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(banded);
    out.close();
    QCOMPARE(run("convert", {"-regard-warnings", file, "-format", "%wx%h", "info:"}),
             QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
}

void TestCaptureFiles::pdfIsOneLosslessPageOfTheImageSize()
{
    const QImage image = screenLike(1001, 601, false);
    const QString file = path("page.pdf");
    saveSnapshot(image, QUrl::fromLocalFile(file), SnapshotExportFormat::pdf);

    const QString info = run("pdfinfo", {file});
    QVERIFY2(info.contains(QRegularExpression(R"(Pages:\s+1\n)")), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(R"(Page size:\s+1001 x 601 pts)")), qPrintable(info));
    const QString box = run("pdfinfo", {"-box", file});
    QVERIFY2(box.contains(QRegularExpression(R"(MediaBox:\s+0\.00\s+0\.00\s+1001\.00\s+601\.00)")),
             qPrintable(box));

    const QStringList images = run("pdfimages", {"-list", file}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(images.size(), 3); // two header lines, one image
    const QStringList fields = images.last().simplified().split(' ');
    QCOMPARE(fields.mid(3, 2), (QStringList{"1001", "601"}));
    QCOMPARE(fields.at(8), "image"); // flate, not jpeg

    QVERIFY(run("pdfimages", {"-png", file, path("extracted")}).isEmpty());
    QCOMPARE(QImage(path("extracted-000.png")).convertToFormat(QImage::Format_RGB32), image);
}

void TestCaptureFiles::saveFailuresNameTheFolderAndLeaveNoFile_data()
{
    QTest::addColumn<QString>("disk"); // tmpfs mount options of a disk of the test's own; none
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("cause");
    const QString missing = m_folder.filePath("missing");
    const QString file = m_folder.filePath("a file");
    QTest::addRow("missing folder, snapshot")
        << "" << missing << "snapshot"
        << "\u201cmissing\u201d (" + missing + "): the folder doesn't exist.";
    QTest::addRow("missing folder, check")
        << "" << missing << "check"
        << "\u201cmissing\u201d (" + missing + "): the folder doesn't exist.";
    QTest::addRow("a file, not a folder, reservation")
        << "" << file << "reserve"
        << "\u201ca file\u201d (" + file + "): it isn't a folder.";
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
    if (disk.isEmpty()) {
        outcome = attempt(step, folder);
    } else {
        // A tiny tmpfs in a mount namespace of the child's own.
        QTemporaryDir mountPoint;
        folder = mountPoint.path();
        QProcess child;
        child.start("unshare",
                    {"-m", "--propagation", "private", "sh", "-c",
                     "mount -t tmpfs -o \"$1\" tmpfs \"$2\" && exec \"$3\" --child-attempt \"$4\" "
                     "\"$2\"",
                     "sh", disk, folder, QCoreApplication::applicationFilePath(), step});
        QVERIFY(child.waitForFinished(60000));
        const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
        if (child.exitCode() != 0 || lines.size() < 2)
            QSKIP(qPrintable("no private tmpfs here: " + child.readAllStandardError()));
        outcome = lines[0];
        left = lines[1];
    }
    const QString name = QFileInfo(folder).fileName();
    QCOMPARE(outcome, "Korvel can't save to " +
                          (cause.startsWith("\u201c")
                               ? cause
                               : "\u201c" + name + "\u201d (" + folder + "): " + cause));
    QCOMPARE(left, QString());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath("Korvel Snapshot.png")));
}

void TestCaptureFiles::linksAtTheNameAreNeverWrittenThrough_data()
{
    QTest::addColumn<SnapshotExportFormat>("format");
    QTest::addRow("PNG") << SnapshotExportFormat::png;
    QTest::addRow("JPEG") << SnapshotExportFormat::jpeg;
    QTest::addRow("PDF") << SnapshotExportFormat::pdf;
}

void TestCaptureFiles::linksAtTheNameAreNeverWrittenThrough()
{
    QFETCH(SnapshotExportFormat, format);
    const QString extension = fileExtension(format);
    const QDateTime time(QDate(2026, 1, 31), QTime(14, 5, 9));
    const QString first = path("Korvel Snapshot 2026-01-31 at 14.05.09." + extension);
    const QString target = path("planted target." + extension);
    QFile::remove(first);
    QFile::remove(target);
    // A dangling link where the next capture would go.
    QVERIFY(QFile::link(target, first));

    const QUrl reserved =
        reserveCaptureFile(QUrl::fromLocalFile(m_folder.path()), "Korvel Snapshot", time, extension,
                           [](const QString&) { return false; });
    QCOMPARE(reserved.toLocalFile(),
             path("Korvel Snapshot 2026-01-31 at 14.05.09 (2)." + extension));
    QVERIFY(!QFileInfo(reserved.toLocalFile()).isSymLink());
    QCOMPARE(QFileInfo(reserved.toLocalFile()).size(), 0);
    saveSnapshot(screenLike(64, 48, false), reserved, format);
    QVERIFY(QFileInfo(reserved.toLocalFile()).size() > 0);

    // Saved onto the link itself, the image replaces the link and never reaches its target.
    saveSnapshot(screenLike(64, 48, false), QUrl::fromLocalFile(first), format);
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo(first).isSymLink());
    QVERIFY(QFileInfo(first).size() > 0);
    QFile::remove(reserved.toLocalFile());
    QFile::remove(first);
}

void TestCaptureFiles::encoderFailures_data()
{
    QTest::addColumn<SnapshotExportFormat>("format");
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("text");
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
    if (argc == 4 && qstrcmp(argv[1], "--child-attempt") == 0)
        return childAttempt(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QGuiApplication app(argc, argv);
    TestCaptureFiles test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_CaptureFiles.moc"
