// An audio file being written: a writer for one file and its one audio input. Errors are
// PlatformError, carrying the encoder's or the OS's text.
#pragma once

#include "AudioSampleBuffer.h"
#include "MediaTime.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

namespace Korvel {

enum class AudioEncoding { aac, linearPCM };

// Who may read a file a writer makes: as the user's settings allow, or the user alone from its
// first byte (a temporary recording in a shared folder).
enum class FileAccess { usual, ownerOnly };

struct AudioOutputSettings
{
    AudioEncoding encoding = AudioEncoding::linearPCM;
    int sampleRate = 48000;
    int numberOfChannels = 2;
    std::optional<int> encoderBitRate;
    std::optional<int> linearPCMBitDepth;
    std::optional<bool> linearPCMIsFloat;
};

class AssetWriterInput
{
public:
    virtual ~AssetWriterInput() = default;
    virtual void setExpectsMediaDataInRealTime(bool realTime) = 0;
    virtual bool isReadyForMoreMediaData() const = 0;
    // Never blocks for long: it runs on the capture's real-time path.
    virtual bool append(const AudioSampleBuffer& buffer) = 0;
    virtual void markAsFinished() = 0;
};

class AssetWriter
{
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    virtual ~AssetWriter() = default;
    virtual bool canAddInput(const AssetWriterInput& input) const = 0;
    virtual void addInput(std::shared_ptr<AssetWriterInput> input) = 0;
    // Opens the file; false (and status failed, with an error) when it cannot.
    virtual bool startWriting() = 0;
    virtual void startSession(MediaTime sourceTime) = 0;
    // Always finishes normally; status() and error() tell the outcome afterwards.
    virtual QFuture<void> finishWriting() = 0;
    virtual void cancelWriting() = 0;
    virtual Status status() const = 0;
    virtual std::optional<QString> error() const = 0;
};

} // namespace Korvel
