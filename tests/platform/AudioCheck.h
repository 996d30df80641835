// Helpers for audio tests: a synthetic tone, and what ffprobe and ffmpeg say about a file.
#pragma once

#include "AudioSampleBuffer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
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

inline double power(const std::vector<double>& samples, double frequencyHz)
{
    // Goertzel's recurrence: the DFT's power at one frequency.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequencyHz / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (const double sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

// The strongest frequency between 50 and 4000 Hz, to within 1 Hz; 0 for silence.
inline double dominantFrequency(std::vector<double> samples)
{
    if (samples.size() > size_t(2 * sampleRate))
        samples.resize(size_t(2 * sampleRate));
    auto strongest = [&](double from, double to, double step) {
        double best = 0, bestPower = 1e-6;
        for (double f = from; f <= to; f += step) {
            const double p = power(samples, f);
            if (p > bestPower) {
                best = f;
                bestPower = p;
            }
        }
        return best;
    };
    const double coarse = strongest(50, 4000, 10);
    return coarse == 0 ? 0 : strongest(coarse - 10, coarse + 10, 1);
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
