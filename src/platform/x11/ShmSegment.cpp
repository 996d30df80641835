#include "ShmSegment.h"

#include <QScopeGuard>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace Korvel::X11 {

void ShmSegment::Unmap::operator()(void* address) const
{
    shmdt(address);
}

std::unique_ptr<ShmSegment> ShmSegment::attach(xcb_connection_t* connection, size_t bytes)
{
    if (!extensionPresent(connection, &xcb_shm_id) || bytes == 0)
        return nullptr;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    // Both sides hold it once attached; the segment goes away with the last detach.
    const auto removeID = qScopeGuard([id] { shmctl(id, IPC_RMID, nullptr); });
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
        return nullptr;
    std::unique_ptr<ShmSegment> segment(new ShmSegment);
    segment->m_mapping.reset(address);
    segment->m_size = bytes;
    const xcb_shm_seg_t seg = xcb_generate_id(connection);
    Reply<xcb_generic_error_t> error(xcb_request_check(
        connection, xcb_shm_attach_checked(connection, seg, static_cast<uint32_t>(id), 0)));
    if (error || xcb_connection_has_error(connection))
        return nullptr;
    segment->m_seg = ServerResource<xcb_shm_seg_t, xcb_shm_detach>(connection, seg);
    return segment;
}

bool ShmSegment::serverSharesPixmaps(xcb_connection_t* connection)
{
    if (!extensionPresent(connection, &xcb_shm_id))
        return false;
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    return version && version->shared_pixmaps &&
           version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
}

QImage ShmSegment::wrap(QSize sizePx) const
{
    return QImage(bits(), sizePx.width(), sizePx.height(), sizePx.width() * 4,
                  QImage::Format_RGB32);
}

QImage ShmSegment::releaseAsImage(QSize sizePx)
{
    m_seg.reset();
    void* mapping = m_mapping.release();
    return QImage(
        static_cast<uchar*>(mapping), sizePx.width(), sizePx.height(), sizePx.width() * 4,
        QImage::Format_RGB32, [](void* p) { Unmap()(p); }, mapping);
}

} // namespace Korvel::X11
