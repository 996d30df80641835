// Times Korvel's snapshot encoders, and Qt's PNG writer for reference, on an image file or on
// the screen: bench_snapshot_encoder [--runs N] [IMAGE]. Without IMAGE it grabs the primary screen.
#include "JpegEncoder.h"
#include "PngEncoder.h"
#include "SnapshotSaver.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Korvel;

namespace {

struct Figure
{
    double medianMs;
    qint64 bytes;
};

// The body returns the size of what it produced, and the last run's size is the one reported. runs
// must be at least 1, which main ensures. With an even number the upper of the two middle times is
// taken: index 2 of 4.
Figure measure(int runs, const std::function<qint64()>& body)
{
    std::vector<double> times;
    qint64 bytes = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        bytes = body();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], bytes};
}

void report(const char* what, const Figure& figure)
{
    std::printf("%-34s %9.1f ms %12lld bytes\n", what, figure.medianMs,
                static_cast<long long>(figure.bytes));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"runs", "Runs of each encoder (median reported).", "N", "5"});
    parser.addPositionalArgument("image", "Image to encode; the primary screen without one.");
    parser.process(app);
    // toInt gives 0 for text that is not a number, so such a value ends up as one run.
    const int runs = std::max(1, parser.value("runs").toInt());

    QImage image;
    if (!parser.positionalArguments().isEmpty())
        image.load(parser.positionalArguments().first());
    else
        image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // Catches both an image file that could not be loaded and a screen grab that came back empty.
    if (image.isNull()) {
        std::fprintf(stderr, "no image\n");
        return 1;
    }
    // Converted once, outside the timed bodies, so each encoder starts from the same 32-bit pixels
    // and none is charged for the conversion.
    image = image.convertToFormat(QImage::Format_RGB32);
    std::printf("image %dx%d\n", image.width(), image.height());

    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    std::printf("%d threads\n", threads);
    report("Korvel PNG, filters only (stored)", measure(runs, [&] {
               return qint64(encodePNG(image, {0, 1, 0}).size());
           }));
    // Here the third setting carries the level while the first two stay fixed; the zlib loop below
    // puts its level in the first and the number of pieces in the second.
    for (int level : {1, 2, 4, 6}) {
        const QByteArray label = "Korvel PNG, libdeflate " + QByteArray::number(level);
        report(label.constData(), measure(runs, [&] {
                   return qint64(encodePNG(image, {2, 1, level}).size());
               }));
    }
    for (int level : {1, 2, 3}) {
        const QByteArray label = "Korvel PNG, zlib " + QByteArray::number(level) + " in " +
                                 QByteArray::number(std::max(threads, 3)) + " pieces";
        // At least three pieces are used, even with fewer threads: 2 threads give 3 pieces, 8 give
        // 8. The label repeats the expression, so the two must change together.
        report(label.constData(), measure(runs, [&] {
                   return qint64(encodePNG(image, {level, std::max(threads, 3)}).size());
               }));
    }
    // Passes no settings, so this line follows encodePNG's defaults if they change.
    report("Korvel PNG as Korvel saves it",
           measure(runs, [&] { return qint64(encodePNG(image).size()); }));
    report("Qt PNG (QImageWriter defaults)", measure(runs, [&] {
               // The array is new in each run, so growing it from empty is part of the time.
               QByteArray data;
               QBuffer buffer(&data);
               buffer.open(QIODevice::WriteOnly);
               image.save(&buffer, "PNG");
               return qint64(data.size());
           }));
    // With 1, 2 or 4 threads the last entry repeats an earlier one, and that line is printed
    // twice.
    for (int pieces : {1, 2, 4, threads}) {
        const QByteArray label = "Korvel JPEG 92 in " + QByteArray::number(pieces) + " bands";
        report(label.constData(),
               measure(runs, [&] { return qint64(encodeJPEG(image, 92, pieces).size()); }));
    }
    QTemporaryDir dir;
    for (auto [format, name] :
         {std::pair{SnapshotExportFormat::png, "png"}, std::pair{SnapshotExportFormat::jpeg, "jpg"},
          std::pair{SnapshotExportFormat::pdf, "pdf"}}) {
        const QString path = dir.filePath(QString("snapshot.") + name);
        const QByteArray label = QByteArray("saveSnapshot, ") + name;
        report(label.constData(), measure(runs, [&] {
                   // Unlike the figures above, this includes writing the file; from the second run
                   // on, the path already exists. The size comes from a QFileInfo made after the
                   // save, since one made earlier could hold a cached size.
                   saveSnapshot(image, QUrl::fromLocalFile(path), format);
                   return QFileInfo(path).size();
               }));
    }
    return 0;
}
