#include "zrfilestorages.h"

#include "zrarchivereaders.h"
#include "zrerror.h"
#include "zrfilestorage.h"
#include "zrfilestorage_p.h"
#include "zrfilestorageitem.h"
#include "zrloggedlocker.h"
#include "zrmadeonce.h"
#include "zrmainthread.h"
#include "zrprocessend.h"
#include "zrutils.h"
#include "zrzipentrybounds.h"

#include <quazip/quazip.h>
#include <quazip/quazipdir.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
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

// Both folders absolute, so that no entry asks the system for the current
// folder again.
EntryPaths entryPaths(const QDir& virtualFolder, const QDir& extractFolder,
                      const QString& walkFolder, const QString& name)
{
    // "a/../b.txt" is written where it is keyed, at b.txt: the system would
    // resolve it through a folder "a" that need not exist, or that leads
    // elsewhere.
    return {virtualFolder.absoluteFilePath(name),
            QDir::cleanPath(extractFolder.absoluteFilePath(name)),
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

// The archive's current entry as its directory record holds it, with its
// name decoded as the zip reader decodes it for lookups. The name is read from
// the record itself, so that every byte counts, a NUL included.
struct ZipDirectoryRecord
{
    unz_file_info64 info;
    QString name;
};

int readZipDirectoryRecord(QuaZip& archive, ZipDirectoryRecord& entry)
{
    QByteArray raw(kMaxEntryNameBytes, Qt::Uninitialized);
    const unzFile handle = archive.getUnzFile();
    int error = unzGetCurrentFileInfo64(handle, &entry.info, raw.data(), uLong(raw.size()),
                                        nullptr, 0, nullptr, 0);
    if (error == UNZ_OK && entry.info.size_filename > uLong(raw.size())) {
        raw.resize(qsizetype(entry.info.size_filename));
        error = unzGetCurrentFileInfo64(handle, nullptr, raw.data(), uLong(raw.size()), nullptr,
                                        0, nullptr, 0);
    }
    if (error != UNZ_OK)
        return error;
    raw.truncate(qsizetype(entry.info.size_filename));
    const QTextCodec* codec = archive.getFileNameCodec();
    entry.name = (entry.info.flag & UNZ_ENCODING_UTF8) || !codec ? QString::fromUtf8(raw)
                                                                 : codec->toUnicode(raw);
    return UNZ_OK;
}

// The system cuts a path at a NUL, and other control characters make names
// that cannot be shown or typed.
bool zipNameHasControlCharacter(const QString& name)
{
    return std::any_of(name.cbegin(), name.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString zipNameWithControlsEscaped(const QString& name)
{
    QString shown;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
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
    return QDir::isAbsolutePath(name) || !liesInside(paths.physicalFilePath, extractRoot)
           || !liesInside(ZrFileStorage::unifyDriveAndSeparators(paths.virtualFilePath),
                          virtualRoot);
}

} // namespace

ZrFileStorages* ZrFileStorages::glb_pInstance = nullptr;

ZrFileStorages::ZrFileStorages(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

// The stores go under no lock: each waits for the calls on it.
ZrFileStorages::~ZrFileStorages()
{
    const ZrProcessEnd::Destruction destruction(this);
    decltype(m_storageList) stores;
    {
        const ZrLoggedLocker locker(&m_locker);
        stores.swap(m_storageList);
    }
}

// Made exactly once, whatever threads ask first, and kept on the
// application's thread. Its stores live on to the process's end, as threads
// may read them until then; their folders go as it ends, with an application
// object or without.
ZrFileStorages* ZrFileStorages::globalInstace()
{
    static ZrMadeOnce<ZrFileStorages> made;
    return &made.get([] {
        glb_pInstance = new (std::nothrow) ZrFileStorages(QStringLiteral("ZrFileStoragesGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global file storages instance!");
        ZrMainThread::adopt(glb_pInstance);
        // Once the end waited for the adds under way, the folders go.
        ZrProcessEnd::addClosing(glb_pInstance, [] { glb_pInstance->_endExtractionFolders(); });
        return glb_pInstance;
    });
}

bool ZrFileStorages::addFolder(const QString& virtualPath, const QString& folder)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't add physical folder: '%1'!").arg(folder), ZR_SOURCE_POS);
        return false;
    }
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
    ZrProcessEnd::holdIfOutlived();
    {
        ZrLoggedLocker locker(&m_locker);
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

// Its store is listed at once or never. An add the end gave up on is held
// before it lists: the end removes the folder of its store all the same.
bool ZrFileStorages::addArchive(const QString& virtualPath, const QString& archiveFile,
                                const QString& extractFolder, bool toMemory, bool toFile)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't extract archive: '%1'!").arg(archiveFile), ZR_SOURCE_POS);
        return false;
    }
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
    if (!_beginAdding(store.get())) {
        _setLastError(tr("Couldn't allocate file storage instance!"), ZR_SOURCE_POS);
        return false;
    }
    // The store is nobody else's until it is listed: other threads' lookups
    // do not wait for its extraction, and its failures are recorded on it.
    store->setLogger(logger());
    const bool extracted = _extractArchive(*store, archiveFile, extractFolder, toMemory, toFile);
    ZrProcessEnd::holdIfOutlived();
    const QString message = extracted
            ? tr("Archive: '%1' was added to file store: '%2' (%3 files - %4 bytes - %5 msec).")
                      .arg(archiveFile, store->virtualPath(), QString::number(store->count()),
                           QString::number(store->size()), QString::number(timer.elapsed()))
            : tr("Couldn't extract archive: '%1'! %2").arg(archiveFile, store->lastErrorStr());
    {
        ZrLoggedLocker locker(&m_locker);
        m_adding.erase(std::find(m_adding.begin(), m_adding.end(), store.get()));
        if (extracted)
            m_storageList.push_back(std::move(store));
    }
    if (!extracted) {
        _setLastError(message, ZR_SOURCE_POS);
        return false;
    }
    _writeLog(message, QtDebugMsg, ZR_SOURCE_POS);
    return true;
}

bool ZrFileStorages::_extractArchive(ZrFileStorage& store, const QString& archiveFile,
                                     const QString& extractFolder, bool toMemory, bool toFile)
{
    ZrError error;
    std::unique_ptr<ZrArchiveReaders::Reader> archive = ZrArchiveReaders::open(archiveFile, error);
    if (!archive) {
        store._setLastError(error.message(), ZR_SOURCE_POS);
        return false;
    }
    store.d->setArchive(std::move(archive));
    QuaZipDir root(store.d->archive());
    QString folder = extractFolder;
    if (!_extractArchiveRecursively(store, root, folder, toMemory, toFile)) {
        store._setLastError(tr("Couldn't browse archive file: '%1'! %2")
                                .arg(archiveFile, store.lastErrorStr()),
                            ZR_SOURCE_POS);
        store.d->setArchive(nullptr);
        return false;
    }
    store.d->shareArchive();
    return true;
}

// One walk over the directory in the archive's order checks and enters every
// entry; nothing is extracted before every entry was entered and the archive's
// bounds were checked, so an archive refused leaves nothing on disk. A second
// walk in the same order extracts, each entry where the walk stands.
bool ZrFileStorages::_extractArchiveRecursively(ZrFileStorage& store, QuaZipDir& dir,
                                                QString& extractFolder, bool toMemory,
                                                bool toFile)
{
    QuaZip& archive = *store.d->archive();
    const QString virtualRoot =
        ZrFileStorage::unifyDriveAndSeparators(QDir(store.virtualPath()).absolutePath());
    const QString extractRoot = QDir(extractFolder).absolutePath();
    const QString walkFolder = dir.path();
    const QDir virtualFolder(
        QDir(store.virtualPath() + QLatin1Char('/') + walkFolder).absolutePath());
    const QDir extractDir(extractRoot);
    ZrZipEntryBounds bounds;
    // One key per entry of the directory, an empty one for a folder entry.
    std::vector<QString> entered;
    ZipDirectoryRecord entry;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        ZrProcessEnd::holdIfOutlived();
        const int readError = readZipDirectoryRecord(archive, entry);
        if (readError != UNZ_OK) {
            store._setLastError(tr("Couldn't read the directory of the archive! Error code: %1")
                              .arg(readError),
                          ZR_SOURCE_POS);
            return false;
        }
        const QString& name = entry.name;
        ZrError outOfBounds;
        if (!bounds.add(archive, entry.info, name, outOfBounds)) {
            store._setLastError(outOfBounds.message(), ZR_SOURCE_POS);
            return false;
        }
        if (isFolderEntry(name)) {
            entered.emplace_back();
            continue;
        }
        const qsizetype nameBytes = qsizetype(entry.info.size_filename);
        if (nameBytes > kMaxEntryNameBytes) {
            store._setLastError(tr("Archive entry: '%1' has a name of %2 bytes, more than the %3 "
                             "bytes allowed for an entry name!")
                              .arg(name, QString::number(nameBytes),
                                   QString::number(kMaxEntryNameBytes)),
                          ZR_SOURCE_POS);
            return false;
        }
        if (zipNameHasControlCharacter(name)) {
            store._setLastError(tr("Archive entry: '%1' has a control character in its name!")
                              .arg(zipNameWithControlsEscaped(name)),
                          ZR_SOURCE_POS);
            return false;
        }
        const EntryPaths paths = entryPaths(virtualFolder, extractDir, walkFolder, name);
        if (leavesFolders(name, paths, virtualRoot, extractRoot)) {
            store._setLastError(tr("Archive entry: '%1' points outside the storage folders!").arg(name),
                          ZR_SOURCE_POS);
            return false;
        }
        unz64_file_pos position;
        const int positionError = unzGetFilePos64(archive.getUnzFile(), &position);
        const QString key = positionError == UNZ_OK
                                ? store._addEntry(paths.virtualFilePath, paths.entryName, position)
                                : QString();
        if (key.isEmpty()) {
            store._setLastError(tr("Couldn't add item: '%1' to storage: '%2'!")
                              .arg(paths.physicalFilePath, store.virtualPath()),
                          ZR_SOURCE_POS);
            return false;
        }
        entered.push_back(key);
    }
    if (archive.getZipError() != UNZ_OK) {
        store._setLastError(tr("Couldn't read the directory of the archive! Error code: %1")
                          .arg(archive.getZipError()),
                      ZR_SOURCE_POS);
        return false;
    }
    ZrError shared;
    if (!bounds.checkShared(shared)) {
        store._setLastError(shared.message(), ZR_SOURCE_POS);
        return false;
    }
    store._setExtractionRoot(extractRoot);
    if (!toMemory && !toFile)
        return true;
    auto item = entered.cbegin();
    ZrError error;
    for (bool more = archive.goToFirstFile(); more && item != entered.cend();
         more = archive.goToNextFile(), ++item) {
        ZrProcessEnd::holdIfOutlived();
        if (!item->isEmpty()
            && !store._extractWhenAdding(*item, archive, toMemory, toFile, error)) {
            store._setLastError(tr("Couldn't extract file item: '%1' from storage: '%2'")
                                        .arg(store._physicalPathOfKey(*item), store.virtualPath())
                                    + QLatin1Char(' ') + error.message(),
                                ZR_SOURCE_POS);
            return false;
        }
    }
    if (item != entered.cend()) {
        store._setLastError(tr("Couldn't read the directory of the archive! Error code: %1")
                          .arg(archive.getZipError()),
                      ZR_SOURCE_POS);
        return false;
    }
    return true;
}

ZrFileStorageItem* ZrFileStorages::find(QString& path, Qt::CaseSensitivity caseSensitivity)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't find file: '%1'!").arg(path), ZR_SOURCE_POS);
        return nullptr;
    }
    const QString key = ZrFileStorage::normalizeFilePath(path);
    if (key.isEmpty()) {
        _writeLog(tr("File path: '%1' is not a valid path!").arg(path), QtWarningMsg,
                  ZR_SOURCE_POS);
        return nullptr;
    }
    const QString upperKey = caseSensitivity == Qt::CaseSensitive ? QString() : key.toUpper();
    ZrLoggedLocker locker(&m_locker);
    for (auto store = m_storageList.rbegin(); store != m_storageList.rend(); ++store) {
        ZrLoggedLocker storeLocker(&(*store)->m_locker);
        QString storedKey;
        if (ZrFileStorageItem* item = (*store)->_find(key, upperKey, storedKey)) {
            path = storedKey;
            return item;
        }
    }
    return nullptr;
}

