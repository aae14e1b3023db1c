#include "zrfolderlock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace Zr {

namespace {

// A lock file replaced between the look and the lock is looked at again:
// the next try opens the one now at the name.
constexpr int maxAttempts = 16;

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    return QStringLiteral("not a regular file");
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The user that files are made as, also while a thread acts as another.
uid_t fileUser()
{
    return uid_t(::setfsuid(-1));
}

// Its name where the system knows one, else its number.
QString userName(uid_t user)
{
    passwd entry {};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("'%1'").arg(QString::fromLocal8Bit(found->pw_name));
    return QString::number(user);
}

// Why a lock file found in a folder is not taken: a lock written through
// another link or owned by someone else would write to their file.
ZrError refusalOf(const struct stat& status, const QString& path)
{
    if (!S_ISREG(status.st_mode))
        return ZrError(QStringLiteral("'%1' is %2.").arg(path, kindOf(status.st_mode)));
    if (status.st_nlink > 1)
        return ZrError(QStringLiteral("'%1' has more than one link.").arg(path));
    if (status.st_uid != fileUser()) {
        return ZrError(QStringLiteral("'%1' is owned by user %2, not by user %3.")
                               .arg(path, userName(status.st_uid), userName(fileUser())));
    }
    return ZrError();
}

// The process that holds a lock on the file, from the kernel's list of
// locks, and its user; false when the list does not name one.
bool lockHolder(const struct stat& file, qint64& process, uid_t& user)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"; a
    // waiter's line has "->" after the number.
    const QByteArray wanted = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') + ':'
            + QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') + ':'
            + QByteArray::number(quint64(file.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(5) != wanted)
            continue;
        process = fields.at(4).toLongLong();
        struct stat status {};
        const QByteArray processFolder = "/proc/" + fields.at(4);
        if (::stat(processFolder.constData(), &status) != 0)
            return false;
        user = status.st_uid;
        return true;
    }
    return false;
}

qint64 readHolder(int fd)
{
    char text[32] = {};
    const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
    if (size <= 0)
        return 0;
    return QByteArray(text, int(size)).split('\n').value(0).trimmed().toLongLong();
}

// Only for the message of a queue refused: the lock holds without it, so
// a full disk costs nothing but the number.
void writeHolder(int fd)
{
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    }
}

} // namespace

ZrFolderLock::Result ZrFolderLock::lock(int folder, const QString& name, const QString& path, Missing missing)
{
    release();
    m_holder = 0;
    m_otherUser.clear();
    m_error = ZrError();
    const QByteArray entry = QFile::encodeName(name);
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        struct stat named {};
        ZrUniqueFd fd = _open(folder, entry, path, missing, named);
        if (m_error.isError())
            return Result::Failed;
        struct stat opened {};
        if (!fd.isValid() || ::fstat(fd.get(), &opened) != 0 || !sameFile(named, opened))
            continue;
        // What the name held when looked at may have changed since.
        if (const ZrError refusal = refusalOf(opened, path); refusal.isError())
            return _fail(refusal);
        // As earlier versions made it, anyone could read it, and so hold it.
        // A file system without modes keeps it as it is.
        if ((opened.st_mode & 07777) != 0600)
            ::fchmod(fd.get(), 0600);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return _fail(ZrError::fromErrno(errno));
            _findHolder(fd.get(), opened);
            return Result::Held;
        }
        if (::fstatat(folder, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(named, opened)) {
            writeHolder(fd.get());
            m_fd = std::move(fd);
            return Result::Locked;
        }
    }
    return _fail(ZrError(QStringLiteral("'%1' keeps being replaced.").arg(path)));
}

// The file at the name, with named set to what stood there when looked at;
// none with no error when it changed meanwhile, to be looked at again.
ZrUniqueFd ZrFolderLock::_open(int folder, const QByteArray& entry, const QString& path, Missing missing,
                               struct stat& named)
{
    // Looked at before it is opened: a device or a pipe is never opened.
    if (::fstatat(folder, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const ZrError refusal = refusalOf(named, path); refusal.isError()) {
            m_error = refusal;
            return ZrUniqueFd();
        }
        ZrUniqueFd fd(::openat(folder, entry.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // Replaced meanwhile, by a link too: looked at again.
        if (!fd.isValid() && errno != ENOENT && errno != ELOOP)
            m_error = ZrError::fromErrno(errno);
        return fd;
    }
    if (errno != ENOENT) {
        m_error = ZrError::fromErrno(errno);
        return ZrUniqueFd();
    }
    if (missing == Missing::Refuse) {
        m_error = ZrError(QStringLiteral("'%1' is missing.").arg(path));
        return ZrUniqueFd();
    }
    // Only its owner may open it: flock() needs no more than reading.
    ZrUniqueFd fd(::openat(folder, entry.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           0600));
    if (!fd.isValid() && errno != EEXIST)
        m_error = ZrError::fromErrno(errno);
    else if (fd.isValid() && ::fstat(fd.get(), &named) != 0)
        m_error = ZrError::fromErrno(errno);
    return fd;
}

// The kernel's list names the process that holds the lock; the file names
// the last one that took it, which need not be the same.
void ZrFolderLock::_findHolder(int fd, const struct stat& file)
{
    uid_t user = 0;
    if (lockHolder(file, m_holder, user)) {
        if (user != fileUser())
            m_otherUser = userName(user);
        return;
    }
    m_holder = readHolder(fd);
}

void ZrFolderLock::release()
{
    m_fd.reset();
}

ZrFolderLock::Result ZrFolderLock::_fail(const ZrError& error)
{
    m_error = error;
    return Result::Failed;
}

} // namespace Zr
