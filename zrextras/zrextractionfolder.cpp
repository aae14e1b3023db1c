#include "zrextractionfolder.h"

#include "zrcachefolder.h"
#include "zrfolderremover.h"
#include "zrguardedpath.h"
#include "zrsavefile.h"
#include "zruniquefd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {

const QString extractionFolderPrefix = QStringLiteral(".zrstore-");
constexpr int extractionFolderSuffixLength = 6;
// Made only once the folder is locked: a folder without it may be one whose
// maker has not locked it yet, and is left alone.
const char extractionFolderMarker[] = ".zrstore";
const char extractionFolderLock[] = ".zrstore.lock";
const char extractionFilesFolder[] = "files";
constexpr int extractionFolderAttempts = 100;

QString extractionFolderText(const char* text)
{
    return QCoreApplication::translate("ZrExtractionFolder", text);
}

QString extractionFolderSystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

int openSubfolder(int parentFd, const char* name)
{
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool isSameFolder(int parentFd, const char* name, int folderFd)
{
    struct stat named;
    struct stat held;
    return ::fstatat(parentFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0
           && ::fstat(folderFd, &held) == 0 && named.st_dev == held.st_dev
           && named.st_ino == held.st_ino;
}

bool hasMarker(int folderFd)
{
    struct stat marker;
    return ::fstatat(folderFd, extractionFolderMarker, &marker, AT_SYMLINK_NOFOLLOW) == 0
           && S_ISREG(marker.st_mode);
}

// The lock file goes before the marker, and is made before it: a marked
// folder holding nothing else was left by a removal cut short between the
// two, or is a step from its end; nothing is lost by finishing it. A store's
// own folder may lack the marker, when it could not be made.
bool holdsNothingButMarker(int folderFd)
{
    QList<QByteArray> names;
    ZrError error;
    return ZrCacheFolder::namesIn(folderFd, names, error)
           && (names.isEmpty() || names == QList<QByteArray>{QByteArray(extractionFolderMarker)});
}

bool isExtractionFolderName(const char* name)
{
    const QString text = QFile::decodeName(name);
    return text.size() == extractionFolderPrefix.size() + extractionFolderSuffixLength
           && text.startsWith(extractionFolderPrefix);
}

// A store's folder goes once nothing else is left in it: first everything
// but its lock file and its mark, which go last, so that a removal cut short
// (no descriptor free for a level, a folder that keeps being refilled)
// leaves a folder that the next one made beside it knows and removes. Its
// parent is reached through it once the removal's own descriptors are free
// again. The lock is let go of before its file goes: a file system that
// keeps a file removed while open under another name (FUSE without
// hard_remove) would keep the folder with it; whoever takes the lock
// meanwhile finds nothing but those two to remove. The mark goes only from
// a folder that holds nothing else, so that one still holding such a file
// stays known to the next sweep.
void removeStoreFolder(int folderFd, const QByteArray& name, ZrFolderLock& lock)
{
    if (!ZrFolderRemover::empty(folderFd, {extractionFolderLock, extractionFolderMarker}))
        return;
    lock.release();
    ::unlinkat(folderFd, extractionFolderLock, 0);
    if (!holdsNothingButMarker(folderFd))
        return;
    const ZrUniqueFd parent(::openat(folderFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0 || !isSameFolder(parent.get(), name.constData(), folderFd))
        return;
    ::unlinkat(folderFd, extractionFolderMarker, 0);
    ::unlinkat(parent.get(), name.constData(), AT_REMOVEDIR);
}

QByteArray randomFolderName()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = extractionFolderPrefix.toLatin1();
    for (int i = 0; i < extractionFolderSuffixLength; ++i)
        name += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)];
    return name;
}

} // namespace

ZrExtractionFolder::~ZrExtractionFolder()
{
    end();
}

