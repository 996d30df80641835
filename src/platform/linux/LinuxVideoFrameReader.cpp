#include "LinuxMediaModule.h"
#include "LinuxPlatform.h"

#include <mutex>

namespace Korvel {
namespace {

// The decoder is loaded with the first thumbnail, not with the notifier that may show one.
class LazyVideoFrameReader final : public VideoFrameReader
{
public:
    QImage firstFrame(const QUrl& file, QSize bound) override
    {
        std::call_once(m_loaded, [this] { m_reader = linuxMediaModule().makeVideoFrameReader(); });
        return m_reader->firstFrame(file, bound);
    }

private:
    std::once_flag m_loaded;
    std::shared_ptr<VideoFrameReader> m_reader;
};

} // namespace

std::shared_ptr<VideoFrameReader> makeLinuxVideoFrameReader()
{
    return std::make_shared<LazyVideoFrameReader>();
}

} // namespace Korvel
