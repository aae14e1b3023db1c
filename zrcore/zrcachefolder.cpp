#include "zrcachefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

ZrCacheFolder::~ZrCacheFolder()
{
    close();
}

QString ZrCacheFolder::absolutePath(const QString& folder)
{
    return QDir::cleanPath(QDir(folder.isEmpty() ? QStringLiteral("./") : folder).absolutePath());
}

std::optional<ZrCacheFolder::Id> ZrCacheFolder::idOf(const QString& folder)
{
    struct stat status {};
    if (::stat(QFile::encodeName(absolutePath(folder)).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return Id{status.st_dev, status.st_ino};
}

bool ZrCacheFolder::open(const QString& folder)
{
    close();
    m_path = absolutePath(folder);
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_fd >= 0 || _fail();
}

void ZrCacheFolder::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<ZrCacheFolder::Id> ZrCacheFolder::id() const
{
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0)
        return std::nullopt;
    return Id{status.st_dev, status.st_ino};
}

QStringList ZrCacheFolder::names(const QString& pattern) const
{
    return QDir(m_path).entryList({pattern}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

ZrCacheFolder::Kind ZrCacheFolder::kindOf(const QString& name) const
{
    struct stat status {};
    if (::fstatat(m_fd, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::Missing;
    if (S_ISLNK(status.st_mode))
        return Kind::Link;
    return S_ISREG(status.st_mode) ? Kind::File : Kind::Other;
}

int ZrCacheFolder::openFile(const QString& name, int flags)
{
    // O_NONBLOCK: a pipe put at the name opens at once, and is refused.
    const int fd = ::openat(m_fd, QFile::encodeName(name).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        _fail();
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("It is not a regular file.");
        return -1;
    }
    // Reads and writes of a regular file wait as they always do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ZrCacheFolder::remove(const QString& name)
{
    return ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0 || _fail();
}

bool ZrCacheFolder::rename(const QString& from, const QString& to)
{
    return ::renameat(m_fd, QFile::encodeName(from).constData(), m_fd, QFile::encodeName(to).constData()) == 0
            || _fail();
}

bool ZrCacheFolder::_fail()
{
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace Zr
