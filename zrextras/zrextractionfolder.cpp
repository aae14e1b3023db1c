#include "zrextractionfolder.h"

#include "zrsavefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

const QString extractionFolderPrefix = QStringLiteral(".zrstore-");
// Made only once the folder is locked: a folder without it may be one whose
// maker has not locked it yet, and is left alone.
const char extractionFolderMarker[] = ".zrstore";
const QString extractionFilesFolder = QStringLiteral("files");

QString extractionFolderText(const char* text)
{
    return QCoreApplication::translate("ZrExtractionFolder", text);
}

QString extractionFolderSystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

int openFolderForLock(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace ZR_FILE_ID
} // namespace

ZrExtractionFolder::ZrExtractionFolder() = default;

// Removed while still locked, so that no later store takes it for a leftover
// half-way.
ZrExtractionFolder::~ZrExtractionFolder()
{
    if (m_dir)
        m_dir->remove();
    if (m_lockHandle >= 0)
        ::close(m_lockHandle);
}

QString ZrExtractionFolder::create(const QString& parent)
{
    const QString root = QDir(parent).absolutePath();
    if (!QFileInfo(root).isDir() && !QDir().mkpath(root))
        return ZR_FILE_ID::extractionFolderText("Couldn't create path: '%1'!").arg(root);
    _removeDeadLeftovers(root);
    auto dir = std::make_unique<QTemporaryDir>(root + QLatin1Char('/') + ZR_FILE_ID::extractionFolderPrefix
                                               + QStringLiteral("XXXXXX"));
    if (!dir->isValid())
        return ZR_FILE_ID::extractionFolderText("Couldn't create a folder in: '%1'! Error: %2")
            .arg(root, dir->errorString());
    const int handle = ZR_FILE_ID::openFolderForLock(dir->path());
    if (handle < 0 || ::flock(handle, LOCK_EX) != 0) {
        const QString error = ZR_FILE_ID::extractionFolderText("Couldn't lock folder: '%1'! Error: %2")
                                  .arg(dir->path(), ZR_FILE_ID::extractionFolderSystemError());
        if (handle >= 0)
            ::close(handle);
        return error;
    }
    m_lockHandle = handle;
    m_dir = std::move(dir);
    const int marker = ::openat(handle, ZR_FILE_ID::extractionFolderMarker,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0)
        return ZR_FILE_ID::extractionFolderText("Couldn't create file: '%1/%2'! Error: %3")
            .arg(m_dir->path(), QLatin1String(ZR_FILE_ID::extractionFolderMarker),
                 ZR_FILE_ID::extractionFolderSystemError());
    ::close(marker);
    m_path = m_dir->path() + QLatin1Char('/') + ZR_FILE_ID::extractionFilesFolder;
    QMutexLocker locker(&m_locker);
    return _makeFolders(QString());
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

QString ZrExtractionFolder::nameFilter()
{
    return ZR_FILE_ID::extractionFolderPrefix + QStringLiteral("??????");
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
                return ZR_FILE_ID::extractionFolderText("Folder: '%1' was not made by the store!").arg(path);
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

// A folder is removed only when it holds the marker and its lock could be
// taken: its store is gone. Links are removed, never followed.
void ZrExtractionFolder::_removeDeadLeftovers(const QString& parent)
{
    const QDir dir(parent);
    const QStringList names =
        dir.entryList({nameFilter()},
                      QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const int handle = ZR_FILE_ID::openFolderForLock(path);
        if (handle < 0)
            continue;
        struct stat marker;
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(handle, ZR_FILE_ID::extractionFolderMarker, &marker, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(marker.st_mode))
            QDir(path).removeRecursively();
        ::close(handle);
    }
}

} // namespace Zr
