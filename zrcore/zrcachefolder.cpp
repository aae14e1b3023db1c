/*
 * Keeps one descriptor of the folder and hands entry names to the *at() system calls, so the
 * folder worked on stays the one that was opened even if its path is renamed or replaced
 * meanwhile. open() has to succeed before entries are listed, opened, renamed or removed; the
 * static functions stand alone. Calls that open, rename or remove an entry leave the reason of a
 * failure in m_error, and the search for a free aside name reads its system code back to choose
 * between trying the next name and giving up.
 */
#include "zrcachefolder.h"

#include "zrguardedpath.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {

// Bounds the search in setAside() and linkAside(): counters 0 to 999, so the last name tried ends
// in ".corrupt999".
constexpr int maxAsideNames = 1000;

} // namespace

QString ZrCacheFolder::absolutePath(const QString& folder)
{
    // An empty name stands for the working directory. With /home as that directory, "a/../b/"
    // becomes "/home/b".
    return QDir::cleanPath(QDir(folder.isEmpty() ? QStringLiteral("./") : folder).absolutePath());
}

std::optional<ZrCacheFolder::Id> ZrCacheFolder::idOf(const QString& folder)
{
    ZrError error;
    const ZrUniqueFd fd = ZrGuardedPath::openFolder(absolutePath(folder), error);
    struct stat status {};
    if (!fd.isValid() || ::fstat(fd.get(), &status) != 0)
        return std::nullopt;
    return Id{status.st_dev, status.st_ino};
}

bool ZrCacheFolder::makePath(const QString& folder, ZrError& error)
{
    // For "/a/b" the slash found from index 1 is at 2, so the first round makes "/a"; the next
    // search gives -1 and the round makes the whole path.
    const QString path = absolutePath(folder);
    // Each folder from the top down, in the folder the walk to it ends in.
    for (qsizetype end = path.indexOf(QLatin1Char('/'), 1); ; end = path.indexOf(QLatin1Char('/'), end + 1)) {
        QByteArray name;
        const ZrUniqueFd parent = ZrGuardedPath::openParent(end < 0 ? path : path.left(end),
                                                            ZrGuardedPath::LastLink::Follow, name, error);
        if (!parent.isValid())
            return false;
        // EEXIST counts as made: the folder was there before, or another process made it in the
        // meantime.
        if (!name.isEmpty() && ::mkdirat(parent.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
            error = ZrError::fromErrno(errno);
            return false;
        }
        // Has to return here: a further round would search from index 0 and start over at the
        // leading slash.
        if (end < 0)
            return true;
    }
}

bool ZrCacheFolder::open(const QString& folder)
{
    close();
    // Set even when the opening fails, so that path() names the folder that was tried.
    m_path = absolutePath(folder);
    m_fd = ZrGuardedPath::openFolder(m_path, m_error);
    return m_fd.isValid();
}

ZrUniqueFd ZrCacheFolder::duplicate()
{
    // A duplicate shares its read position with m_fd, which is why namesIn() opens "." anew
    // instead. Plain dup() would leave the copy open across an exec.
    ZrUniqueFd fd(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd.isValid())
        _fail();
    return fd;
}

std::optional<ZrCacheFolder::Id> ZrCacheFolder::id() const
{
    struct stat status {};
    // Asks the held descriptor, not the path: the answer stays that of the folder opened, where
    // idOf() walks the path again.
    if (!m_fd.isValid() || ::fstat(m_fd.get(), &status) != 0)
        return std::nullopt;
    return Id{status.st_dev, status.st_ino};
}

bool ZrCacheFolder::namesIn(int folderFd, QList<QByteArray>& result, ZrError& error)
{
    result.clear();
    // A handle of its own: reading moves the position of the one it is opened from.
    ZrUniqueFd fd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // fdopendir() is skipped when openat() failed, so errno below is that of whichever call went
    // wrong. Until release() the descriptor is still closed by fd.
    DIR* const listing = fd.isValid() ? ::fdopendir(fd.get()) : nullptr;
    if (!listing) {
        error = ZrError::fromErrno(errno);
        return false;
    }
    // The listing owns the descriptor from here on.
    fd.release();
    for (;;) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared before each call, as the append may have changed it.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const char* const name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            result.append(QByteArray(name));
    }
    // A listing cut short would pass for a folder without those files.
    const int listingErrno = errno;
    ::closedir(listing);
    if (listingErrno != 0)
        error = ZrError::fromErrno(listingErrno);
    return listingErrno == 0;
}

bool ZrCacheFolder::names(QStringList& result)
{
    result.clear();
    QList<QByteArray> found;
    // On failure the names found until then are still decoded and sorted into the result; only the
    // return value tells that some may lack.
    const bool whole = namesIn(m_fd.get(), found, m_error);
    for (const QByteArray& name : std::as_const(found))
        result.append(QFile::decodeName(name));
    result.sort();
    return whole;
}

