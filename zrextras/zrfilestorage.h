#ifndef ZRFILESTORAGE_H
#define ZRFILESTORAGE_H

#include "zrerror.h"
#include "zrextras_global.h"
#include "zrfilestorageitem.h"
#include "zrobject.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <quazip/unzip.h>

#include <memory>

class QuaZip;

namespace Zr {

class ZrExtractionFolder;
class ZrFileStoragePrivate;

// One store: its files keyed by normalised absolute paths under a virtual
// folder. A store over a zip archive owns open handles on the archive, which
// reads from any thread borrow, and makes an entry's item when the entry is
// first looked up: until then an entry costs its key, its name and where its
// record lies in the archive.
class ZREXTRAS_EXPORT ZrFileStorage : public QObject, public ZrObject
{
    Q_OBJECT

public:
    ZrFileStorage(const QString& virtualPath, const QString& compressedFile,
                  const QString& name = QString(), QObject* parent = nullptr);
    ~ZrFileStorage() override;

    static const QString className() { return QStringLiteral("ZrFileStorage"); }

    ZrFileStorageItem* addFile(const QString& virtualFilePath, const QString& physicalFilePath,
                               const QString& compressedFilePath);
    ZrFileStorageItem* addFile(const QString& virtualFilePath, const QString& physicalFilePath);

    int count() const;
    quint64 size() const;
    const QString& virtualPath() const;
    const QString& compressedFile() const;
    // Makes the items of entries not looked up yet.
    const QHash<QString, ZrFileStorageItem*>& files();

    // The key of a path: empty for a folder, otherwise the absolute path with
    // forward slashes and an upper-case drive letter.
    static QString normalizeFilePath(const QString& path);
    // The drive-letter and separator steps of the key, on an absolute path.
    static QString unifyDriveAndSeparators(const QString& absolutePath);

private:
    friend class ZrFileStorageItem;
    friend class ZrFileStorages;

    // An archive entry under its virtual path, without an item yet, with
    // where its record lies in the archive's directory: its key, or an empty
    // string when the path is taken or no path.
    QString _addEntry(const QString& virtualFilePath, const QString& entryName,
                      const unz64_file_pos& position);
    // The item of a key, made on an entry's first lookup; storedKey is set
    // to the key as stored. An upper-cased key ignores case, an empty one
    // does not. Runs under the store's lock.
    ZrFileStorageItem* _find(const QString& key, const QString& upperKey, QString& storedKey);
    // Reads an entry while the archive is added, at the archive's current
    // entry: its bytes are kept as asked, and only an entry kept in memory
    // gets its item now. error is set to why not.
    bool _extractWhenAdding(const QString& key, QuaZip& archive, bool toMemory, bool toFile,
                            ZrError& error);
    // Where the copy of a key's entry goes, or its name while the store has
    // no folder yet.
    QString _physicalPathOfKey(const QString& key) const;
    void _increaseSize(const int& size);
    void _decreaseSize(const int& size);
    // The extraction folder the store's own folder is made in, once needed.
    void _setExtractionRoot(const QString& root);
    // The store's own folder its archive's entries are written to, made at
    // the first write: null with error set when it cannot be made.
    ZrExtractionFolder* _extractionFolder(ZrError& error);
    // The store's folder, when it was made; null otherwise.
    ZrExtractionFolder* _madeExtractionFolder() const;
    // Removes the store's folder as the process ends, while the store lives
    // on for threads that still read it: no folder is made afterwards.
    void _endExtractionFolder();
    // Where an entry's copy goes: its cleaned name inside the store's
    // folder; empty while the store has none.
    QString _physicalPathOf(const QString& entryName) const;
    // The path of an entry's copy inside the store's folder.
    static QString _copyName(const QString& entryName);

    // An archive entry without an item: where its name starts in
    // m_entryNames, where its record lies in the archive's directory, and
    // whether its copy was written while adding.
    struct Entry
    {
        qsizetype nameOffset = 0;
        unz64_file_pos position{};
        bool wroteCopy = false;
    };

    bool _isTaken(const QString& key) const;
    ZrFileStorageItem* _makeItem(const QString& key);
    void _makeUpperCaseKeys();
    void _addUpperCaseKey(const QString& key);
    QString _entryName(const Entry& entry) const;

    // Lock order, the one that every path keeps: the stores' list, then an
    // item, then its store (this lock), then the store's folder. A store never
    // takes an item's lock under its own: an item locks its store to count
    // its bytes.
    mutable QMutex m_locker;
    const QString m_virtualPath;
    QHash<QString, ZrFileStorageItem*> m_files;
    QHash<QString, Entry> m_entries;
    // The entries' names in UTF-8, each ended by a NUL.
    QByteArray m_entryNames;
    // Upper-cased key to stored key, for lookups that ignore case; made on
    // the first such lookup.
    QHash<QString, QString> m_upperCaseKeys;
    bool m_hasUpperCaseKeys = false;
    const QString m_compressedFile;
    // The archive's handles.
    const std::unique_ptr<ZrFileStoragePrivate> d;
    QString m_extractionRoot;
    // Guards the store's folder, made once by whichever thread writes first;
    // taken after the item's and the store's lock, never before them.
    mutable QMutex m_folderLocker;
    std::unique_ptr<ZrExtractionFolder> m_extractionFolder;
    bool m_extractionFolderEnded = false;
    quint64 m_size = 0;
};

} // namespace Zr

#endif
