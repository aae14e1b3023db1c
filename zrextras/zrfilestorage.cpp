#include "zrfilestorage.h"

#include "zrextractionfolder.h"

#include <quazip/quazip.h>

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <new>

namespace Zr {

ZrFileStorage::ZrFileStorage(const QString& virtualPath, const QString& compressedFile,
                             const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_virtualPath(virtualPath)
    , m_compressedFile(compressedFile)
    , m_creatorThreadId(QThread::currentThreadId())
{
}

// The items lower the store's size as they go, which takes the store's lock:
// they are destroyed after the table was taken out under it.
ZrFileStorage::~ZrFileStorage()
{
    QHash<QString, ZrFileStorageItem*> files;
    {
        QMutexLocker locker(&m_locker);
        files.swap(m_files);
    }
    qDeleteAll(files);
    if (m_archive)
        m_archive->close();
}

ZrFileStorageItem* ZrFileStorage::addFile(const QString& virtualFilePath,
                                          const QString& physicalFilePath,
                                          const QString& compressedFilePath)
{
    const QString key = normalizeFilePath(virtualFilePath);
    if (key.isEmpty()) {
        _setLastError(tr("File path: '%1' is not a valid path!").arg(virtualFilePath),
                      ZR_SOURCE_POS);
        return nullptr;
    }
    {
        QMutexLocker locker(&m_locker);
        if (m_files.contains(key)) {
            locker.unlock();
            _setLastError(tr("File path: '%1' already in the storage!").arg(key), ZR_SOURCE_POS);
            return nullptr;
        }
    }
    std::unique_ptr<ZrFileStorageItem> item(
        new (std::nothrow) ZrFileStorageItem(physicalFilePath, compressedFilePath, QString()));
    if (!item) {
        _setLastError(tr("Couldn't allocate file storage item instance!"), ZR_SOURCE_POS);
        return nullptr;
    }
    item->_setStorage(this);
    const QString upperCaseKey = key.toUpper();
    QMutexLocker locker(&m_locker);
    m_files.insert(key, item.get());
    if (!m_upperCaseKeys.contains(upperCaseKey))
        m_upperCaseKeys.insert(upperCaseKey, key);
    return item.release();
}

ZrFileStorageItem* ZrFileStorage::addFile(const QString& virtualFilePath,
                                          const QString& physicalFilePath)
{
    return addFile(virtualFilePath, physicalFilePath, QString());
}

int ZrFileStorage::count() const
{
    QMutexLocker locker(&m_locker);
    return int(m_files.size());
}

quint64 ZrFileStorage::size() const
{
    QMutexLocker locker(&m_locker);
    return m_size;
}

const QString& ZrFileStorage::virtualPath() const
{
    return m_virtualPath;
}

const QString& ZrFileStorage::compressedFile() const
{
    return m_compressedFile;
}

const QHash<QString, ZrFileStorageItem*>& ZrFileStorage::files() const
{
    return m_files;
}

QString ZrFileStorage::normalizeFilePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QString();
    return unifyDriveAndSeparators(info.absoluteFilePath());
}

QString ZrFileStorage::unifyDriveAndSeparators(const QString& absolutePath)
{
    QString key = absolutePath;
    if (key.size() > 1 && key.at(1) == QLatin1Char(':'))
        key[0] = key.at(0).toUpper();
    return QDir::toNativeSeparators(key).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void ZrFileStorage::_increaseSize(const int& size)
{
    QMutexLocker locker(&m_locker);
    m_size += quint64(size);
}

void ZrFileStorage::_decreaseSize(const int& size)
{
    QMutexLocker locker(&m_locker);
    m_size -= quint64(size);
}

QuaZip* ZrFileStorage::_archive() const
{
    return m_archive.get();
}

void ZrFileStorage::_setArchive(std::unique_ptr<QuaZip> archive)
{
    m_archive = std::move(archive);
}

Qt::HANDLE ZrFileStorage::_creatorThreadId() const
{
    return m_creatorThreadId;
}

ZrExtractionFolder* ZrFileStorage::_extractionFolder() const
{
    return m_extractionFolder.get();
}

void ZrFileStorage::_setExtractionFolder(std::unique_ptr<ZrExtractionFolder> folder)
{
    m_extractionFolder = std::move(folder);
}

QString ZrFileStorage::_physicalPathOf(const QString& entryName) const
{
    if (!m_extractionFolder)
        return QString();
    return QDir::cleanPath(m_extractionFolder->path() + QLatin1Char('/') + entryName);
}

} // namespace Zr
