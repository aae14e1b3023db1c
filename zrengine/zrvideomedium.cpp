#include "zrvideomedium.h"

#include "zrprocessend.h"

#include <QByteArray>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace Zr {

namespace {

const qint64 mediumCopyChunk = 1024 * 1024;

ZrError mediumCopyFailed(int code)
{
    return ZrError::fromErrno(code).within(QStringLiteral("Couldn't make a copy of the video! %1"));
}

ZrError readFailed(const QIODevice& device)
{
    return ZrError(QStringLiteral("Couldn't read the video! %1").arg(device.errorString()));
}

// The file-size limit counts the copy as a file: one that it does not
// allow is refused before a byte is written.
bool sizeAllowed(qint64 size)
{
    rlimit limit = {};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || size <= 0 || rlim_t(size) <= limit.rlim_cur;
}

// While it lives, a write past the file-size limit in this thread only
// fails, with "File too large": the signal it raises, which would end the
// application, is held in this thread and taken, and the thread's mask is
// put back. What the application does with the signal stays as it is; a
// signal that was pending before is left pending.
class SizeSignalHeld
{
public:
    SizeSignalHeld()
    {
        sigemptyset(&m_signal);
        sigaddset(&m_signal, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &m_signal, &m_previousMask);
        sigset_t pending;
        m_pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    }
    ~SizeSignalHeld()
    {
        if (!m_pendingBefore) {
            const timespec now = {0, 0};
            int taken;
            do
                taken = sigtimedwait(&m_signal, nullptr, &now);
            while (taken < 0 && errno == EINTR);
        }
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
    SizeSignalHeld(const SizeSignalHeld&) = delete;
    SizeSignalHeld& operator=(const SizeSignalHeld&) = delete;

private:
    sigset_t m_signal;
    sigset_t m_previousMask;
    bool m_pendingBefore = false;
};

// Its decoders may read the copy, never change it. The kernel refuses a
// write seal while anything still holds a page of the file, as reclaim or
// compaction briefly does on a busy machine; the seal on future writes
// gives the same guarantee for a copy that no one has mapped.
bool sealed(int fd)
{
    const int kept = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
    if (fcntl(fd, F_ADD_SEALS, kept | F_SEAL_WRITE) == 0)
        return true;
    return errno == EBUSY && fcntl(fd, F_ADD_SEALS, kept | F_SEAL_FUTURE_WRITE) == 0;
}

} // namespace

ZrError ZrVideoMedium::copy(QIODevice& device)
{
    const ZrProcessEnd::Work work;
    clear();
    if (!sizeAllowed(device.size()))
        return mediumCopyFailed(EFBIG);
    m_fd.reset(memfd_create("zrvideo-medium", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!m_fd.isValid())
        return mediumCopyFailed(errno);
    ZrError error = _write(device);
    if (!error.isError() && !sealed(m_fd.get()))
        error = ZrError::fromErrno(errno).within(
            QStringLiteral("Couldn't seal the copy of the video! %1"));
    if (error.isError())
        clear();
    return error;
}

void ZrVideoMedium::clear()
{
    m_fd.reset();
}

bool ZrVideoMedium::isEmpty() const
{
    return !m_fd.isValid();
}

int ZrVideoMedium::fd() const
{
    return m_fd.get();
}

// Every byte up to the end that the reads give: a file still being written
// is copied as far as it got. Reads that end before the size the device
// told were cut short, by a file cut while it is read or a file system that
// fails: the copy would pass for the whole video.
ZrError ZrVideoMedium::_write(QIODevice& device)
{
    const qint64 position = device.pos();
    const qint64 size = device.size();
    if (!device.seek(0))
        return readFailed(device);
    QByteArray chunk(mediumCopyChunk, Qt::Uninitialized);
    qint64 copied = 0;
    ZrError error;
    for (;;) {
        const qint64 read = device.read(chunk.data(), chunk.size());
        ZrProcessEnd::holdIfOutlived();
        if (read < 0)
            error = readFailed(device);
        if (read <= 0)
            break;
        error = _writeChunk(chunk.constData(), read);
        if (error.isError())
            break;
        copied += read;
    }
    if (!error.isError() && copied < size)
        error = ZrError(
            QStringLiteral("Couldn't read the video! Its reads ended after %1 of its %2 bytes.")
                .arg(QString::number(copied), QString::number(size)));
    device.seek(position);
    return error;
}

ZrError ZrVideoMedium::_writeChunk(const char* bytes, qint64 size)
{
    const SizeSignalHeld held;
    for (qint64 done = 0; done < size;) {
        const ssize_t written = ::write(m_fd.get(), bytes + done, size_t(size - done));
        if (written < 0 && errno != EINTR)
            return mediumCopyFailed(errno);
        if (written > 0)
            done += written;
    }
    return ZrError();
}

} // namespace Zr
