// The screen-capture service Korvel captures through: displays and applications, filters, streams
// with audio and recording outputs, and one-shot screenshots. Errors are PlatformError, carrying
// the platform's own text. Callbacks and completions may arrive on any thread.
#pragma once

#include "AudioSampleBuffer.h"
#include "MediaTime.h"

#include <QFuture>
#include <QImage>
#include <QRectF>
#include <QUrl>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace Korvel {

class SerialQueue;
class Stream;
class RecordingOutput;

struct Display
{
    quint32 displayID = 0;
    // In Qt's logical coordinates of the virtual desktop: origin top-left, y down.
    QRectF frame;
    // Device pixels per logical pixel.
    qreal scale = 1.0;
};

struct RunningApplication
{
    qint64 processID = 0;
};

struct ShareableContent
{
    std::vector<Display> displays;
    std::vector<RunningApplication> applications;
};

struct ContentFilter
{
    Display display;
    std::vector<RunningApplication> excludingApplications;
};

struct StreamConfiguration
{
    // Output size in pixels; 0 takes the display's (or the source rectangle's) pixel size.
    int width = 0;
    int height = 0;
    // In the display's points, origin at its top-left corner; none: the whole display.
    std::optional<QRectF> sourceRect;
    // Frames come no more often than this; invalid: the service's own pace (30 per second).
    MediaTime minimumFrameInterval;
    int queueDepth = 8;
    bool showsCursor = true;
    bool capturesAudio = false;
    bool excludesCurrentProcessAudio = false;
    int sampleRate = 48000;
    int channelCount = 2;
};

enum class StreamOutputType { screen, audio };

enum class VideoCodec { h264, mpeg4 };

enum class FileType { mpeg4, m4a, wave };

// Receives a stream's sample buffers, on the queue given when it was added.
class StreamOutput
{
public:
    virtual ~StreamOutput() = default;
    virtual void streamDidOutputSampleBuffer(Stream& stream, const AudioSampleBuffer& buffer,
                                             StreamOutputType type) = 0;
};

class StreamDelegate
{
public:
    virtual ~StreamDelegate() = default;
    // The stream stopped by itself: the X server or sound server went away, say.
    virtual void streamDidStopWithError(Stream& stream, std::exception_ptr error) = 0;
};

class RecordingOutputDelegate
{
public:
    virtual ~RecordingOutputDelegate() = default;
    virtual void recordingOutputDidStartRecording(RecordingOutput& output) = 0;
    virtual void recordingOutputDidFinishRecording(RecordingOutput& output) = 0;
    virtual void recordingOutputDidFail(RecordingOutput& output, std::exception_ptr error) = 0;
};

struct RecordingOutputConfiguration
{
    QUrl outputURL;
    FileType outputFileType = FileType::mpeg4;
    // None: the service's default codec.
    std::optional<VideoCodec> videoCodecType;
    // Filled in by the service.
    std::vector<VideoCodec> availableVideoCodecTypes;
};

// Writes a stream's frames to a file. After the stream is stopped it reports exactly one of
// finished or failed; a failure may also come while the stream runs.
class RecordingOutput
{
public:
    virtual ~RecordingOutput() = default;
};

// A capture not yet started, then running, then stopped. Delegates and outputs must outlive it;
// no callback comes after stopCapture() has finished, except the recording output's outcome.
class Stream
{
public:
    virtual ~Stream() = default;
    // Throws PlatformError when the output cannot be added.
    virtual void addStreamOutput(StreamOutput* output, StreamOutputType type,
                                 SerialQueue* sampleHandlerQueue) = 0;
    virtual void addRecordingOutput(std::shared_ptr<RecordingOutput> output) = 0;
    // Finish once capturing, or with PlatformError.
    virtual QFuture<void> startCapture() = 0;
    // Finishes once stopped and no more buffers will come, or with PlatformError.
    virtual QFuture<void> stopCapture() = 0;
};

class ScreenCaptureService
{
public:
    virtual ~ScreenCaptureService() = default;

    virtual QFuture<ShareableContent> shareableContent(bool excludingDesktopWindows,
                                                       bool onScreenWindowsOnly) = 0;
    // The display Korvel takes when none is chosen: the primary one.
    virtual quint32 mainDisplayID() = 0;
    // The display a Qt screen shows, when it matches one.
    virtual std::optional<quint32> displayID(const QScreen* screen) = 0;
    // Whether capturing can work at all, answered without asking the user anything.
    virtual bool preflightScreenCaptureAccess() = 0;

    virtual std::shared_ptr<Stream> makeStream(const ContentFilter& filter,
                                               const StreamConfiguration& configuration,
                                               StreamDelegate* delegate) = 0;
    virtual RecordingOutputConfiguration makeRecordingOutputConfiguration() = 0;
    virtual std::shared_ptr<RecordingOutput>
    makeRecordingOutput(const RecordingOutputConfiguration& configuration,
                        RecordingOutputDelegate* delegate) = 0;

    // One image of the configured pixel size, or PlatformError.
    virtual QFuture<QImage> captureImage(const ContentFilter& filter,
                                         const StreamConfiguration& configuration) = 0;
    // Readies the next captureImage() of exactly this filter and configuration, which the user
    // is about to take; blocks while it works, so call it off the GUI thread. Optional: a
    // service that gains nothing from it ignores it.
    virtual void prepareImageCapture(const ContentFilter&, const StreamConfiguration&) {}
    // Lets a preparation go that no capture took.
    virtual void forgetPreparedImageCapture() {}
};

} // namespace Korvel
