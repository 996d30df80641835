#include "LinuxAssetWriter.h"

#include "AudioFileEncoder.h"
#include "PlatformError.h"
#include "PoolTask.h"
#include "UniqueFd.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvel {

namespace {

QString osErrorText(const QString& path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// The empty regular file a caller reserved under this name is the writer's to fill; anything
// else there (data, a link, a folder) is refused with EEXIST.
UniqueFd adoptReservedFile(const QByteArray& path)
{
    UniqueFd fd(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat reserved = {};
    if (fd && ::fstat(fd.get(), &reserved) == 0 && S_ISREG(reserved.st_mode) &&
        reserved.st_size == 0)
        return fd;
    fd.reset(); // closed first, so that nothing changes errno once it is set
    errno = EEXIST;
    return {};
}

} // namespace

bool LinuxAssetWriterInput::isReadyForMoreMediaData() const
{
    const std::shared_ptr<LinuxAssetWriter> writer = m_writer.lock();
    return !m_finished && writer && writer->isReadyForMoreMediaData();
}

bool LinuxAssetWriterInput::append(const AudioSampleBuffer& buffer)
{
    const std::shared_ptr<LinuxAssetWriter> writer = m_writer.lock();
    return !m_finished && writer && writer->append(buffer);
}

LinuxAssetWriter::LinuxAssetWriter(QString path, FileType fileType, FileAccess access)
    : m_path(std::move(path)), m_fileType(fileType)
{
    // Creating the file now reports a missing or read-only folder at once, in the OS's words;
    // O_EXCL keeps an existing file from being overwritten, O_NOFOLLOW a planted link from being
    // followed, and the mode holds from the first byte.
    const mode_t mode = access == FileAccess::ownerOnly ? 0600 : 0666;
    const QByteArray encoded = QFile::encodeName(m_path);
    m_fd.reset(
        ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!m_fd && errno == EEXIST)
        m_fd = adoptReservedFile(encoded);
    if (!m_fd)
        throw PlatformError(osErrorText(m_path, errno));
    // Held while the writer lives: a later Korvel takes a temporary WAV for one that a crash
    // left behind only when no one writes it. A new file's lock is always free.
    ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
}

LinuxAssetWriter::~LinuxAssetWriter()
{
    m_encoder.reset();
    if (m_status == Status::unknown)
        removeFile();
    m_fd.reset();
}

bool LinuxAssetWriter::canAddInput(const AssetWriterInput& input) const
{
    const auto* linuxInput = dynamic_cast<const LinuxAssetWriterInput*>(&input);
    std::lock_guard lock(m_mutex);
    return linuxInput && linuxInput->m_writer.expired() && !m_input &&
           m_status == Status::unknown &&
           AudioFileEncoder::canEncode(m_fileType, linuxInput->outputSettings());
}

void LinuxAssetWriter::addInput(std::shared_ptr<AssetWriterInput> input)
{
    if (!canAddInput(*input))
        throw PlatformError(QCoreApplication::translate("Korvel::LinuxAssetWriter",
                                                        "The writer cannot take this input."));
    auto linuxInput = std::static_pointer_cast<LinuxAssetWriterInput>(std::move(input));
    linuxInput->m_writer = weak_from_this();
    std::lock_guard lock(m_mutex);
    m_input = std::move(linuxInput);
}

bool LinuxAssetWriter::startWriting()
{
    std::lock_guard lock(m_mutex);
    if (m_status != Status::unknown)
        return m_status == Status::writing;
    if (!m_input) {
        fail(QCoreApplication::translate("Korvel::LinuxAssetWriter", "The writer has no input."));
        return false;
    }
    try {
        m_encoder =
            std::make_unique<AudioFileEncoder>(m_fd.get(), m_fileType, m_input->outputSettings());
        if (m_sessionStart)
            m_encoder->setOrigin(*m_sessionStart);
        m_status = Status::writing;
        return true;
    } catch (const PlatformError& e) {
        m_encoder.reset();
        fail(e.description());
        return false;
    }
}

void LinuxAssetWriter::startSession(MediaTime sourceTime)
{
    std::lock_guard lock(m_mutex);
    m_sessionStart = sourceTime;
    if (m_encoder)
        m_encoder->setOrigin(sourceTime);
}

bool LinuxAssetWriter::isReadyForMoreMediaData() const
{
    std::lock_guard lock(m_mutex);
    return m_status == Status::writing;
}

bool LinuxAssetWriter::append(const AudioSampleBuffer& buffer)
{
    std::lock_guard lock(m_mutex);
    if (m_status != Status::writing || !buffer.dataIsReady())
        return false;
    try {
        m_encoder->append(buffer);
        return true;
    } catch (const PlatformError& e) {
        // What reached the file stays there; later appends are refused.
        m_encoder.reset();
        fail(e.description());
        return false;
    }
}

QFuture<void> LinuxAssetWriter::finishWriting()
{
    return runOnPool([self = shared_from_this()] { self->finishNow(); });
}

void LinuxAssetWriter::finishNow()
{
    std::lock_guard lock(m_mutex);
    if (m_status == Status::unknown) {
        fail(QCoreApplication::translate("Korvel::LinuxAssetWriter",
                                         "The writer was never started."));
        return;
    }
    if (m_status != Status::writing)
        return;
    try {
        m_encoder->finish();
        m_status = Status::completed;
    } catch (const PlatformError& e) {
        fail(e.description());
    }
    m_encoder.reset();
}

void LinuxAssetWriter::cancelWriting()
{
    std::lock_guard lock(m_mutex);
    if (m_status == Status::completed || m_status == Status::cancelled)
        return;
    m_encoder.reset();
    removeFile();
    m_status = Status::cancelled;
}

AssetWriter::Status LinuxAssetWriter::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::optional<QString> LinuxAssetWriter::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void LinuxAssetWriter::fail(const QString& error)
{
    m_status = Status::failed;
    m_error = error;
}

void LinuxAssetWriter::removeFile()
{
    if (m_ownsFile)
        ::unlink(QFile::encodeName(m_path).constData());
    m_ownsFile = false;
}

} // namespace Korvel
