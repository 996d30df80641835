// A media writer that accepts everything and writes nothing: for captures whose file is beside
// the point, and for timing the engine's own part of an audio callback.
#pragma once

#include "AssetWriter.h"

#include <QFuture>
#include <memory>
#include <optional>

namespace Korvel {

class IdleAssetWriter : public AssetWriter
{
public:
    bool canAddInput(const AssetWriterInput&) const override { return true; }
    void addInput(std::shared_ptr<AssetWriterInput>) override {}
    bool startWriting() override { return true; }
    void startSession(MediaTime) override {}
    QFuture<void> finishWriting() override { return QtFuture::makeReadyFuture(); }
    void cancelWriting() override {}
    Status status() const override { return Status::completed; }
    std::optional<QString> error() const override { return std::nullopt; }
};

class IdleWriterInput : public AssetWriterInput
{
public:
    void setExpectsMediaDataInRealTime(bool) override {}
    bool isReadyForMoreMediaData() const override { return true; }
    bool append(const AudioSampleBuffer&) override { return true; }
    void markAsFinished() override {}
};

class IdleMediaWriterService : public MediaWriterService
{
public:
    using MediaWriterService::makeAssetWriter;
    std::shared_ptr<AssetWriter> makeAssetWriter(const QUrl&, FileType, FileAccess) override
    {
        return std::make_shared<IdleAssetWriter>();
    }
    std::shared_ptr<AssetWriterInput> makeAudioInput(const AudioOutputSettings&) override
    {
        return std::make_shared<IdleWriterInput>();
    }
};

} // namespace Korvel
