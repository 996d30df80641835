// Helpers for audio tests: a synthetic tone, and what ffprobe and ffmpeg say about a file.
#pragma once

#include "AudioSampleBuffer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Korvel::Test {

constexpr int sampleRate = 48000;
constexpr int channelCount = 2;
constexpr int framesPer10Ms = sampleRate / 100;

// frameCount frames of a sine at frequencyHz, continuing from startFrame, at presentation time
// originFrame + startFrame.
inline AudioSampleBuffer tone(qint64 startFrame, int frameCount, double frequencyHz = 440,
                              qint64 originFrame = 0)
{
    auto samples = std::make_shared<std::vector<float>>(size_t(frameCount) * channelCount);
    for (int i = 0; i < frameCount; ++i) {
        const double t = double(startFrame + i) / sampleRate;
        const auto value = float(0.5 * std::sin(2 * std::numbers::pi * frequencyHz * t));
        for (int c = 0; c < channelCount; ++c)
            (*samples)[size_t(i) * channelCount + c] = value;
    }
    return AudioSampleBuffer(std::move(samples), channelCount, sampleRate,
                             MediaTime{originFrame + startFrame, sampleRate});
}

inline QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// ffprobe's description of the first stream, with the container's duration added.
inline QJsonObject probe(const QString& path)
{
    const QJsonObject all =
        QJsonDocument::fromJson(
            run("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path}))
            .object();
    QJsonObject stream = all["streams"].toArray().at(0).toObject();
    stream["format_duration"] = all["format"].toObject()["duration"];
    return stream;
}

// The file decoded by ffmpeg to mono 16-bit samples at 48000 Hz.
inline std::vector<double> decodeMono(const QString& path)
{
    const QByteArray raw = run("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1",
                                          "-ar", QString::number(sampleRate), "-"});
    std::vector<double> samples(size_t(raw.size()) / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        qint16 value;
        std::memcpy(&value, raw.constData() + 2 * i, 2);
        samples[i] = value / 32768.0;
    }
    return samples;
}

// Goertzel's recurrence: the DTFT's power at one frequency, of the samples weighted by `window`
// (none: all alike).
inline double power(const std::vector<double>& samples, double frequencyHz,
                    const std::vector<double>* window = nullptr)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequencyHz / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double sample = window ? samples[i] * (*window)[i] : samples[i];
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

// The strongest frequency of some samples, and the precision it is known to.
struct Tone
{
    double frequencyHz = 0; // 0: silence
    double resolutionHz = 0;

    bool is(double expectedHz) const
    {
        return frequencyHz > 0 && std::abs(frequencyHz - expectedHz) <= resolutionHz;
    }
    QString text() const
    {
        return QString("strongest frequency %1 Hz, resolution %2 Hz")
            .arg(frequencyHz, 0, 'f', 2)
            .arg(resolutionHz, 0, 'f', 2);
    }
};

// The strongest frequency between 50 and 4000 Hz of a stretch of samples: found on a 10 Hz grid,
// then on a 0.25 Hz grid under a Hann window (no leakage from the edges), then placed between
// the fine grid's points by a parabola through the log power of the best three. 0 for silence.
inline double peakFrequency(const std::vector<double>& samples)
{
    std::vector<double> hann(samples.size());
    for (size_t i = 0; i < hann.size(); ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(hann.size() - 1));
    auto strongest = [&](double from, double to, double step, const std::vector<double>* window) {
        double best = 0, bestPower = 1e-6;
        for (double f = from; f <= to; f += step) {
            const double p = power(samples, f, window);
            if (p > bestPower) {
                best = f;
                bestPower = p;
            }
        }
        return best;
    };
    const double coarse = strongest(50, 4000, 10, nullptr);
    const double step = 0.25;
    const double fine = coarse == 0 ? 0 : strongest(coarse - 10, coarse + 10, step, &hann);
    if (fine == 0)
        return 0;
    const double below = std::log(power(samples, fine - step, &hann) + 1e-12);
    const double at = std::log(power(samples, fine, &hann) + 1e-12);
    const double above = std::log(power(samples, fine + step, &hann) + 1e-12);
    const double curvature = below - 2 * at + above;
    const double offset = curvature < 0 ? 0.5 * (below - above) / curvature : 0;
    return fine + std::clamp(offset, -0.5, 0.5) * step;
}

// The strongest tone of the first two seconds: the median of the peaks of quarter-second
// windows, half overlapping. A captured stream may lose or repeat a few samples, which shifts
// the peak of any window across the jump; the median leaves those windows out. Each window's DFT
// bins are 4 Hz apart; between them the parabola places a clean tone's peak to far better than a
// quarter of that, the resolution claimed.
inline Tone strongestTone(std::vector<double> samples)
{
    if (samples.size() > size_t(2 * sampleRate))
        samples.resize(size_t(2 * sampleRate));
    const size_t window = std::min(samples.size(), size_t(sampleRate / 4));
    Tone tone;
    if (window < size_t(sampleRate / 20))
        return tone;
    tone.resolutionHz = double(sampleRate) / double(window) / 4;
    std::vector<double> peaks;
    for (size_t start = 0; start + window <= samples.size(); start += window / 2) {
        const double peak = peakFrequency(
            {samples.begin() + qsizetype(start), samples.begin() + qsizetype(start + window)});
        if (peak > 0)
            peaks.push_back(peak);
    }
    if (peaks.empty())
        return tone;
    std::nth_element(peaks.begin(), peaks.begin() + qsizetype(peaks.size() / 2), peaks.end());
    tone.frequencyHz = peaks[peaks.size() / 2];
    return tone;
}

// Only the part of the samples that is not silence, so a late start does not hide the tone.
inline std::vector<double> audible(const std::vector<double>& samples)
{
    std::vector<double> kept;
    for (const double s : samples) {
        if (!kept.empty() || std::abs(s) > 0.01)
            kept.push_back(s);
    }
    return kept;
}

} // namespace Korvel::Test

// Fails the test unless the samples hold a tone of frequencyHz, and says what they hold instead.
#define KORVEL_VERIFY_TONE(samples, frequencyHz)                                                   \
    do {                                                                                           \
        const ::Korvel::Test::Tone measuredTone = ::Korvel::Test::strongestTone(samples);          \
        QVERIFY2(measuredTone.is(frequencyHz), qPrintable(measuredTone.text()));                   \
    } while (false)
