/*
 * Keeps the files of one store under normalized virtual paths. A key leads either to an item in
 * m_files or to a small entry in m_entries, recorded by _addEntry for a file in the archive;
 * _makeItem turns an entry into an item when one is needed and moves the key across. A third
 * table, built at the first search that ignores case, maps upper-case keys to the stored ones.
 * m_locker guards the tables and the size, m_folderLocker the extraction folder. Locks are taken
 * in the order item, store, folder.
 */
#include "zrfilestorage.h"

#include "zrextractionfolder.h"
#include "zrfilestorage_p.h"
#include "zrloggedlocker.h"
#include "zrprocessend.h"

#include <quazip/quazip.h>

#include <QDir>
#include <QFileInfo>

#include <new>

namespace Zr {

ZrFileStorage::ZrFileStorage(const QString& virtualPath, const QString& compressedFile,
                             const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_virtualPath(virtualPath)
    , m_compressedFile(compressedFile)
    , d(std::make_unique<ZrFileStoragePrivate>(compressedFile))
{
}

// The items lower the store's size as they go, which takes the store's lock:
// they are destroyed after the table was taken out under it. Their copies go
// with the store's folder as a whole.
ZrFileStorage::~ZrFileStorage()
{
    const ZrProcessEnd::Destruction destruction(this);
    QHash<QString, ZrFileStorageItem*> files;
    {
        ZrLoggedLocker locker(&m_locker);
        files.swap(m_files);
    }
    for (ZrFileStorageItem* item : std::as_const(files)) {
        ZrLoggedLocker locker(&item->m_locker);
        item->m_wroteCopy = false;
    }
    qDeleteAll(files);
}

ZrFileStorageItem* ZrFileStorage::addFile(const QString& virtualFilePath,
                                          const QString& physicalFilePath,
                                          const QString& compressedFilePath)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't add file: '%1'!").arg(virtualFilePath), ZR_SOURCE_POS);
        return nullptr;
    }
    const QString key = normalizeFilePath(virtualFilePath);
    if (key.isEmpty()) {
        _setLastError(tr("File path: '%1' is not a valid path!").arg(virtualFilePath),
                      ZR_SOURCE_POS);
        return nullptr;
    }
    {
        ZrLoggedLocker locker(&m_locker);
        if (_isTaken(key)) {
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
    // Done before the store's lock is taken, because an item's own lock comes before it.
    item->_setStorage(this);
    ZrLoggedLocker locker(&m_locker);
    m_files.insert(key, item.get());
    if (m_hasUpperCaseKeys)
        _addUpperCaseKey(key);
    // The table holds the item from here on and the destructor deletes it; the caller only borrows
    // the pointer.
    return item.release();
}

ZrFileStorageItem* ZrFileStorage::addFile(const QString& virtualFilePath,
                                          const QString& physicalFilePath)
{
    return addFile(virtualFilePath, physicalFilePath, QString());
}

int ZrFileStorage::count() const
{
    ZrLoggedLocker locker(&m_locker);
    // A key moves from one table to the other and is not kept in both, so 3 items and 97 entries
    // are 100 files.
    return int(m_files.size() + m_entries.size());
}

quint64 ZrFileStorage::size() const
{
    ZrLoggedLocker locker(&m_locker);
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

// Refused, it makes no item: those made so far are all it gives.
const QHash<QString, ZrFileStorageItem*>& ZrFileStorage::files()
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't list files of storage: '%1'!").arg(m_virtualPath),
                        ZR_SOURCE_POS);
        return m_files;
    }
    ZrLoggedLocker locker(&m_locker);
    // keys() returns a list of its own, which is needed because _makeItem erases from m_entries
    // during the loop. An entry whose item cannot be allocated stays there and is absent from the
    // result.
    for (const QString& key : m_entries.keys())
        _makeItem(key);
    return m_files;
}

// An empty result means the path is no valid key, as for one that names an existing folder on
// disk. A relative path is resolved against the working directory: in "/work", "img/a.png" becomes
// "/work/img/a.png".
QString ZrFileStorage::normalizeFilePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QString();
    return unifyDriveAndSeparators(info.absoluteFilePath());
}

