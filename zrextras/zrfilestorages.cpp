#include "zrfilestorages.h"

#include "zrfilestorage.h"
#include "zrfilestorageitem.h"
#include "zrutils.h"
#include "zrzipentrybounds.h"

#include <quazip/quazip.h>
#include <quazip/quazipdir.h>
#include <quazip/quazipfileinfo.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <new>

namespace Zr {

namespace {

// Where one archive entry goes: its virtual path, its extracted copy and its
// name inside the archive.
struct EntryPaths
{
    QString virtualFilePath;
    QString physicalFilePath;
    QString entryName;
};

EntryPaths entryPaths(const ZrFileStorage& store, const QuaZipDir& dir,
                      const QString& extractFolder, const QString& name)
{
    const QString walkFolder = dir.path();
    return {QDir(store.virtualPath() + QLatin1Char('/') + walkFolder).absoluteFilePath(name),
            QDir(extractFolder).absoluteFilePath(name),
            walkFolder.isEmpty() ? name : walkFolder + QLatin1Char('/') + name};
}

bool liesInside(const QString& path, const QString& folder)
{
    QString root = QDir::cleanPath(folder);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(root);
}

// The zip reader finds an entry only by a stored name of at most this many
// bytes, and lists a longer name with an unset tail.
constexpr qsizetype kMaxEntryNameBytes = QuaZip::MAX_FILE_NAME_LENGTH;

qsizetype storedNameBytes(const QuaZip& archive, const QuaZipFileInfo64& info)
{
    constexpr quint16 utf8Names = 0x0800;
    const QTextCodec* codec = archive.getFileNameCodec();
    if ((info.flags & utf8Names) || !codec)
        return info.name.toUtf8().size();
    return codec->fromUnicode(info.name).size();
}

bool isFolderEntry(const QString& name)
{
    return name.isEmpty() || name.endsWith(QLatin1Char('/'));
}

// An entry named absolutely or climbing out with ".." would be written outside
// the extraction folder and keyed outside the virtual folder, where it shadows
// other files.
bool leavesFolders(const QString& name, const EntryPaths& paths, const QString& virtualRoot,
                   const QString& extractRoot)
{
    const QString key = ZrFileStorage::normalizeFilePath(paths.virtualFilePath);
    return QDir::isAbsolutePath(name) || !liesInside(paths.physicalFilePath, extractRoot)
           || (!key.isEmpty() && !liesInside(key, virtualRoot));
}

} // namespace

ZrFileStorages* ZrFileStorages::glb_pInstance = nullptr;

ZrFileStorages::ZrFileStorages(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

ZrFileStorages::~ZrFileStorages()
{
    QMutexLocker locker(&m_locker);
    m_storageList.clear();
    m_threadBuffers.clear();
}

ZrFileStorages* ZrFileStorages::globalInstace()
{
    if (!glb_pInstance) {
        glb_pInstance = new (std::nothrow) ZrFileStorages(QStringLiteral("ZrFileStoragesGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global file storages instance!");
    }
    return glb_pInstance;
}

bool ZrFileStorages::addFolder(const QString& virtualPath, const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    if (!QDir(folder).exists()) {
        _setLastError(tr("Folder: '%1' does not exist!").arg(folder), ZR_SOURCE_POS);
        return false;
    }
    std::unique_ptr<ZrFileStorage> store(new (std::nothrow) ZrFileStorage(virtualPath, QString()));
    if (!store) {
        _setLastError(tr("Couldn't allocate file storage instance!"), ZR_SOURCE_POS);
        return false;
    }
    if (!_addFolderRecursively(*store, folder)) {
        _setLastError(tr("Couldn't add physical folder: '%1' to storage: '%2'! %3")
                          .arg(folder, store->virtualPath(), store->lastErrorStr()),
                      ZR_SOURCE_POS);
        return false;
    }
    const QString message = tr("Folder: '%1' was added to file store: '%2' (%3 files - %4 bytes "
                               "- %5 msec).")
                                .arg(folder, store->virtualPath(), QString::number(store->count()),
                                     QString::number(store->size()),
                                     QString::number(timer.elapsed()));
    {
        QMutexLocker locker(&m_locker);
        m_storageList.push_back(std::move(store));
    }
    _writeLog(message, QtDebugMsg, ZR_SOURCE_POS);
    return true;
}

bool ZrFileStorages::_addFolderRecursively(ZrFileStorage& store, const QString& folder)
{
    const QDir dir(folder);
    const QDir virtualDir(store.virtualPath());
    const QStringList any{QStringLiteral("*")};
    for (const QString& name : dir.entryList(any, QDir::Files | QDir::NoSymLinks, QDir::NoSort)) {
        const QString physicalPath = dir.absoluteFilePath(name);
        if (!store.addFile(virtualDir.absoluteFilePath(name), physicalPath)) {
            _setLastError(tr("Couldn't add file: '%1' to storage: '%2'! %3")
                              .arg(physicalPath, store.virtualPath(), store.lastErrorStr()),
                          ZR_SOURCE_POS);
            return false;
        }
    }
    const bool endsWithSeparator =
        folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'));
    const QString prefix = endsWithSeparator ? folder : folder + QLatin1Char('/');
    const auto folders = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QString& name : dir.entryList(any, folders, QDir::NoSort)) {
        if (!_addFolderRecursively(store, prefix + name)) {
            _setLastError(tr("Couldn't add sub dir: '%1' to storage: '%2'! %3")
                              .arg(name, store.virtualPath(), store.lastErrorStr()),
                          ZR_SOURCE_POS);
            return false;
        }
    }
    return true;
}

bool ZrFileStorages::addArchive(const QString& virtualPath, const QString& archiveFile,
                                const QString& extractFolder, bool toMemory, bool toFile)
{
    QElapsedTimer timer;
    timer.start();
    if (!QFileInfo::exists(archiveFile)) {
        _setLastError(tr("Archive file: '%1' does not exist!").arg(archiveFile), ZR_SOURCE_POS);
        return false;
    }
    std::unique_ptr<ZrFileStorage> store(new (std::nothrow) ZrFileStorage(virtualPath, archiveFile));
    if (!store) {
        _setLastError(tr("Couldn't allocate file storage instance!"), ZR_SOURCE_POS);
        return false;
    }
    QMutexLocker locker(&m_locker);
    if (!_extractArchive(*store, archiveFile, extractFolder, toMemory, toFile)) {
        locker.unlock();
        _setLastError(tr("Couldn't extract archive: '%1'! %2").arg(archiveFile, lastErrorStr()),
                      ZR_SOURCE_POS);
        return false;
    }
    const QString message = tr("Archive: '%1' was added to file store: '%2' (%3 files - %4 bytes "
                               "- %5 msec).")
                                .arg(archiveFile, store->virtualPath(), QString::number(store->count()),
                                     QString::number(store->size()),
                                     QString::number(timer.elapsed()));
    m_storageList.push_back(std::move(store));
    locker.unlock();
    _writeLog(message, QtDebugMsg, ZR_SOURCE_POS);
    return true;
}

bool ZrFileStorages::_extractArchive(ZrFileStorage& store, const QString& archiveFile,
                                     const QString& extractFolder, bool toMemory, bool toFile)
{
    std::unique_ptr<QuaZip> archive(new (std::nothrow) QuaZip(archiveFile));
    if (!archive) {
        _setLastError(tr("Couldn't allocate zip instance for '%1'!").arg(archiveFile),
                      ZR_SOURCE_POS);
        return false;
    }
    if (!archive->open(QuaZip::mdUnzip)) {
        _setLastError(tr("Couldn't open archive file: '%1'! Error code: %2")
                          .arg(archiveFile, QString::number(archive->getZipError())),
                      ZR_SOURCE_POS);
        return false;
    }
    store._setArchive(std::move(archive));
    store._setExtractFolder(QDir(extractFolder).absolutePath());
    QuaZipDir root(store._archive());
    QString folder = extractFolder;
    if (!_extractArchiveRecursively(store, root, folder, toMemory, toFile)) {
        _setLastError(tr("Couldn't browse archive file: '%1'!").arg(archiveFile), ZR_SOURCE_POS);
        store._archive()->close();
        store._setArchive(nullptr);
        return false;
    }
    return true;
}

// Every listed name carries its folders, so one pass enters the whole archive.
// Nothing is extracted before every name was entered and the archive's bounds
// were checked: an archive refused leaves nothing on disk.
bool ZrFileStorages::_extractArchiveRecursively(ZrFileStorage& store, QuaZipDir& dir,
                                                QString& extractFolder, bool toMemory,
                                                bool toFile)
{
    const QString virtualRoot =
        ZrFileStorage::unifyDriveAndSeparators(QDir(store.virtualPath()).absolutePath());
    const QString extractRoot = QDir(extractFolder).absolutePath();
    const QString outOfBounds = ZrZipEntryBounds::check(*store._archive());
    if (!outOfBounds.isEmpty()) {
        _setLastError(outOfBounds, ZR_SOURCE_POS);
        return false;
    }
    QList<QPair<ZrFileStorageItem*, QString>> entered;
    for (const QuaZipFileInfo64& info : store._archive()->getFileInfoList64()) {
        const QString& name = info.name;
        if (isFolderEntry(name))
            continue;
        const qsizetype nameBytes = storedNameBytes(*store._archive(), info);
        if (nameBytes > kMaxEntryNameBytes) {
            _setLastError(tr("Archive entry: '%1' has a name of %2 bytes, more than the %3 "
                             "bytes allowed for an entry name!")
                              .arg(name, QString::number(nameBytes),
                                   QString::number(kMaxEntryNameBytes)),
                          ZR_SOURCE_POS);
            return false;
        }
        const EntryPaths paths = entryPaths(store, dir, extractFolder, name);
        if (leavesFolders(name, paths, virtualRoot, extractRoot)) {
            _setLastError(tr("Archive entry: '%1' points outside the storage folders!").arg(name),
                          ZR_SOURCE_POS);
            return false;
        }
        ZrFileStorageItem* item =
            store.addFile(paths.virtualFilePath, paths.physicalFilePath, paths.entryName);
        if (!item) {
            _setLastError(tr("Couldn't add item: '%1' to storage: '%2'!")
                              .arg(paths.physicalFilePath, store.virtualPath()),
                          ZR_SOURCE_POS);
            return false;
        }
        entered.append({item, paths.physicalFilePath});
    }
    if (!toMemory && !toFile)
        return true;
    for (const auto& [item, physicalFilePath] : std::as_const(entered)) {
        if (!item->_extract(toMemory, toFile)) {
            _setLastError(tr("Couldn't extract file item: '%1' from storage: '%2'")
                              .arg(physicalFilePath, store.virtualPath()),
                          ZR_SOURCE_POS);
            return false;
        }
    }
    return true;
}

ZrFileStorageItem* ZrFileStorages::find(QString& path, Qt::CaseSensitivity caseSensitivity)
{
    const QString key = ZrFileStorage::normalizeFilePath(path);
    if (key.isEmpty()) {
        _writeLog(tr("File path: '%1' is not a valid path!").arg(path), QtWarningMsg,
                  ZR_SOURCE_POS);
        return nullptr;
    }
    const QString upperKey = caseSensitivity == Qt::CaseSensitive ? QString() : key.toUpper();
    QMutexLocker locker(&m_locker);
    for (auto store = m_storageList.rbegin(); store != m_storageList.rend(); ++store) {
        QMutexLocker storeLocker(&(*store)->m_locker);
        const QHash<QString, ZrFileStorageItem*>& files = (*store)->m_files;
        if (caseSensitivity == Qt::CaseSensitive) {
            const auto found = files.constFind(key);
            if (found != files.constEnd()) {
                path = key;
                return found.value();
            }
            continue;
        }
        const auto stored = (*store)->m_upperCaseKeys.constFind(upperKey);
        if (stored != (*store)->m_upperCaseKeys.constEnd()) {
            path = stored.value();
            return files.value(stored.value());
        }
    }
    return nullptr;
}

QByteArray ZrFileStorages::content(QString& path)
{
    if (ZrFileStorageItem* item = find(path, Qt::CaseSensitive))
        return item->content();
    return _readOutsideStores(path);
}

QString ZrFileStorages::file(QString& path)
{
    if (ZrFileStorageItem* item = find(path, Qt::CaseSensitive))
        return item->file();
    return path;
}

void ZrFileStorages::freeContent(QString& path)
{
    if (ZrFileStorageItem* item = find(path, Qt::CaseSensitive))
        item->freeContent();
}

// Each thread reuses a buffer of its own; the caller gets a shared copy.
QByteArray ZrFileStorages::_readOutsideStores(const QString& path)
{
    QByteArray* buffer = nullptr;
    {
        QMutexLocker locker(&m_locker);
        std::unique_ptr<QByteArray>& slot = m_threadBuffers[QThread::currentThreadId()];
        if (!slot)
            slot.reset(new (std::nothrow) QByteArray);
        buffer = slot.get();
    }
    if (!buffer) {
        _setLastError(tr("Couldn't allocate byte array instance!"), ZR_SOURCE_POS);
        return m_emptyContent;
    }
    ZrUtils::readFile(path, *buffer);
    return *buffer;
}

} // namespace Zr
