// Shared pieces of the X11 capture tests: a colour window in a process of its own, and a private
// X server that a test may strip of extensions or kill.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <memory>

namespace KorvelTest {

// Starts the colour-window helper (on another X display, or unscaled: placed in pixels) and
// waits until its window is painted.
inline std::unique_ptr<QProcess> startColourWindow(const QStringList& arguments,
                                                   const QString& x11Display = {},
                                                   bool unscaled = false)
{
    auto process = std::make_unique<QProcess>();
    if (!x11Display.isEmpty() || unscaled) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!x11Display.isEmpty())
            env.insert("DISPLAY", x11Display);
        env.remove("QT_SCALE_FACTOR");
        process->setProcessEnvironment(env);
    }
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationDirPath() + "/korvel_colour_window", arguments);
    if (!process->waitForStarted(5000))
        return nullptr;
    QByteArray out;
    for (int i = 0; i < 100 && !out.contains("ready"); ++i) {
        process->waitForReadyRead(100);
        out += process->readAllStandardOutput();
        QCoreApplication::processEvents();
    }
    return out.contains("ready") ? std::move(process) : nullptr;
}

// One frame of a video file, decoded by ffmpeg; null when there is none.
inline QImage videoFrameAt(const QString& video, double seconds)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(seconds), "-i", video,
                            "-frames:v", "1", "-f", "image2pipe", "-c:v", "png", "-"});
    if (!ffmpeg.waitForFinished(30000))
        return {};
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG");
}

inline void stop(QProcess* process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
}

// An Xvfb of its own on a free display number; `extraArguments` may disable extensions.
class PrivateXServer
{
public:
    explicit PrivateXServer(const QStringList& extraArguments)
    {
        // Xvfb picks a free display number itself and reports it, so parallel tests never clash.
        m_process.start("Xvfb", QStringList{"-displayfd", "1", "-screen", "0", "640x480x24",
                                            "-nolisten", "tcp", "-br"} +
                                    extraArguments);
        if (!m_process.waitForStarted(5000))
            return;
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains('\n'); ++i) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        if (out.contains('\n'))
            m_name = ":" + QString::fromLatin1(out.trimmed());
    }
    ~PrivateXServer() { kill(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    QString name() const { return m_name; }
    void kill() { stop(&m_process); }

private:
    QProcess m_process;
    QString m_name;
};

} // namespace KorvelTest