// Gives one spelling to paths that differ in drive letter case or separators: "c:\data\a.png"
// becomes "C:/data/a.png". Backslashes are replaced on every platform, also where they may be part
// of a file name.
QString ZrFileStorage::unifyDriveAndSeparators(const QString& absolutePath)
{
    QString key = absolutePath;
    if (key.size() > 1 && key.at(1) == QLatin1Char(':'))
        key[0] = key.at(0).toUpper();
    return QDir::toNativeSeparators(key).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Returns the key the entry is stored under, or an empty string when it was refused. Names that
// normalize to the same key collide: after "a.txt", "x/../a.txt" is refused.
QString ZrFileStorage::_addEntry(const QString& virtualFilePath, const QString& entryName,
                                 const unz64_file_pos& position)
{
    QString key = normalizeFilePath(virtualFilePath);
    if (key.isEmpty()) {
        _setLastError(tr("File path: '%1' is not a valid path!").arg(virtualFilePath),
                      ZR_SOURCE_POS);
        return QString();
    }
    ZrLoggedLocker locker(&m_locker);
    if (_isTaken(key)) {
        locker.unlock();
        _setLastError(tr("File path: '%1' already in the storage!").arg(key), ZR_SOURCE_POS);
        return QString();
    }
    // The offset is the length of the name buffer before this name is appended. Names are stored
    // as UTF-8, each ended by a zero byte: "a.txt" at 0 takes 6 bytes, so the next name starts at
    // 6.
    m_entries.insert(key, {m_entryNames.size(), position, false});
    m_entryNames += entryName.toUtf8();
    m_entryNames += '\0';
    if (m_hasUpperCaseKeys)
        _addUpperCaseKey(key);
    return key;
}

// The caller holds the store's lock. An empty upperKey asks for an exact match of key; otherwise
// upperKey alone decides and storedKey receives the spelling in the table. Null means that nothing
// matched or that the item could not be allocated.
ZrFileStorageItem* ZrFileStorage::_find(const QString& key, const QString& upperKey,
                                        QString& storedKey)
{
    if (upperKey.isEmpty()) {
        storedKey = key;
    } else {
        _makeUpperCaseKeys();
        const auto stored = m_upperCaseKeys.constFind(upperKey);
        if (stored == m_upperCaseKeys.constEnd())
            return nullptr;
        storedKey = stored.value();
    }
    const auto found = m_files.constFind(storedKey);
    if (found != m_files.constEnd())
        return found.value();
    return m_entries.contains(storedKey) ? _makeItem(storedKey) : nullptr;
}

// An item made for this one entry writes its copy and leaves it to the
// entry, which hands it to the entry's item once one is made.
bool ZrFileStorage::_extractWhenAdding(const QString& key, QuaZip& archive, bool toMemory,
                                       bool toFile, ZrError& error)
{
    if (toMemory) {
        ZrLoggedLocker locker(&m_locker);
        ZrFileStorageItem* item = _makeItem(key);
        // Extraction runs without the store's lock, since the item's lock comes before it and the
        // item reports its size through _increaseSize, which takes it.
        locker.unlock();
        if (item && item->_extractCurrent(archive, toMemory, toFile))
            return true;
        // Without an item the reason is the one _makeItem recorded on the store.
        error = ZrError(item ? item->lastErrorStr() : lastErrorStr());
        return false;
    }
    ZrLoggedLocker locker(&m_locker);
    const QString name = _entryName(m_entries.value(key));
    locker.unlock();
    bool wrote = false;
    {
        // Gives back what it counted when it goes, under the store's lock.
        ZrFileStorageItem writer(QString(), name);
        writer._setStorage(this);
        wrote = writer._extractCurrent(archive, false, toFile);
        if (!wrote)
            error = ZrError(writer.lastErrorStr());
        writer.m_wroteCopy = false;
    }
    // Taken only after the block above has destroyed the writer, whose destruction needs this same
    // lock.
    locker.relock();
    m_entries[key].wroteCopy = wrote;
    return wrote;
}

bool ZrFileStorage::_isTaken(const QString& key) const
{
    return m_files.contains(key) || m_entries.contains(key);
}

// The caller holds the store's lock and has made sure that key is in m_entries, as the iterator is
// used unchecked. If the allocation fails the entry stays, so a later call can try again.
ZrFileStorageItem* ZrFileStorage::_makeItem(const QString& key)
{
    const auto entry = m_entries.constFind(key);
    auto* item =
        new (std::nothrow) ZrFileStorageItem(QString(), _entryName(entry.value()), QString());
    if (!item) {
        _setLastError(tr("Couldn't allocate file storage item instance!"), ZR_SOURCE_POS);
        return nullptr;
    }
    // Not yet seen by other threads, and its lock comes before ours.
    item->m_storage = this;
    item->m_position = entry.value().position;
    item->m_wroteCopy = entry.value().wroteCopy;
    m_files.insert(key, item);
    // The name's bytes stay in m_entryNames: cutting them out would shift the offsets of the other
    // entries. The upper-case table needs no change, as the key is still the same.
    m_entries.erase(entry);
    return item;
}

void ZrFileStorage::_makeUpperCaseKeys()
{
    if (m_hasUpperCaseKeys)
        return;
    // Items come before entries, so an item's key wins over an entry's that differs only in case.
    // Keys added later are entered by addFile and _addEntry once the flag is set.
    for (auto it = m_files.keyBegin(); it != m_files.keyEnd(); ++it)
        _addUpperCaseKey(*it);
    for (auto it = m_entries.keyBegin(); it != m_entries.keyEnd(); ++it)
        _addUpperCaseKey(*it);
    m_hasUpperCaseKeys = true;
}

// Of keys that differ in case only, the first one stays.
void ZrFileStorage::_addUpperCaseKey(const QString& key)
{
    const QString upperCaseKey = key.toUpper();
    if (!m_upperCaseKeys.contains(upperCaseKey))
        m_upperCaseKeys.insert(upperCaseKey, key);
}

// Works out the path without making an item or a folder, so the file it names need not have been
// written. With the folder at "/tmp/x", the entry "img/a.png" gives "/tmp/x/img/a.png"; before a
// folder exists it gives "img/a.png".
QString ZrFileStorage::_physicalPathOfKey(const QString& key) const
{
    ZrLoggedLocker locker(&m_locker);
    const auto entry = m_entries.constFind(key);
    const ZrFileStorageItem* item = m_files.value(key);
    const QString name = entry != m_entries.constEnd() ? _entryName(entry.value())
                         : item                         ? item->m_compressedFilePath
                                                        : QString();
    const QString copy = _physicalPathOf(name);
    return copy.isEmpty() ? name : copy;
}

QString ZrFileStorage::_entryName(const Entry& entry) const
{
    // Reads up to the zero byte that _addEntry put after the name.
    return QString::fromUtf8(m_entryNames.constData() + entry.nameOffset);
}

void ZrFileStorage::_increaseSize(const int& size)
{
    ZrLoggedLocker locker(&m_locker);
    m_size += quint64(size);
}

void ZrFileStorage::_decreaseSize(const int& size)
{
    ZrLoggedLocker locker(&m_locker);
    // The size is unsigned, so a decrease must match an earlier increase: taking off more than was
    // counted would wrap to a huge number.
    m_size -= quint64(size);
}

void ZrFileStorage::_setExtractionRoot(const QString& root)
{
    // Read only when the folder is made, so a root set after that has no effect on it.
    m_extractionRoot = root;
}

// A folder that cannot be made now is tried again at the next write.
ZrExtractionFolder* ZrFileStorage::_extractionFolder(ZrError& error)
{
    ZrLoggedLocker locker(&m_folderLocker);
    if (m_extractionFolder)
        return m_extractionFolder.get();
    // A folder made from now on would miss the end() that _endExtractionFolder calls. One made
    // earlier is still handed out above.
    if (m_extractionFolderEnded) {
        error = ZrError(tr("The process is ending: no folder is made for the store!"));
        return nullptr;
    }
    auto folder = std::make_unique<ZrExtractionFolder>();
    if (!folder->create(m_extractionRoot, error))
        return nullptr;
    // Kept only after create succeeded; until then the member stays null, which is what lets the
    // next call try again.
    m_extractionFolder = std::move(folder);
    return m_extractionFolder.get();
}

ZrExtractionFolder* ZrFileStorage::_madeExtractionFolder() const
{
    ZrLoggedLocker locker(&m_folderLocker);
    // Null as long as no write has needed a folder; asking does not make one.
    return m_extractionFolder.get();
}

void ZrFileStorage::_endExtractionFolder()
{
    ZrLoggedLocker locker(&m_folderLocker);
    // Set under the lock that _extractionFolder makes the folder under, so none can appear between
    // the flag and end().
    m_extractionFolderEnded = true;
    if (m_extractionFolder)
        m_extractionFolder->end();
}

QString ZrFileStorage::_physicalPathOf(const QString& entryName) const
{
    ZrLoggedLocker locker(&m_folderLocker);
    if (!m_extractionFolder)
        return QString();
    return m_extractionFolder->path() + QLatin1Char('/') + _copyName(entryName);
}

// "a/../b.txt" goes where it is keyed, to b.txt: the system would resolve it
// through a folder "a" that need not exist.
QString ZrFileStorage::_copyName(const QString& entryName)
{
    return QDir::cleanPath(entryName);
}

ZrFileStoragePrivate::ZrFileStoragePrivate(const QString& archivePath)
    : m_readers(archivePath)
{
}

QuaZip* ZrFileStoragePrivate::archive() const
{
    // Null before setArchive and again after shareArchive; the handle stays owned here.
    return m_archive ? m_archive->archive.get() : nullptr;
}

void ZrFileStoragePrivate::setArchive(std::unique_ptr<ZrArchiveReaders::Reader> archive)
{
    m_archive = std::move(archive);
}

// The walk left the handle past the last entry, where it would refuse to
// open an entry reached by its position.
void ZrFileStoragePrivate::shareArchive()
{
    if (!m_archive)
        return;
    m_archive->archive->goToFirstFile();
    m_readers.giveBackListed(std::move(m_archive));
}

ZrArchiveReaders& ZrFileStoragePrivate::readers()
{
    return m_readers;
}

} // namespace Zr