// Emptied while still locked, so that no later store takes it for a leftover
// half-way: once the lock goes, only its file and the mark are left. The
// removal needs no descriptor but those the folder held: the
// handles of the files folder and of the extraction folder are given up
// first.
void ZrExtractionFolder::end()
{
    QMutexLocker locker(&m_locker);
    if (m_ended)
        return;
    m_ended = true;
    for (int* fd : {&m_filesFolder.fd, &m_rootFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (m_storeFolder.fd >= 0 && ::getpid() == m_maker)
        removeStoreFolder(m_storeFolder.fd, m_name, m_lock);
    m_lock.release();
    if (m_storeFolder.fd >= 0)
        ::close(m_storeFolder.fd);
    m_storeFolder.fd = -1;
}

QString ZrExtractionFolder::create(const QString& parent)
{
    const QString root = QDir(parent).absolutePath();
    m_maker = ::getpid();
    QString error;
    ZrError pathError;
    if (!ZrCacheFolder::makePath(root, pathError))
        return extractionFolderText("Couldn't create path: '%1'! Error: %2").arg(root, pathError.message());
    ZrError walkError;
    m_rootFd = ZrGuardedPath::openFolder(root, walkError).release();
    if (m_rootFd < 0)
        return extractionFolderText("Couldn't create a folder in: '%1'! Error: %2")
            .arg(root, walkError.message());
    _removeDeadLeftovers(m_rootFd, root);
    for (int attempt = 0; m_storeFolder.fd < 0 && attempt < extractionFolderAttempts;
         ++attempt) {
        const QByteArray name = randomFolderName();
        if (::mkdirat(m_rootFd, name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return extractionFolderText("Couldn't create a folder in: '%1'! Error: %2")
                .arg(root, extractionFolderSystemError());
        }
        m_storeFolder.fd = openSubfolder(m_rootFd, name.constData());
        // Made while no descriptor was free to open it: nobody would ever
        // remove it.
        if (m_storeFolder.fd < 0) {
            const int error = errno;
            ::unlinkat(m_rootFd, name.constData(), AT_REMOVEDIR);
            errno = error;
            break;
        }
        m_name = name;
    }
    if (m_storeFolder.fd < 0)
        return extractionFolderText("Couldn't create a folder in: '%1'! Error: %2")
            .arg(root, extractionFolderSystemError());
    error = _lockAndMark(root);
    if (!error.isEmpty())
        return error;
    if (::mkdirat(m_storeFolder.fd, extractionFilesFolder, 0700) != 0
        || (m_filesFolder.fd =
                openSubfolder(m_storeFolder.fd, extractionFilesFolder))
               < 0)
        return extractionFolderText("Couldn't create path: '%1'! Error: %2")
            .arg(root + QLatin1Char('/') + QFile::decodeName(m_name),
                 extractionFolderSystemError());
    struct stat store;
    struct stat files;
    if (::fstat(m_storeFolder.fd, &store) != 0 || ::fstat(m_filesFolder.fd, &files) != 0)
        return extractionFolderText("Couldn't create path: '%1'! Error: %2")
            .arg(root, extractionFolderSystemError());
    QMutexLocker locker(&m_locker);
    m_storeFolder.device = store.st_dev;
    m_storeFolder.inode = store.st_ino;
    m_filesFolder.device = files.st_dev;
    m_filesFolder.inode = files.st_ino;
    m_path = root + QLatin1Char('/') + QFile::decodeName(m_name) + QLatin1Char('/')
             + QLatin1String(extractionFilesFolder);
    return QString();
}

const QString& ZrExtractionFolder::path() const
{
    return m_path;
}

QString ZrExtractionFolder::write(const QString& relativePath, const QByteArray& bytes)
{
    if (m_path.isEmpty())
        return extractionFolderText("The extraction folder was not created!");
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    QString error;
    const ZrUniqueFd folder([&] {
        QMutexLocker locker(&m_locker);
        if (m_ended) {
            error = extractionFolderText("Folder: '%1' was removed!").arg(m_path);
            return -1;
        }
        const int fd = _openFolder(slash < 0 ? QString() : relativePath.left(slash), true, error);
        if (fd >= 0 && !_isStillNamed(error)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }());
    if (folder.get() < 0)
        return error;
    // Nobody else's file can stand at the name inside this folder, so
    // whatever stands there is replaced, never written through.
    ZrSaveFile file(folder.get(), relativePath.mid(slash + 1), ZrSaveFile::Existing::AnyEntry,
                    ZrSaveFile::Sync::Skip);
    if (!file.open())
        return extractionFolderText("Couldn't open file: '%1' for write! Error: %2")
            .arg(m_path + QLatin1Char('/') + relativePath, file.errorString());
    if (!file.write(bytes) || !file.commit())
        return extractionFolderText("Couldn't write file: '%1'! Error: %2")
            .arg(m_path + QLatin1Char('/') + relativePath, file.errorString());
    return QString();
}

QString ZrExtractionFolder::remove(const QString& relativePath)
{
    if (m_path.isEmpty())
        return QString();
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    QString error;
    const ZrUniqueFd folder([&] {
        QMutexLocker locker(&m_locker);
        // A copy of a folder removed went with it.
        return m_ended ? -1
                       : _openFolder(slash < 0 ? QString() : relativePath.left(slash), false,
                                     error);
    }());
    if (folder.get() < 0)
        return error;
    const QByteArray name = QFile::encodeName(relativePath.mid(slash + 1));
    if (::unlinkat(folder.get(), name.constData(), 0) != 0 && errno != ENOENT)
        return extractionFolderText("Couldn't remove file: '%1'! Error: %2")
            .arg(m_path + QLatin1Char('/') + relativePath, extractionFolderSystemError());
    return QString();
}

bool ZrExtractionFolder::holds(const QString& relativePath) const
{
    if (m_path.isEmpty())
        return false;
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const ZrUniqueFd folder([&] {
        QMutexLocker locker(&m_locker);
        QString error;
        return !m_ended && _isStillNamed(error)
                   ? _openFolder(slash < 0 ? QString() : relativePath.left(slash), false, error)
                   : -1;
    }());
    struct stat found;
    return folder.get() >= 0
           && ::fstatat(folder.get(), QFile::encodeName(relativePath.mid(slash + 1)).constData(), &found,
                        AT_SYMLINK_NOFOLLOW)
                      == 0
           && S_ISREG(found.st_mode);
}

QString ZrExtractionFolder::nameFilter()
{
    return extractionFolderPrefix
           + QString(extractionFolderSuffixLength, QLatin1Char('?'));
}

bool ZrExtractionFolder::_isStillNamed(QString& error) const
{
    const auto names = [](int parentFd, const char* name, const HeldFolder& folder) {
        struct stat now;
        return ::fstatat(parentFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0
               && now.st_dev == folder.device && now.st_ino == folder.inode;
    };
    if (names(m_rootFd, m_name.constData(), m_storeFolder)
        && names(m_storeFolder.fd, extractionFilesFolder, m_filesFolder))
        return true;
    error = extractionFolderText("Folder: '%1' was not made by the store!").arg(m_path);
    return false;
}

// A level made here is looked up before it is made, so one made while no
// descriptor was free to open it is opened the next time, not made again.
// One made by anyone else, a link included, stands in the way of mkdirat, or
// of the check of what was opened, and is refused.
int ZrExtractionFolder::_openFolder(const QString& relativeFolder, bool make, QString& error) const
{
    // The files folder's own handle stays held; each level below is opened
    // and the one above it closed.
    ZrUniqueFd parent(::fcntl(m_filesFolder.fd, F_DUPFD_CLOEXEC, 0));
    if (parent.get() < 0) {
        error = extractionFolderText("Couldn't open path: '%1'! Error: %2")
                    .arg(m_path, extractionFolderSystemError());
        return -1;
    }
    for (qsizetype start = 0; start < relativeFolder.size();) {
        qsizetype end = relativeFolder.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = relativeFolder.size();
        const QString level = relativeFolder.left(end);
        const QByteArray name = QFile::encodeName(relativeFolder.mid(start, end - start));
        start = end + 1;
        if (name.isEmpty())
            continue;
        const QString path = m_path + QLatin1Char('/') + level;
        auto made = m_folders.find(level);
        if (made == m_folders.end()) {
            if (!make) {
                error = extractionFolderText("Folder: '%1' was not made by the store!")
                            .arg(path);
                return -1;
            }
            if (::mkdirat(parent.get(), name.constData(), 0700) != 0) {
                error = extractionFolderText("Couldn't create path: '%1'! Error: %2")
                            .arg(path, extractionFolderSystemError());
                return -1;
            }
            struct stat status{};
            const bool known =
                ::fstatat(parent.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(status.st_mode);
            made = m_folders.insert(level, {status.st_dev, status.st_ino, known});
        }
        parent.reset(
            ::openat(parent.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        const bool replaced = parent.get() < 0 && (errno == ENOTDIR || errno == ENOENT);
        if (!replaced && (parent.get() < 0 || ::fstat(parent.get(), &opened) != 0)) {
            error = extractionFolderText("Couldn't open path: '%1'! Error: %2")
                        .arg(path, extractionFolderSystemError());
            return -1;
        }
        if (!replaced && !made->known)
            *made = {opened.st_dev, opened.st_ino, true};
        if (replaced || opened.st_dev != made->device || opened.st_ino != made->inode) {
            error = extractionFolderText("Folder: '%1' was not made by the store!")
                        .arg(path);
            return -1;
        }
    }
    return parent.release();
}

// The lock file stays in the folder until the folder is removed whole.
QString ZrExtractionFolder::_lockAndMark(const QString& root)
{
    const QString folder = root + QLatin1Char('/') + QFile::decodeName(m_name);
    const QString lockPath = folder + QLatin1Char('/') + QLatin1String(extractionFolderLock);
    if (m_lock.lock(m_storeFolder.fd, QLatin1String(extractionFolderLock), lockPath)
        != ZrFolderLock::Result::Locked)
        return extractionFolderText("Couldn't lock folder: '%1'! Error: %2")
            .arg(folder, m_lock.error().message());
    const int marker = ::openat(m_storeFolder.fd, extractionFolderMarker,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0)
        return extractionFolderText("Couldn't create file: '%1/%2'! Error: %3")
            .arg(folder, QLatin1String(extractionFolderMarker),
                 extractionFolderSystemError());
    ::close(marker);
    return QString();
}

// A folder is removed only when it holds the marker and its lock could be
// taken, or the marker alone: its store is gone. Links are removed, never
// followed. A missing lock file is not made: its folder is being removed by
// its own store.
void ZrExtractionFolder::_removeDeadLeftovers(int rootFd, const QString& root)
{
    // What a listing cut short leaves out waits for the next sweep.
    QList<QByteArray> names;
    ZrError error;
    ZrCacheFolder::namesIn(rootFd, names, error);
    for (const QByteArray& name : names) {
        if (!isExtractionFolderName(name.constData()))
            continue;
        const int folderFd = openSubfolder(rootFd, name.constData());
        if (folderFd < 0)
            continue;
        ZrFolderLock lock;
        const QString lockPath = root + QLatin1Char('/') + QFile::decodeName(name)
                                 + QLatin1Char('/') + QLatin1String(extractionFolderLock);
        if (hasMarker(folderFd)
            && (holdsNothingButMarker(folderFd)
                || lock.lock(folderFd, QLatin1String(extractionFolderLock), lockPath,
                             ZrFolderLock::Missing::Refuse)
                       == ZrFolderLock::Result::Locked)
            && isSameFolder(rootFd, name.constData(), folderFd)
            && hasMarker(folderFd))
            removeStoreFolder(folderFd, name, lock);
        ::close(folderFd);
    }
}

} // namespace Zr
