#include "zrcachefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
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
    QStringList result;
    // A handle of its own: reading moves the position of the one it is opened from.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    const QByteArray filter = QFile::encodeName(pattern);
    while (const dirent* entry = ::readdir(listing)) {
        const char* const name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && ::fnmatch(filter.constData(), name, 0) == 0)
            result.append(QFile::decodeName(name));
    }
    ::closedir(listing);
    result.sort();
    return result;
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

bool ZrCacheFolder::renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(m_fd, source.constData(), m_fd, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return _fail();
    // A file system without it: a new link is never made over an entry either.
    if (::linkat(m_fd, source.constData(), m_fd, target.constData(), 0) != 0)
        return _fail();
    return ::unlinkat(m_fd, source.constData(), 0) == 0 || _fail();
}

QString ZrCacheFolder::setAside(const QString& name)
{
    constexpr int maxTries = 1000;
    for (int counter = 0; counter < maxTries; ++counter) {
        const QString target = counter == 0 ? name + QStringLiteral(".corrupt")
                                            : QStringLiteral("%1.corrupt%2").arg(name, QString::number(counter));
        if (renameNoReplace(name, target))
            return target;
        if (m_errno != EEXIST)
            return QString();
    }
    m_error = QStringLiteral("No free name is left beside it.");
    return QString();
}

bool ZrCacheFolder::_fail()
{
    m_errno = errno;
    m_error = QString::fromLocal8Bit(std::strerror(m_errno));
    return false;
}

} // namespace Zr
