#include "CaptureBackend.h"

#include "portal/PortalCaptureSource.h"
#include "x11/ScreenGrabber.h"
#include "x11/X11CaptureSource.h"

#include <QGuiApplication>

namespace Korvel {

namespace {

// The two sources answer the same questions under the same names; only their frames differ.
template <typename Source> class SourceBackend : public CaptureBackend
{
public:
    ShareableContent shareableContent() override { return m_source.shareableContent(); }
    quint32 mainDisplayID() override { return m_source.mainDisplayID(); }
    std::optional<quint32> displayID(const QScreen* screen) override
    {
        return m_source.displayID(screen);
    }
    bool preflight() override { return m_source.preflight(); }
    QImage captureImage(const ContentFilter& filter,
                        const StreamConfiguration& configuration) override
    {
        return m_source.captureImage(filter, configuration);
    }
    // Only the X server's snapshots gain from being readied.
    void prepareImageCapture(const ContentFilter& filter,
                             const StreamConfiguration& configuration) override
    {
        // Decided at compile time by whether the call would compile: changing the method's
        // signature in a source makes this call vanish without an error.
        if constexpr (requires { m_source.prepareImageCapture(filter, configuration); })
            m_source.prepareImageCapture(filter, configuration);
    }
    void forgetPreparedImageCapture() override
    {
        if constexpr (requires { m_source.forgetPreparedImageCapture(); })
            m_source.forgetPreparedImageCapture();
    }
    // No general definition exists, so a further Source needs its own specialisation, placed
    // before makeCaptureBackend() instantiates the class.
    VideoFrames makeVideoFrames(const ContentFilter& filter,
                                const StreamConfiguration& configuration) override;

private:
    Source m_source;
};

template <>
VideoFrames
SourceBackend<X11CaptureSource>::makeVideoFrames(const ContentFilter& filter,
                                                 const StreamConfiguration& configuration)
{
    std::shared_ptr<ScreenGrabber> grabber = m_source.makeGrabber(filter, configuration);
    // The grabber settles the size a zero in the configuration leaves open.
    // The recorder converts each frame before it grabs the next: no copy of the screen needed.
    return {[grabber](QImage& frame) { frame = grabber->lendFrame(); }, grabber->outputSize()};
}

template <>
VideoFrames
SourceBackend<PortalCaptureSource>::makeVideoFrames(const ContentFilter& filter,
                                                    const StreamConfiguration& configuration)
{
    std::shared_ptr<PortalFrameSource> frames = m_source.makeFrameSource(filter, configuration);
    return {[frames](QImage& frame) { frames->grab(frame); }, frames->outputSize()};
}

} // namespace

bool isWaylandSession()
{
    // Before the QGuiApplication exists the platform name is empty and only the variable decides;
    // a variable that is set but empty does not count.
    return QGuiApplication::platformName() == QStringLiteral("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::shared_ptr<CaptureBackend> makeCaptureBackend()
{
    if (isWaylandSession())
        return std::make_shared<SourceBackend<PortalCaptureSource>>();
    return std::make_shared<SourceBackend<X11CaptureSource>>();
}

} // namespace Korvel
