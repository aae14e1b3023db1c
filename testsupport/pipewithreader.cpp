/*
 * Makes a named pipe and keeps its read end, through which it later looks for written bytes.
 */
#include "pipewithreader.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PipeWithReader::PipeWithReader(const QString& path)
    : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    // Also fails when the path already exists, which leaves m_readEnd at -1 and the object
    // invalid.
    if (::mkfifo(name.constData(), 0600) != 0)
        return;
    // Without O_NONBLOCK this open would wait for a writer.
    m_readEnd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
    if (m_readEnd >= 0)
        ::fcntl(m_readEnd, F_SETPIPE_SZ, 1 << 20);
}

PipeWithReader::~PipeWithReader()
{
    if (m_readEnd >= 0)
        ::close(m_readEnd);
}

bool PipeWithReader::isUntouched() const
{
    struct stat info{};
    if (m_readEnd < 0 || ::lstat(QFile::encodeName(m_path).constData(), &info) != 0
        || !S_ISFIFO(info.st_mode))
        return false;
    char byte = 0;
    // An empty pipe gives 0 without a writer and -1 with one.
    return ::read(m_readEnd, &byte, 1) <= 0;
}
