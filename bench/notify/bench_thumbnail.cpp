// What a capture's notification costs: reading a video's first frame back (off the main thread)
// and scaling a snapshot down to the notification's picture (on it), for a small area, a full-HD
// and a 4K screen. Prints the median of several rounds in milliseconds. Run by hand.
#include "desktop/DesktopNotifications.h"
#include "media/FirstFrameReader.h"
#include "media/VideoRecordingOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace Korvel;

namespace {

// Lets record block until its recording has ended. Failure counts as an end as well, so wait
// returns in either case and does not tell which it was.
class Finished : public VideoRecorderDelegate
{
public:
    void videoRecorderDidFinish(VideoRecorder&) override { done(); }
    void videoRecorderDidFail(VideoRecorder&, std::exception_ptr) override { done(); }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers an end that comes before wait is called, as m_done is then already
        // true, and it also guards against spurious wake-ups.
        m_changed.wait(lock, [this] { return m_done; });
    }

private:
    void done()
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        // Notified with the lock still held: otherwise wait could see m_done and return, leaving
        // its caller free to destroy this object before notify_all was reached.
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
};

void paint(QImage& frame, int index)
{
    QPainter painter(&frame);
    painter.fillRect(frame.rect(), QColor(40, 90, 160));
    // The bar moves 16 pixels a frame and wraps round: at 1920 wide it is 240 pixels across and is
    // back at the left edge after 120 frames.
    painter.fillRect((index * 16) % frame.width(), 0, frame.width() / 8, frame.height(), Qt::white);
}

QString record(const QString& path, QSize size)
{
    Finished finished;
    VideoRecordingOutput output(VideoRecorderSettings{path, std::nullopt}, &finished);
    // Shared, so that the count goes on even if the callback is copied.
    auto index = std::make_shared<int>(0);
    output.start([index](QImage& frame) { paint(frame, (*index)++); }, size, MediaTime{1, 30}, 6);
    QThread::msleep(1500);
    output.stop();
    // The path is handed back only after the delegate has heard of the end, because the caller
    // reads the file straight away. finished is declared before output, so it also outlives it.
    finished.wait();
    return path;
}

// With 15 rounds the median is the eighth smallest, index 7, so a slow first round does not shift
// it much.
template <typename Work> double medianMs(Work work)
{
    std::vector<double> rounds;
    for (int round = 0; round < 15; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    QTextStream out(stdout);
    out << "size        first frame (ms)  snapshot thumbnail (ms)\n";
    for (const QSize size : {QSize(320, 200), QSize(1920, 1080), QSize(3840, 2160)}) {
        // Files are named by width alone, so the sizes in the list need different widths.
        const QString video =
            record(folder.filePath(QStringLiteral("%1.mp4").arg(size.width())), size);
        FirstFrameReader reader;
        const double frameMs =
            medianMs([&] { reader.firstFrame(QUrl::fromLocalFile(video), QSize(256, 256)); });
        QImage snapshot(size, QImage::Format_RGB32);
        // A new QImage has undefined pixels; paint covers them all, with the bar at x = 48 for
        // index 3.
        paint(snapshot, 3);
        const double thumbnailMs = medianMs([&] { DesktopNotifications::thumbnail(snapshot); });
        out << QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).leftJustified(12)
            << QString::number(frameMs, 'f', 1).leftJustified(18)
            << QString::number(thumbnailMs, 'f', 1) << "\n";
    }
    return 0;
}
