#include "zrextractionfolder.h"

#include "zrfolderremover.h"
#include "zrsavefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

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

bool isExtractionFolderName(const char* name)
{
    const QString text = QFile::decodeName(name);
    return text.size() == extractionFolderPrefix.size() + extractionFolderSuffixLength
           && text.startsWith(extractionFolderPrefix);
}

QByteArray randomFolderName()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = extractionFolderPrefix.toLatin1();
    for (int i = 0; i < extractionFolderSuffixLength; ++i)
        name += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)];
    return name;
}

} // namespace ZR_FILE_ID
} // namespace

// Removed while still locked, so that no later store takes it for a leftover
// half-way.
ZrExtractionFolder::~ZrExtractionFolder()
{
    _removeWhole();
    m_lock.release();
    for (const int fd : {m_filesFd, m_folderFd, m_rootFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString ZrExtractionFolder::create(const QString& parent)
{
    const QString root = QDir(parent).absolutePath();
    if (!QFileInfo(root).isDir() && !QDir().mkpath(root))
        return ZR_FILE_ID::extractionFolderText("Couldn't create path: '%1'!").arg(root);
    m_rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd < 0)
        return ZR_FILE_ID::extractionFolderText("Couldn't create a folder in: '%1'! Error: %2")
            .arg(root, ZR_FILE_ID::extractionFolderSystemError());
    _removeDeadLeftovers(m_rootFd, root);
    for (int attempt = 0; m_folderFd < 0 && attempt < ZR_FILE_ID::extractionFolderAttempts;
         ++attempt) {
        const QByteArray name = ZR_FILE_ID::randomFolderName();
        if (::mkdirat(m_rootFd, name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return ZR_FILE_ID::extractionFolderText("Couldn't create a folder in: '%1'! Error: %2")
                .arg(root, ZR_FILE_ID::extractionFolderSystemError());
        }
        m_name = name;
        m_folderFd = ZR_FILE_ID::openSubfolder(m_rootFd, name.constData());
    }
    if (m_folderFd < 0)
        return ZR_FILE_ID::extractionFolderText("Couldn't create a folder in: '%1'! Error: %2")
            .arg(root, ZR_FILE_ID::extractionFolderSystemError());
    const QString error = _lockAndMark(root);
    if (!error.isEmpty())
        return error;
    if (::mkdirat(m_folderFd, ZR_FILE_ID::extractionFilesFolder, 0700) != 0
        || (m_filesFd =
                ZR_FILE_ID::openSubfolder(m_folderFd, ZR_FILE_ID::extractionFilesFolder))
               < 0)
        return ZR_FILE_ID::extractionFolderText("Couldn't create path: '%1'! Error: %2")
            .arg(root + QLatin1Char('/') + QFile::decodeName(m_name),
                 ZR_FILE_ID::extractionFolderSystemError());
    struct stat made;
    if (::fstat(m_filesFd, &made) != 0)
        return ZR_FILE_ID::extractionFolderText("Couldn't create path: '%1'! Error: %2")
            .arg(root, ZR_FILE_ID::extractionFolderSystemError());
    QMutexLocker locker(&m_locker);
    m_folders.insert(QString(), {made.st_dev, made.st_ino});
    m_path = root + QLatin1Char('/') + QFile::decodeName(m_name) + QLatin1Char('/')
             + QLatin1String(ZR_FILE_ID::extractionFilesFolder);
    return QString();
}

const QString& ZrExtractionFolder::path() const
{
    return m_path;
}

QString ZrExtractionFolder::write(const QString& relativePath, const QByteArray& bytes)
{
    if (m_path.isEmpty())
        return ZR_FILE_ID::extractionFolderText("The extraction folder was not created!");
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    {
        QMutexLocker locker(&m_locker);
        const QString error = _makeFolders(slash < 0 ? QString() : relativePath.left(slash));
        if (!error.isEmpty())
            return error;
    }
    // Nobody else's file can stand at the name inside this folder, so
    // whatever stands there is replaced, never written through.
    ZrSaveFile file(m_path + QLatin1Char('/') + relativePath, ZrSaveFile::Existing::AnyEntry,
                    ZrSaveFile::Sync::Skip);
    if (!file.open())
        return ZR_FILE_ID::extractionFolderText("Couldn't open file: '%1' for write! Error: %2")
            .arg(file.fileName(), file.errorString());
    if (!file.write(bytes) || !file.commit())
        return ZR_FILE_ID::extractionFolderText("Couldn't write file: '%1'! Error: %2")
            .arg(file.fileName(), file.errorString());
    return QString();
}

QString ZrExtractionFolder::remove(const QString& relativePath)
{
    if (m_path.isEmpty())
        return QString();
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    QString error;
    const int folderFd =
        [&] {
            QMutexLocker locker(&m_locker);
            return _openFolder(slash < 0 ? QString() : relativePath.left(slash), error);
        }();
    if (folderFd < 0)
        return error;
    const QByteArray name = QFile::encodeName(relativePath.mid(slash + 1));
    if (::unlinkat(folderFd, name.constData(), 0) != 0 && errno != ENOENT)
        error = ZR_FILE_ID::extractionFolderText("Couldn't remove file: '%1'! Error: %2")
                    .arg(m_path + QLatin1Char('/') + relativePath,
                         ZR_FILE_ID::extractionFolderSystemError());
    ::close(folderFd);
    return error;
}

QString ZrExtractionFolder::nameFilter()
{
    return ZR_FILE_ID::extractionFolderPrefix
           + QString(ZR_FILE_ID::extractionFolderSuffixLength, QLatin1Char('?'));
}

// Each level is either one this folder made and still the same folder, or
// is made now; a level someone else made, a link included, is refused.
QString ZrExtractionFolder::_makeFolders(const QString& relativeFolder)
{
    QString level;
    const QStringList parts = relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            level += (level.isEmpty() ? QString() : QStringLiteral("/")) + parts.at(i);
        const QString path = level.isEmpty() ? m_path : m_path + QLatin1Char('/') + level;
        if (m_folders.contains(level)) {
            if (!_isFolderMadeHere(level))
                return ZR_FILE_ID::extractionFolderText("Folder: '%1' was not made by the store!")
                    .arg(path);
            continue;
        }
        const QByteArray name = QFile::encodeName(path);
        struct stat made;
        if (::mkdir(name.constData(), 0700) != 0 || ::lstat(name.constData(), &made) != 0)
            return ZR_FILE_ID::extractionFolderText("Couldn't create path: '%1'! Error: %2")
                .arg(path, ZR_FILE_ID::extractionFolderSystemError());
        m_folders.insert(level, {made.st_dev, made.st_ino});
    }
    return QString();
}

bool ZrExtractionFolder::_isFolderMadeHere(const QString& relativeFolder) const
{
    const QString path =
        relativeFolder.isEmpty() ? m_path : m_path + QLatin1Char('/') + relativeFolder;
    const FolderId made = m_folders.value(relativeFolder);
    struct stat now;
    return ::lstat(QFile::encodeName(path).constData(), &now) == 0 && S_ISDIR(now.st_mode)
           && now.st_dev == made.device && now.st_ino == made.inode;
}

// Each level is opened from the one above without following a link, and must
// be a folder made here: a copy is removed only inside the store's folder.
int ZrExtractionFolder::_openFolder(const QString& relativeFolder, QString& error)
{
    int current = ::fcntl(m_filesFd, F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        error = ZR_FILE_ID::extractionFolderText("Couldn't open folder: '%1'! Error: %2")
                    .arg(m_path, ZR_FILE_ID::extractionFolderSystemError());
        return -1;
    }
    QString level;
    for (const QString& part : relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        level += (level.isEmpty() ? QString() : QStringLiteral("/")) + part;
        const int next = m_folders.contains(level)
                             ? ZR_FILE_ID::openSubfolder(current, QFile::encodeName(part).constData())
                             : -1;
        ::close(current);
        const FolderId id = m_folders.value(level);
        struct stat opened;
        if (next < 0 || ::fstat(next, &opened) != 0 || opened.st_dev != id.device
            || opened.st_ino != id.inode) {
            if (next >= 0)
                ::close(next);
            error = ZR_FILE_ID::extractionFolderText("Folder: '%1' was not made by the store!")
                        .arg(m_path + QLatin1Char('/') + level);
            return -1;
        }
        current = next;
    }
    return current;
}

// The lock file is taken by its path: the folder must still be the one made
// here once it is held.
QString ZrExtractionFolder::_lockAndMark(const QString& root)
{
    const QString folder = root + QLatin1Char('/') + QFile::decodeName(m_name);
    if (m_lock.lock(folder + QLatin1Char('/') + QLatin1String(ZR_FILE_ID::extractionFolderLock))
            != ZrFolderLock::Result::Locked
        || !ZR_FILE_ID::isSameFolder(m_rootFd, m_name.constData(), m_folderFd))
        return ZR_FILE_ID::extractionFolderText("Couldn't lock folder: '%1'! Error: %2")
            .arg(folder, m_lock.errorString());
    const int marker = ::openat(m_folderFd, ZR_FILE_ID::extractionFolderMarker,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0)
        return ZR_FILE_ID::extractionFolderText("Couldn't create file: '%1/%2'! Error: %3")
            .arg(folder, QLatin1String(ZR_FILE_ID::extractionFolderMarker),
                 ZR_FILE_ID::extractionFolderSystemError());
    ::close(marker);
    return QString();
}

// The mark goes first: a store that finds the folder afterwards leaves it.
void ZrExtractionFolder::_removeWhole()
{
    if (m_folderFd < 0)
        return;
    ::unlinkat(m_folderFd, ZR_FILE_ID::extractionFolderMarker, 0);
    ZrFolderRemover::empty(m_folderFd);
    if (ZR_FILE_ID::isSameFolder(m_rootFd, m_name.constData(), m_folderFd))
        ::unlinkat(m_rootFd, m_name.constData(), AT_REMOVEDIR);
}

// A folder is removed only when it holds the marker and its lock could be
// taken: its store is gone. Links are removed, never followed.
void ZrExtractionFolder::_removeDeadLeftovers(int rootFd, const QString& root)
{
    const int listFd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (ZR_FILE_ID::isExtractionFolderName(entry->d_name))
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(listing);
    for (const QByteArray& name : std::as_const(names)) {
        const int folderFd = ZR_FILE_ID::openSubfolder(rootFd, name.constData());
        if (folderFd < 0)
            continue;
        ZrFolderLock lock;
        const QString lockPath = root + QLatin1Char('/') + QFile::decodeName(name)
                                 + QLatin1Char('/') + QLatin1String(ZR_FILE_ID::extractionFolderLock);
        if (ZR_FILE_ID::hasMarker(folderFd) && lock.lock(lockPath) == ZrFolderLock::Result::Locked
            && ZR_FILE_ID::isSameFolder(rootFd, name.constData(), folderFd)
            && ZR_FILE_ID::hasMarker(folderFd)) {
            ::unlinkat(folderFd, ZR_FILE_ID::extractionFolderMarker, 0);
            ZrFolderRemover::empty(folderFd);
            if (ZR_FILE_ID::isSameFolder(rootFd, name.constData(), folderFd))
                ::unlinkat(rootFd, name.constData(), AT_REMOVEDIR);
        }
        lock.release();
        ::close(folderFd);
    }
}

} // namespace Zr
