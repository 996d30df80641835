// The snapshot formats as files: one valid PNG stream however it was split, JPEG bands that join
// into the one-piece file, a lossless one-page PDF, files written whole and never through a link,
// and each failure with the encoder's or the OS's own words.
#include "ImageEncoderError.h"
#include "ImageFile.h"
#include "JpegEncoder.h"
#include "PngEncoder.h"
#include "ScreenLikeImage.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cerrno>
#include <sys/stat.h>
#include <zlib.h>

using namespace Korvel;
using Korvel::Test::screenLike;

namespace {

// Every pixel random: the largest coefficients and the longest codes JPEG has.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels at each run, so a failing row can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // bounded() stays below 0x1000000, so it fills the three colour bytes and leaves the top
        // byte at the 0xff that Format_RGB32 expects.
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | random.bounded(0x1000000u);
    }
    return image;
}

// What readChunks() gathers: the chunk types in file order, the joined IDAT data, and one flag
// that a single wrong CRC turns false for good.
struct PngChunks
{
    QList<QByteArray> types;
    QByteArray idat;
    bool crcsHold = true;
};

// Steps from chunk to chunk by the stored lengths. With an IHDR of 13 data bytes at offset 8, the
// CRC is read at 8 + 8 + 13 = 29 and the next chunk at 8 + 12 + 13 = 33.
PngChunks readChunks(const QByteArray& png)
{
    PngChunks chunks;
    qsizetype at = 8;
    // Length, type and CRC take 12 bytes, and IEND has nothing else, so the comparison must let
    // the last 12 bytes through.
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        // The CRC covers the type and the data but not the length, hence the slice from the fifth
        // byte on.
        const QByteArray typeAndData = png.mid(at + 4, 4 + qsizetype(length));
        const quint32 crc = qFromBigEndian<quint32>(png.constData() + at + 8 + length);
        chunks.crcsHold = chunks.crcsHold &&
                          crc == crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()),
                                       uInt(typeAndData.size()));
        chunks.types.append(typeAndData.left(4));
        // PNG lets the compressed stream break anywhere between IDAT chunks, so only their joined
        // data can be inflated.
        if (typeAndData.startsWith("IDAT"))
            chunks.idat += typeAndData.mid(4);
        at += 12 + qsizetype(length);
    }
    return chunks;
}

// Gives the program's output, or an empty string if it could not start, ran over 30 seconds or
// exited with an error. A caller that compares with expected text therefore fails in those cases
// too.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Qt Test runs the slots in the order declared and repeats a test for each row of the slot with
// the same name plus _data. The tests share one folder, so each uses file names of its own.
class TestImageEncoders : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString path(const QString& name) const { return m_folder.filePath(name); }

private Q_SLOTS:
    // When initTestCase() fails, Qt Test runs none of the tests, so they can rely on the folder.
    void initTestCase() { QVERIFY(m_folder.isValid()); }
    void pngIsOneValidStreamAndLossless_data();
    void pngIsOneValidStreamAndLossless();
    void jpegAtQuality92();
    void jpegBandsAreTheOnePieceFile_data();
    void jpegBandsAreTheOnePieceFile();
    void pdfIsOneLosslessPageOfTheImageSize();
    void filesAreWrittenWholeAndNeverThroughALink_data();
    void filesAreWrittenWholeAndNeverThroughALink();
    void encoderFailures_data();
    void encoderFailures();
    void writingFailureCarriesTheOSError();
};

void TestImageEncoders::pngIsOneValidStreamAndLossless_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("pieces");
    QTest::addRow("a screen, many pieces") << screenLike(1280, 800, false) << 8;
    QTest::addRow("a screen, one piece") << screenLike(1280, 800, false) << 1;
    QTest::addRow("with alpha") << screenLike(700, 500, true) << 6;
    // Four pieces are asked of a single row: the split has to cope with more pieces than rows.
    QTest::addRow("one pixel") << screenLike(1, 1, false) << 4;
    QTest::addRow("one row, wide") << screenLike(3001, 1, false) << 4;
}

