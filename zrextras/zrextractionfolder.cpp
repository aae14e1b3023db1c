#include "zrextractionfolder.h"

#include "zrcachefolder.h"
#include "zrfolderremover.h"
#include "zrguardedpath.h"
#include "zrsavefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>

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

// The reason the last system call failed, in a sentence about a path: "%1"
// stands for the path, "%2" for the system's words. Both go in at once, so
// that a '%' in the path stays as it is.
ZrError extractionFolderSystemError(const char* sentence, const QString& path)
{
    const ZrError reason = ZrError::fromErrno(errno);
    return ZrError(extractionFolderText(sentence).arg(path, reason.message()), reason.kind());
}

ZrUniqueFd openSubfolder(int parentFd, const char* name)
{
    return ZrUniqueFd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
    if (!parent.isValid() || !isSameFolder(parent.get(), name.constData(), folderFd))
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
    m_filesFolder.fd.reset();
    m_rootFd.reset();
    if (m_storeFolder.fd.isValid() && ::getpid() == m_maker)
        removeStoreFolder(m_storeFolder.fd.get(), m_name, m_lock);
    m_lock.release();
    m_storeFolder.fd.reset();
}

bool ZrExtractionFolder::create(const QString& parent, ZrError& error)
{
    const QString root = QDir(parent).absolutePath();
    m_maker = ::getpid();
    ZrError pathError;
    if (!ZrCacheFolder::makePath(root, pathError)) {
        error = ZrError(extractionFolderText("Couldn't create path: '%1'! Error: %2").arg(root, pathError.message()),
                        pathError.kind());
        return false;
    }
    ZrError walkError;
    m_rootFd = ZrGuardedPath::openFolder(root, walkError);
    if (!m_rootFd.isValid()) {
        error = ZrError(extractionFolderText("Couldn't create a folder in: '%1'! Error: %2")
                            .arg(root, walkError.message()),
                        walkError.kind());
        return false;
    }
    _removeDeadLeftovers(m_rootFd.get(), root);
    for (int attempt = 0; !m_storeFolder.fd.isValid() && attempt < extractionFolderAttempts;
         ++attempt) {
        const QByteArray name = randomFolderName();
        if (::mkdirat(m_rootFd.get(), name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            error = extractionFolderSystemError("Couldn't create a folder in: '%1'! Error: %2",
                                                root);
            return false;
        }
        m_storeFolder.fd = openSubfolder(m_rootFd.get(), name.constData());
        // Made while no descriptor was free to open it: nobody would ever
        // remove it.
        if (!m_storeFolder.fd.isValid()) {
            error = extractionFolderSystemError("Couldn't create a folder in: '%1'! Error: %2",
                                                root);
            ::unlinkat(m_rootFd.get(), name.constData(), AT_REMOVEDIR);
            return false;
        }
        m_name = name;
    }
    if (!m_storeFolder.fd.isValid()) {
        error = extractionFolderSystemError("Couldn't create a folder in: '%1'! Error: %2", root);
        return false;
    }
    if (!_lockAndMark(root, error))
        return false;
    if (::mkdirat(m_storeFolder.fd.get(), extractionFilesFolder, 0700) != 0
        || !(m_filesFolder.fd = openSubfolder(m_storeFolder.fd.get(), extractionFilesFolder))
                .isValid()) {
        error = extractionFolderSystemError("Couldn't create path: '%1'! Error: %2",
                                            root + QLatin1Char('/') + QFile::decodeName(m_name));
        return false;
    }
    struct stat store;
    struct stat files;
    if (::fstat(m_storeFolder.fd.get(), &store) != 0
        || ::fstat(m_filesFolder.fd.get(), &files) != 0) {
        error = extractionFolderSystemError("Couldn't create path: '%1'! Error: %2", root);
        return false;
    }
    QMutexLocker locker(&m_locker);
    m_storeFolder.device = store.st_dev;
    m_storeFolder.inode = store.st_ino;
    m_filesFolder.device = files.st_dev;
    m_filesFolder.inode = files.st_ino;
    m_path = root + QLatin1Char('/') + QFile::decodeName(m_name) + QLatin1Char('/')
             + QLatin1String(extractionFilesFolder);
    return true;
}

const QString& ZrExtractionFolder::path() const
{
    return m_path;
}

bool ZrExtractionFolder::write(const QString& relativePath, const QByteArray& bytes,
                               ZrError& error)
{
    if (m_path.isEmpty()) {
        error = ZrError(extractionFolderText("The extraction folder was not created!"));
        return false;
    }
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    QMutexLocker locker(&m_locker);
    if (m_ended) {
        error = ZrError(extractionFolderText("Folder: '%1' was removed!").arg(m_path));
        return false;
    }
    const ZrUniqueFd folder =
        _openFolder(slash < 0 ? QString() : relativePath.left(slash), true, error);
    if (!folder.isValid() || !_isStillNamed(error))
        return false;
    locker.unlock();
    // Nobody else's file can stand at the name inside this folder, so
    // whatever stands there is replaced, never written through.
    ZrSaveFile file(folder.get(), relativePath.mid(slash + 1), ZrSaveFile::Existing::AnyEntry,
                    ZrSaveFile::Sync::Skip);
    if (!file.open()) {
        error = ZrError(extractionFolderText("Couldn't open file: '%1' for write! Error: %2")
                            .arg(m_path + QLatin1Char('/') + relativePath, file.error().message()),
                        file.error().kind());
        return false;
    }
    if (!file.write(bytes) || !file.commit()) {
        error = ZrError(extractionFolderText("Couldn't write file: '%1'! Error: %2")
                            .arg(m_path + QLatin1Char('/') + relativePath, file.error().message()),
                        file.error().kind());
        return false;
    }
    return true;
}

// A copy of a folder removed went with it.
bool ZrExtractionFolder::remove(const QString& relativePath, ZrError& error)
{
    if (m_path.isEmpty())
        return true;
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    QMutexLocker locker(&m_locker);
    if (m_ended)
        return true;
    const ZrUniqueFd folder =
        _openFolder(slash < 0 ? QString() : relativePath.left(slash), false, error);
    locker.unlock();
    if (!folder.isValid())
        return false;
    const QByteArray name = QFile::encodeName(relativePath.mid(slash + 1));
    if (::unlinkat(folder.get(), name.constData(), 0) != 0 && errno != ENOENT) {
        error = extractionFolderSystemError("Couldn't remove file: '%1'! Error: %2",
                                            m_path + QLatin1Char('/') + relativePath);
        return false;
    }
    return true;
}

bool ZrExtractionFolder::holds(const QString& relativePath) const
{
    if (m_path.isEmpty())
        return false;
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    QMutexLocker locker(&m_locker);
    ZrError error;
    if (m_ended || !_isStillNamed(error))
        return false;
    const ZrUniqueFd folder =
        _openFolder(slash < 0 ? QString() : relativePath.left(slash), false, error);
    locker.unlock();
    struct stat found;
    return folder.isValid()
           && ::fstatat(folder.get(), QFile::encodeName(relativePath.mid(slash + 1)).constData(),
                        &found, AT_SYMLINK_NOFOLLOW)
                  == 0
           && S_ISREG(found.st_mode);
}

QString ZrExtractionFolder::nameFilter()
{
    return extractionFolderPrefix
           + QString(extractionFolderSuffixLength, QLatin1Char('?'));
}

bool ZrExtractionFolder::_isStillNamed(ZrError& error) const
{
    const auto names = [](int parentFd, const char* name, const HeldFolder& folder) {
        struct stat now;
        return ::fstatat(parentFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0
               && now.st_dev == folder.device && now.st_ino == folder.inode;
    };
    if (names(m_rootFd.get(), m_name.constData(), m_storeFolder)
        && names(m_storeFolder.fd.get(), extractionFilesFolder, m_filesFolder))
        return true;
    error = ZrError(extractionFolderText("Folder: '%1' was not made by the store!").arg(m_path));
    return false;
}

// A level made here is looked up before it is made, so one made while no
// descriptor was free to open it is opened the next time, not made again.
// One made by anyone else, a link included, stands in the way of mkdirat, or
// of the check of what was opened, and is refused.
ZrUniqueFd ZrExtractionFolder::_openFolder(const QString& relativeFolder, bool make,
                                           ZrError& error) const
{
    // The files folder's own handle stays held; each level below is opened
    // and the one above it closed.
    ZrUniqueFd parent(::fcntl(m_filesFolder.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!parent.isValid()) {
        error = extractionFolderSystemError("Couldn't open path: '%1'! Error: %2", m_path);
        return parent;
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
                error = ZrError(
                    extractionFolderText("Folder: '%1' was not made by the store!").arg(path));
                return ZrUniqueFd();
            }
            if (::mkdirat(parent.get(), name.constData(), 0700) != 0) {
                error = extractionFolderSystemError("Couldn't create path: '%1'! Error: %2", path);
                return ZrUniqueFd();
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
        const bool replaced = !parent.isValid() && (errno == ENOTDIR || errno == ENOENT);
        if (!replaced && (!parent.isValid() || ::fstat(parent.get(), &opened) != 0)) {
            error = extractionFolderSystemError("Couldn't open path: '%1'! Error: %2", path);
            return ZrUniqueFd();
        }
        if (!replaced && !made->known)
            *made = {opened.st_dev, opened.st_ino, true};
        if (replaced || opened.st_dev != made->device || opened.st_ino != made->inode) {
            error = ZrError(
                extractionFolderText("Folder: '%1' was not made by the store!").arg(path));
            return ZrUniqueFd();
        }
    }
    return parent;
}

// The lock file stays in the folder until the folder is removed whole.
bool ZrExtractionFolder::_lockAndMark(const QString& root, ZrError& error)
{
    const QString folder = root + QLatin1Char('/') + QFile::decodeName(m_name);
    const QString lockPath = folder + QLatin1Char('/') + QLatin1String(extractionFolderLock);
    if (m_lock.lock(m_storeFolder.fd.get(), QLatin1String(extractionFolderLock), lockPath)
        != ZrFolderLock::Result::Locked) {
        error = ZrError(extractionFolderText("Couldn't lock folder: '%1'! Error: %2")
                            .arg(folder, m_lock.error().message()));
        return false;
    }
    const ZrUniqueFd marker(::openat(m_storeFolder.fd.get(), extractionFolderMarker,
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!marker.isValid()) {
        const ZrError reason = ZrError::fromErrno(errno);
        error = ZrError(extractionFolderText("Couldn't create file: '%1/%2'! Error: %3")
                            .arg(folder, QLatin1String(extractionFolderMarker), reason.message()),
                        reason.kind());
        return false;
    }
    return true;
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
        const ZrUniqueFd folder = openSubfolder(rootFd, name.constData());
        if (!folder.isValid())
            continue;
        const int folderFd = folder.get();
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
    }
}

} // namespace Zr
