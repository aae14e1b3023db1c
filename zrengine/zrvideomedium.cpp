#include "zrvideomedium.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Zr {

namespace {

const qint64 mediumCopyChunk = 1024 * 1024;

QString mediumCopyFailed(int code)
{
    return QStringLiteral("Couldn't make a copy of the video! %1")
        .arg(QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

ZrVideoMedium::~ZrVideoMedium()
{
    clear();
}

QString ZrVideoMedium::copy(QIODevice& device)
{
    clear();
    m_fd = memfd_create("zrvideo-medium", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (m_fd < 0)
        return mediumCopyFailed(errno);
    QString error = _write(device);
    // Its decoders may read the copy, never change it.
    if (error.isEmpty()
        && fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL)
            != 0)
        error = QStringLiteral("Couldn't seal the copy of the video! %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!error.isEmpty())
        clear();
    return error;
}

void ZrVideoMedium::clear()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool ZrVideoMedium::isEmpty() const
{
    return m_fd < 0;
}

int ZrVideoMedium::fd() const
{
    return m_fd;
}

QString ZrVideoMedium::_write(QIODevice& device)
{
    const qint64 position = device.pos();
    if (!device.seek(0))
        return QStringLiteral("Couldn't read the video! %1").arg(device.errorString());
    QByteArray chunk(mediumCopyChunk, Qt::Uninitialized);
    QString error;
    for (;;) {
        const qint64 read = device.read(chunk.data(), chunk.size());
        if (read < 0)
            error = QStringLiteral("Couldn't read the video! %1").arg(device.errorString());
        if (read <= 0)
            break;
        for (qint64 done = 0; done < read && error.isEmpty();) {
            const ssize_t written = ::write(m_fd, chunk.constData() + done, size_t(read - done));
            if (written < 0 && errno != EINTR)
                error = mediumCopyFailed(errno);
            else if (written > 0)
                done += written;
        }
        if (!error.isEmpty())
            break;
    }
    device.seek(position);
    return error;
}

} // namespace Zr