void TestImageEncoders::pngIsOneValidStreamAndLossless()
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
    // Each row is one filter byte and then 3 or 4 bytes a pixel: 1280 x 800 without alpha makes
    // 800 * (1 + 3840) = 3072800 bytes.
    uLongf rawBytes = uLongf(image.height()) * (1 + uLongf(image.width()) * (alpha ? 4 : 3));
    QByteArray raw(qsizetype(rawBytes), Qt::Uninitialized);
    // rawBytes goes in as the room in the buffer and comes back as the bytes written. A stream
    // that is cut short, damaged or too long for the buffer does not give Z_OK.
    QCOMPARE(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawBytes,
                        reinterpret_cast<const Bytef*>(chunks.idat.constData()),
                        uLong(chunks.idat.size())),
             Z_OK);
    // A stream can be valid and still lack rows, which only the count shows.
    QCOMPARE(qsizetype(rawBytes), raw.size());

    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    // Images of different formats do not compare equal, and the reader chooses its own format, so
    // the decoded image is converted first.
    QCOMPARE(decoded.convertToFormat(image.format()), image);
}

void TestImageEncoders::jpegAtQuality92()
{
    const QImage image = screenLike(640, 360, false);
    const QString file = path("quality.jpg");
    writeImageFile(image, file, SnapshotExportFormat::jpeg);
    // JPEG loses detail, so the size is compared and not the pixels.
    QCOMPARE(QImage(file).size(), image.size());
    // ImageMagick works the quality out from the file's quantization tables, so this checks what
    // was really encoded.
    QCOMPARE(run("identify", {"-format", "%m %Q", file}), "JPEG 92");
}

void TestImageEncoders::jpegBandsAreTheOnePieceFile_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("pieces");
    QTest::addRow("a screen, two bands") << screenLike(1280, 800, false) << 2;
    QTest::addRow("a screen, four bands") << screenLike(1280, 800, false) << 4;
    // Both sides are one more than a multiple of 8 (125 * 8 + 1 and 75 * 8 + 1), so the blocks at
    // the right and bottom edges are only partly filled.
    QTest::addRow("odd size, last band short") << screenLike(1001, 601, false) << 3;
    QTest::addRow("many bands") << screenLike(320, 1500, false) << 11;
    QTest::addRow("too few rows for a second band") << screenLike(640, 40, false) << 4;
    QTest::addRow("one pixel") << screenLike(1, 1, false) << 4;
    // The opposite of noise: no block differs from the one before it, which gives the shortest
    // codes.
    QImage flat(1920, 1080, QImage::Format_RGB32);
    flat.fill(QColor(0xfa, 0xfa, 0xfa));
    QTest::addRow("one colour") << flat << 4;
    QTest::addRow("noise") << noise(1024, 768) << 3;
}

