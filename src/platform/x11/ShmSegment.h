// A MIT-SHM segment: memory that Korvel and the X server both reach, private to this user.
#pragma once

#include "XcbSupport.h"

#include <QImage>
#include <QSize>
#include <cstddef>
#include <memory>
#include <xcb/shm.h>

namespace Korvel::X11 {

class ShmSegment
{
public:
    // A fresh segment (mode 0600) attached on both sides; null where shared memory is
    // unavailable (no MIT-SHM, a server on another machine, no segment to spare).
    static std::unique_ptr<ShmSegment> attach(xcb_connection_t* connection, size_t bytes);
    // Whether the server makes pixmaps over a segment, so that it renders straight into ours.
    static bool serverSharesPixmaps(xcb_connection_t* connection);

    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    xcb_shm_seg_t id() const { return m_seg.get(); }
    uchar* bits() const { return static_cast<uchar*>(m_mapping.get()); }
    size_t size() const { return m_size; }
    // An RGB32 image over the memory, valid while the segment lives.
    QImage wrap(QSize sizePx) const;
    // An RGB32 image that owns the memory from now on: the server's side is given up and this
    // segment is spent.
    QImage releaseAsImage(QSize sizePx);

private:
    struct Unmap
    {
        void operator()(void* address) const;
    };
    ShmSegment() = default;

    // Declared first, so that the server lets go of the segment before it is unmapped here.
    std::unique_ptr<void, Unmap> m_mapping;
    ServerResource<xcb_shm_seg_t, xcb_shm_detach> m_seg;
    size_t m_size = 0;
};

} // namespace Korvel::X11
