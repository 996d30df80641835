// The media writer's file writer and audio input on Linux, encoding with FFmpeg.
#pragma once

#include "Recorders.h"

#include <atomic>
#include <mutex>

namespace Korvel {

class AudioFileEncoder;
class LinuxAssetWriter;

// Callable from any thread; append() encodes in place under the writer's lock and never waits
// for anything but that lock and the file system.
class LinuxAssetWriterInput : public AssetWriterInput
{
public:
    explicit LinuxAssetWriterInput(const AudioOutputSettings& settings) : m_settings(settings) {}

    const AudioOutputSettings& outputSettings() const { return m_settings; }
    void setExpectsMediaDataInRealTime(bool realTime) override { m_realTime = realTime; }
    bool expectsMediaDataInRealTime() const { return m_realTime; }
    bool isReadyForMoreMediaData() const override;
    bool append(const AudioSampleBuffer& buffer) override;
    void markAsFinished() override { m_finished = true; }

private:
    friend class LinuxAssetWriter;

    const AudioOutputSettings m_settings;
    std::atomic<bool> m_realTime = false;
    std::atomic<bool> m_finished = false;
    std::weak_ptr<LinuxAssetWriter> m_writer; // set once, by addInput, before any append
};

// Every member is callable from any thread; state is kept under one lock. The file is created
// (empty, never replacing another, never through a symbolic link; an empty file reserved under its
// name is taken over) when the writer is made, written through that same open file, and removed
// again when the writer is cancelled or dropped before it started writing.
class LinuxAssetWriter : public AssetWriter, public std::enable_shared_from_this<LinuxAssetWriter>
{
public:
    // Throws PlatformError with the OS's text when the file cannot be created.
    LinuxAssetWriter(QString path, FileType fileType, FileAccess access);
    ~LinuxAssetWriter() override;

    bool canAddInput(const AssetWriterInput& input) const override;
    void addInput(std::shared_ptr<AssetWriterInput> input) override;
    bool startWriting() override;
    void startSession(MediaTime sourceTime) override;
    QFuture<void> finishWriting() override;
    void cancelWriting() override;
    Status status() const override;
    std::optional<QString> error() const override;

    bool isReadyForMoreMediaData() const;
    bool append(const AudioSampleBuffer& buffer);

private:
    void finishNow();
    void fail(const QString& error);
    void removeFile();

    const QString m_path;
    const FileType m_fileType;
    int m_fd = -1; // the created file, open until the writer goes
    mutable std::mutex m_mutex;
    std::shared_ptr<LinuxAssetWriterInput> m_input;
    std::unique_ptr<AudioFileEncoder> m_encoder;
    std::optional<MediaTime> m_sessionStart;
    Status m_status = Status::unknown;
    std::optional<QString> m_error;
    bool m_ownsFile = true;
};

} // namespace Korvel