void TestImageEncoders::jpegBandsAreTheOnePieceFile()
{
    QFETCH(QImage, image);
    QFETCH(int, pieces);
    const QByteArray banded = encodeJPEG(image, 92, pieces);
    const QByteArray whole = encodeJPEG(image, 92, 1);
    // The sizes go first because a mismatch then prints two numbers; the bytes themselves are only
    // compared as a whole.
    QCOMPARE(banded.size(), whole.size());
    QVERIFY(banded == whole);
    const QString file = path("banded.jpg");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(banded);
    // QFile buffers its writes, so the file must be closed before another process reads it.
    out.close();
    // With -regard-warnings a mere decoder warning makes convert exit with an error, run() then
    // returns an empty string and the comparison fails.
    QCOMPARE(run("convert", {"-regard-warnings", file, "-format", "%wx%h", "info:"}),
             QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
}

void TestImageEncoders::pdfIsOneLosslessPageOfTheImageSize()
{
    const QImage image = screenLike(1001, 601, false);
    const QString file = path("page.pdf");
    writeImageFile(image, file, SnapshotExportFormat::pdf);

    const QString info = run("pdfinfo", {file});
    QVERIFY2(info.contains(QRegularExpression(R"(Pages:\s+1\n)")), qPrintable(info));
    // One pixel is one point, so the page has the same numbers as the image.
    QVERIFY2(info.contains(QRegularExpression(R"(Page size:\s+1001 x 601 pts)")), qPrintable(info));
    const QString box = run("pdfinfo", {"-box", file});
    QVERIFY2(box.contains(QRegularExpression(R"(MediaBox:\s+0\.00\s+0\.00\s+1001\.00\s+601\.00)")),
             qPrintable(box));

    const QStringList images = run("pdfimages", {"-list", file}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(images.size(), 3); // two header lines, one image
    // The columns are padded with spaces; simplified() leaves one between fields, so that 3 and 4
    // are width and height and 8 is the encoding.
    const QStringList fields = images.last().simplified().split(' ');
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(fields.mid(3, 2), (QStringList{"1001", "601"}));
    QCOMPARE(fields.at(8), "image"); // flate, not jpeg

    // pdfimages prints nothing on success, and run() returns the same on failure, so the proof is
    // the extracted image compared next.
    QVERIFY(run("pdfimages", {"-png", file, path("extracted")}).isEmpty());
    QCOMPARE(QImage(path("extracted-000.png")).convertToFormat(QImage::Format_RGB32), image);
}

void TestImageEncoders::filesAreWrittenWholeAndNeverThroughALink_data()
{
    QTest::addColumn<SnapshotExportFormat>("format");
    QTest::addRow("PNG") << SnapshotExportFormat::png;
    QTest::addRow("JPEG") << SnapshotExportFormat::jpeg;
    QTest::addRow("PDF") << SnapshotExportFormat::pdf;
}

void TestImageEncoders::filesAreWrittenWholeAndNeverThroughALink()
{
    QFETCH(SnapshotExportFormat, format);
    const QImage image = screenLike(64, 48, false);
    // The target is never created. A write that followed the link would create it, and that is
    // what the exists() check below detects.
    const QString target = path("planted target");
    const QString link = path("linked." + fileExtension(format));
    QVERIFY(QFile::link(target, link));
    // The new file replaces the link itself and never reaches its target.
    writeImageFile(image, link, format);
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo(link).isSymLink());
    QFile written(link);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Equal bytes need an encoder that gives the same output for the same image each time, so
    // nothing such as the current time may enter the file.
    QCOMPARE(written.readAll(), encodeImage(image, format));

    // A reserved file keeps its mode; nothing but the file is left in the folder.
    const QString reserved = path("reserved." + fileExtension(format));
    QFile empty(reserved);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    // The mode is set explicitly, since the one open() gives depends on the umask of whoever runs
    // the test.
    QVERIFY(::chmod(QFile::encodeName(reserved).constData(), 0600) == 0);
    writeImageFile(image, reserved, format);
    struct stat status = {};
    QVERIFY(::stat(QFile::encodeName(reserved).constData(), &status) == 0);
    // The mask drops the file type bits that st_mode also holds.
    QCOMPARE(status.st_mode & 07777, 0600u);
    QVERIFY(status.st_size > 0);
    // Names that start with a dot are listed only with QDir::Hidden; without it this check would
    // pass whatever was left behind.
    QCOMPARE(QDir(m_folder.path()).entryList({".Korvel-*"}, QDir::Files | QDir::Hidden),
             QStringList());
    QFile::remove(link);
    QFile::remove(reserved);
}

void TestImageEncoders::encoderFailures_data()
{
    QTest::addColumn<SnapshotExportFormat>("format");
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("text");
    QTest::addRow("PNG, no image") << SnapshotExportFormat::png << QImage() << "the image is empty";
    QTest::addRow("JPEG, no image")
        << SnapshotExportFormat::jpeg << QImage() << "the image is empty";
    // Wider than JPEG allows: libjpeg's own refusal, from inside a band.
    QTest::addRow("JPEG, too wide") << SnapshotExportFormat::jpeg << screenLike(70000, 300, false)
                                    << "Maximum supported image dimension is 65500 pixels";
    QTest::addRow("PDF, no image") << SnapshotExportFormat::pdf << QImage() << "the image is empty";
}

void TestImageEncoders::encoderFailures()
{
    QFETCH(SnapshotExportFormat, format);
    QFETCH(QImage, image);
    QFETCH(QString, text);
    const QString file = path("unencodable." + fileExtension(format));
    try {
        writeImageFile(image, file, format);
        QFAIL("the image was encoded");
    } catch (const ImageEncoderError& error) {
        QCOMPARE(error.stage(), ImageEncoderError::Stage::encoding);
        QCOMPARE(error.format(), format);
        QCOMPARE(error.text(), text);
    }
    // A failure while encoding must leave no file under the final name, not even an empty one.
    QVERIFY(!QFileInfo::exists(file));
}

void TestImageEncoders::writingFailureCarriesTheOSError()
{
    // Nothing creates this folder, so encoding succeeds and the failure comes from the file
    // system. The error is expected to name the folder and not the file.
    const QString folder = path("missing");
    try {
        writeImageFile(screenLike(64, 48, false), folder + "/snapshot.png",
                       SnapshotExportFormat::png);
        QFAIL("the file was written");
    } catch (const ImageEncoderError& error) {
        QCOMPARE(error.stage(), ImageEncoderError::Stage::writing);
        QCOMPARE(error.folder(), folder);
        QCOMPARE(error.osError(), ENOENT);
        QCOMPARE(error.text(), folder + ": No such file or directory");
    }
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Declared after the application, so it is destroyed first, and its temporary folder is
    // removed with it.
    TestImageEncoders test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ImageEncoders.moc"
