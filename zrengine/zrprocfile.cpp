/*
 * Reads one process file from its start on each call. open keeps a descriptor for the pid, and
 * read goes through it, or opens the file by name for that one call when there is none.
 */
#include "zrprocfile.h"

#include <QByteArray>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Zr {

namespace {

ZrUniqueFd openByName(pid_t pid, const char* name)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + '/' + name;
    return ZrUniqueFd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
}

qint64 readFrom(int fd, char* data, qint64 size)
{
    ssize_t read;
    // pread at offset 0 leaves the descriptor's position alone; a call broken off by a signal is
    // repeated.
    do
        read = pread(fd, data, size_t(size), 0);
    while (read < 0 && errno == EINTR);
    return read;
}

} // namespace

ZrProcFile::ZrProcFile(const char* name) : m_name(name) {}

void ZrProcFile::open(pid_t pid)
{
    m_pid = pid;
    m_fd = pid > 0 ? openByName(pid, m_name) : ZrUniqueFd();
}

qint64 ZrProcFile::read(char* data, qint64 size) const
{
    if (m_fd.isValid())
        return readFrom(m_fd.get(), data, size);
    if (m_pid <= 0)
        return -1;
    const ZrUniqueFd byName = openByName(m_pid, m_name);
    return byName.isValid() ? readFrom(byName.get(), data, size) : -1;
}

} // namespace Zr