QByteArray ZrFileStorages::content(QString& path)
{
    ZrError error;
    return content(path, error);
}

QByteArray ZrFileStorages::content(QString& path, ZrError& error)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        error = ZrError(ZrProcessEnd::refusal());
        _setLastError(QStringLiteral("Couldn't get content of file: '%1'! %2").arg(path, error.message()),
                      ZR_SOURCE_POS);
        return QByteArray();
    }
    ZrFileStorageItem* item = find(path, Qt::CaseSensitive);
    if (!item)
        return _readOutsideStores(path, error);
    QByteArray bytes = item->_content(error);
    if (error.isError())
        _setLastError(tr("Couldn't get content of file: '%1'! %2").arg(path, error.message()),
                      ZR_SOURCE_POS);
    return bytes;
}

QString ZrFileStorages::file(QString& path)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't get file: '%1'!").arg(path), ZR_SOURCE_POS);
        return QString();
    }
    ZrFileStorageItem* item = find(path, Qt::CaseSensitive);
    if (!item)
        return path;
    QString file = item->file();
    if (file.isEmpty())
        _setLastError(tr("Couldn't get file: '%1'! %2").arg(path, item->lastErrorStr()),
                      ZR_SOURCE_POS);
    return file;
}

// Refused, as the end releases everything.
void ZrFileStorages::freeContent(QString& path)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused())
        return;
    if (ZrFileStorageItem* item = find(path, Qt::CaseSensitive))
        item->freeContent();
}

// Read afresh each time: the caller owns the bytes, and nothing of them
// stays with the stores.
QByteArray ZrFileStorages::_readOutsideStores(const QString& path, ZrError& error)
{
    QByteArray bytes;
    if (!ZrUtils::readFile(path, bytes, error))
        _setLastError(tr("Error on read file: '%1'! %2").arg(path, error.message()), ZR_SOURCE_POS);
    return bytes;
}

bool ZrFileStorages::_beginAdding(ZrFileStorage* store)
{
    QMutexLocker locker(&m_locker);
    try {
        m_adding.push_back(store);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The stores are taken from the list under its lock and their folders
// removed outside it: a store is never removed, and lookups need not wait.
// Those still being added belong to adds the end gave up on, which are
// held and never take them back.
void ZrFileStorages::_endExtractionFolders()
{
    std::vector<ZrFileStorage*> stores;
    {
        ZrLoggedLocker locker(&m_locker);
        for (const std::unique_ptr<ZrFileStorage>& store : m_storageList)
            stores.push_back(store.get());
        stores.insert(stores.end(), m_adding.cbegin(), m_adding.cend());
    }
    for (ZrFileStorage* store : stores)
        store->_endExtractionFolder();
}

} // namespace Zr
