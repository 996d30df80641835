// One buffer of captured audio: interleaved 32-bit float frames with their presentation time.
#pragma once

#include "MediaTime.h"

#include <memory>
#include <vector>

namespace Korvel {

// Pairs a shared, read-only block of samples with the layout needed to read it, so copying a
// buffer never copies the audio. The frame count and data pointer go through isValid() first, so
// an invalid buffer yields zero frames and a null pointer.
class AudioSampleBuffer
{
public:
    // An invalid buffer.
    AudioSampleBuffer() = default;
    AudioSampleBuffer(std::shared_ptr<const std::vector<float>> samples, int channelCount,
                      int sampleRate, MediaTime presentationTimeStamp)
        : m_samples(std::move(samples)), m_channelCount(channelCount), m_sampleRate(sampleRate),
          m_presentationTimeStamp(presentationTimeStamp)
    {}

    bool isValid() const { return m_samples && m_channelCount > 0 && m_sampleRate > 0; }
    bool dataIsReady() const { return isValid() && !m_samples->empty(); }
    MediaTime presentationTimeStamp() const { return m_presentationTimeStamp; }

    int channelCount() const { return m_channelCount; }
    int sampleRate() const { return m_sampleRate; }
    // Counts whole frames only: 960 floats in 2 channels give 480 frames, and the integer division
    // drops a leftover partial frame. The validity check also prevents a division by zero.
    int frameCount() const { return isValid() ? int(m_samples->size()) / m_channelCount : 0; }
    // frameCount() * channelCount() samples, channels interleaved.
    const float* data() const { return isValid() ? m_samples->data() : nullptr; }

private:
    std::shared_ptr<const std::vector<float>> m_samples;
    int m_channelCount = 0;
    int m_sampleRate = 0;
    MediaTime m_presentationTimeStamp;
};

} // namespace Korvel