ZrCacheFolder::Kind ZrCacheFolder::kindOf(const QString& name) const
{
    struct stat status {};
    // Without AT_SYMLINK_NOFOLLOW the status would be that of a link's target, and Kind::Link
    // could not be told.
    if (::fstatat(m_fd.get(), QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::Missing;
    if (S_ISLNK(status.st_mode))
        return Kind::Link;
    return S_ISREG(status.st_mode) ? Kind::File : Kind::Other;
}

ZrUniqueFd ZrCacheFolder::openFile(const QString& name, int flags)
{
    // O_NONBLOCK: a pipe put at the name opens at once, and is refused.
    ZrUniqueFd fd(::openat(m_fd.get(), QFile::encodeName(name).constData(),
                           flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.isValid()) {
        const int code = errno;
        m_error = ZrError::fromErrno(code);
        // These codes tell that no regular file stands at the name: ELOOP comes from O_NOFOLLOW on
        // a link, ENXIO from opening a pipe without a reader for writing. Others, such as EMFILE
        // or EACCES, become a stall. linkAside() compares the system code after _copy(), so it
        // relies on asStall() keeping it.
        if (code != ENOENT && code != ELOOP && code != EISDIR && code != ENXIO && code != ENOTDIR)
            m_error = m_error.asStall();
        return fd;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        m_error = ZrError::fromErrno(errno).asStall();
        return ZrUniqueFd();
    }
    // Checked on the descriptor rather than by name beforehand, so the entry cannot be exchanged
    // between check and use. A directory opened for reading gets this far and is refused here.
    if (!S_ISREG(status.st_mode)) {
        m_error = ZrError(QStringLiteral("It is not a regular file."));
        return ZrUniqueFd();
    }
    // Reads and writes of a regular file wait as they always do.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ZrCacheFolder::remove(const QString& name)
{
    // _fail() returns false, so "|| _fail()" records errno and makes the whole expression false.
    return ::unlinkat(m_fd.get(), QFile::encodeName(name).constData(), 0) == 0 || _fail();
}

bool ZrCacheFolder::renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(m_fd.get(), source.constData(), m_fd.get(), target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two lead to the fallback. EEXIST must go back to the caller, as setAside() goes
    // on to its next name on it.
    if (errno != EINVAL && errno != ENOSYS)
        return _fail();
    // A file system without it: a new link is never made over an entry either.
    if (::linkat(m_fd.get(), source.constData(), m_fd.get(), target.constData(), 0) != 0)
        return _fail();
    // Linked first and unlinked after, so that the file is under at least one name at every
    // moment.
    return ::unlinkat(m_fd.get(), source.constData(), 0) == 0 || _fail();
}

QString ZrCacheFolder::setAside(const QString& name)
{
    for (int counter = 0; counter < maxAsideNames; ++counter) {
        QString target = _asideName(name, counter);
        if (renameNoReplace(name, target))
            return target;
        // Only a taken name is worth another round; other errors would meet the next name too.
        if (m_error.systemCode() != EEXIST)
            return QString();
    }
    m_error = ZrError(QStringLiteral("No free name is left beside it."));
    return QString();
}

QString ZrCacheFolder::linkAside(const QString& name)
{
    const QByteArray source = QFile::encodeName(name);
    struct stat original {};
    // The device and inode taken here identify the file in the loop below, where a taken name may
    // turn out to be a link to it.
    if (::fstatat(m_fd.get(), source.constData(), &original, AT_SYMLINK_NOFOLLOW) != 0) {
        _fail();
        return QString();
    }
    for (int counter = 0; counter < maxAsideNames; ++counter) {
        QString target = _asideName(name, counter);
        const QByteArray entry = QFile::encodeName(target);
        if (::linkat(m_fd.get(), source.constData(), m_fd.get(), entry.constData(), 0) == 0)
            return target;
        if (errno == EEXIST) {
            // A process killed before the file left its name linked it already.
            struct stat there {};
            if (::fstatat(m_fd.get(), entry.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
                && there.st_dev == original.st_dev && there.st_ino == original.st_ino) {
                return target;
            }
            continue;
        }
        // EPERM and EOPNOTSUPP come from file systems without hard links, EMLINK from a file that
        // has as many as it may; a copy serves for all three.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
            _fail();
            return QString();
        }
        if (_copy(name, target))
            return target;
        // The entry may have appeared after linkat() looked: O_EXCL in _copy() then reports
        // EEXIST, and the next number is tried.
        if (m_error.systemCode() != EEXIST)
            return QString();
    }
    m_error = ZrError(QStringLiteral("No free name is left beside it."));
    return QString();
}

QString ZrCacheFolder::_asideName(const QString& name, int counter) const
{
    // Both values go into one arg() call, so a "%2" within the name itself is not replaced.
    return counter == 0 ? name + QStringLiteral(".corrupt") : QStringLiteral("%1.corrupt%2").arg(name, QString::number(counter));
}

// On disk before it is relied on: the file it copies is about to go.
bool ZrCacheFolder::_copy(const QString& from, const QString& to)
{
    const ZrUniqueFd source = openFile(from, O_RDONLY);
    if (!source.isValid())
        return false;
    // O_EXCL keeps the copy from writing into an entry that is there already.
    const ZrUniqueFd target = openFile(to, O_WRONLY | O_CREAT | O_EXCL);
    if (!target.isValid())
        return false;
    char buffer[64 * 1024];
    bool copied = true;
    while (copied) {
        const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break;
        copied = got > 0 || _fail();
        // write() may take less than it is given: of 65536 bytes read and 40000 written, the next
        // round writes the 25536 from buffer + 40000.
        for (ssize_t done = 0; copied && done < got;) {
            const ssize_t written = ::write(target.get(), buffer + done, size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            copied = written > 0 || _fail();
            done += written;
        }
    }
    copied = copied && (::fsync(target.get()) == 0 || _fail());
    // A partial copy must not stay under the aside name, where it would pass for the whole file.
    // m_error already holds the reason, so the errno of this call does not matter.
    if (!copied)
        ::unlinkat(m_fd.get(), QFile::encodeName(to).constData(), 0);
    return copied;
}

bool ZrCacheFolder::_fail()
{
    // To be called right after the failing call, before anything else can change errno.
    m_error = ZrError::fromErrno(errno);
    return false;
}

} // namespace Zr
