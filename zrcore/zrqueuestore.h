#ifndef ZRQUEUESTORE_H
#define ZRQUEUESTORE_H

#include "zrcachefileledger.h"
#include "zrcachefolder.h"
#include "zrcacheremovaljournal.h"
#include "zrfolderlock.h"
#include "zrmetaqueueitem.h"
#include "zrqueueitemiface.h"
#include "zruniquefd.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Zr {

class ZrCacheLineReader;
class ZrCacheFileWriter;
class ZrQueue;

// What an open ZrQueue holds: its records in memory and in the files of its
// cache folder, in service order. Every file is reached through the folder's
// handle. The queue locks around every call and reports through q. The store
// writes what it holds as it goes, when its queue closes for good.
class ZrQueueStore
{
public:
    // Takes over the folder lock a predecessor held (when heldLock is not
    // null) and the items it had handed out, and loads what the folder holds.
    ZrQueueStore(ZrQueue* q, uint maxItemOnMemory, const QString& cacheDir, ZrFolderLock* heldLock,
                 const QSet<QString>& handedOut);
    ~ZrQueueStore();
    ZrQueueStore(const ZrQueueStore&) = delete;
    ZrQueueStore& operator=(const ZrQueueStore&) = delete;

    // Why the store takes nothing: its folder could not be kept. Empty while it works.
    const QString& refusal() const { return m_refusal; }
    // A fresh record; the store checks that it can stand in a cache file.
    bool enqueueItem(ZrMetaQueueItem&& record);
    // The outputs are set only when an item is handed out.
    QString dequeueItem(QString& data, QString* id, QString* type, quint64* time);
    // Nothing, with nothing recorded, when no record has that uuid.
    std::optional<bool> updateItem(const QString& uuid, const bool remove);

    bool holdsFolder(const QString& folder) const;
    QString folderPath() const;
    QSet<QString> handedOutKeys() const;
    // Writes what the store holds and lets go of the folder, but for its
    // lock, which a successor may take; reopen() takes the folder again.
    ZrFolderLock* closeForHandOver();
    void reopen();

private:
    // A part of what the queue holds, in service order: the records of one
    // cache file, or records that are in none.
    struct Part
    {
        quint32 cacheFile = 0;
        QString path;
        QList<ZrMetaQueueItem> records;
    };

    void _openOrLetGo(ZrFolderLock* handedBy);
    void _open();
    void _close();
    bool _createCacheDir(QString* reason = nullptr);
    bool _mapCacheDir();
    bool _readCache();
    bool _writeCache(const bool force);
    QString _closeWriter();
    void _keep(ZrMetaQueueItem&& record);
    void _takeKept(qsizetype count);

    QList<Part> _partsInOrder();
    QList<quint64> _sequencesOf(const QList<Part>& parts);
    void _writeParts(QList<Part>& parts);
    void _reportLost(qsizetype count);
    void _reportUtcNames();

    bool _lockCacheDir();
    bool _giveUpFolder(const QString& refusal);
    void _removeLeftovers(const QStringList& names);
    void _listCacheFiles(const QStringList& names);
    bool _loadRemovals();
    bool _journalRemoval(const QString& key, quint32 cacheFile);
    bool _dropRemovalsOfNoFile();
    QList<ZrCacheRemovalJournal::Removal> _liveRemovals() const;
    void _compactRemovals();
    void _dropEmptiedFiles();
    void _writeRemovals();
    static bool _fitsCacheFile(const ZrMetaQueueItem& record);
    bool _isMemoryFull() const;
    bool _hasCacheToRead() const;
    bool _waitsOutsideMemory() const;
    bool _refill();
    void _takeNextFile();
    void _stall(const QString& message);
    void _endStall();
    void _takeBack(QString& reported);
    void _readLine(QByteArrayView bytes);
    void _noteDamage(ZrMetaQueueItem::LineFault fault);
    void _reportDamage(const ZrCacheFileLedger::File& file, const QString& aside, const QString& error);
    bool _finishReading();
    QList<ZrMetaQueueItem> _recordsOf(quint32 cacheFile) const;
    QString _rewriteCacheFile(quint32 cacheFile);
    bool _dropCacheFile(quint32 cacheFile);

    void _setLastError(const QString& message, const char* file, int line, const char* function);
    void _writeLog(const QString& message, QtMsgType type, const char* file, int line, const char* function);

    ZrQueue* const q;
    quint32 m_maxItemOnMemory;
    QString m_cacheDir;
    ZrCacheFolder m_folder;
    // Held from the start for the close: with it, what the close writes
    // finds a descriptor free however many the process took meanwhile.
    ZrUniqueFd m_reserve;
    QStringList m_cacheFiles;
    QList<ZrMetaQueueItem> m_memory;
    QList<ZrMetaQueueItem> m_readBuffer;
    QList<ZrMetaQueueItem> m_writeBuffer;
    // What this queue wrote to its cache files and has not served, oldest
    // first: the records of each file closed, then those of the file being
    // written, in chunks of memory each filled once.
    struct KeptFile
    {
        QString path;
        qsizetype records = 0;
    };
    QList<QList<ZrMetaQueueItem>> m_kept;
    QList<KeptFile> m_keptFiles;
    qsizetype m_keptWriting = 0;
    // Records ever put in the last chunk: its room ends there.
    qsizetype m_keptInLast = 0;
    ZrFolderLock m_folderLock;
    // Why the store takes nothing: the folder is held by another queue, or
    // could not be made, opened, locked or listed. Empty while it works.
    QString m_refusal;
    // The cache file being read: open while its records are read in parts.
    std::unique_ptr<ZrCacheLineReader> m_reader;
    quint32 m_readerFile = 0;
    // The first file left cannot be opened or read for want of a resource:
    // nothing behind it is served, and reading waits for the queue's next
    // use. What was last said of it.
    bool m_stalled = false;
    QString m_stallReported;
    // Said while every record the memory may hold is handed out and more
    // wait beyond them; taken back once an item is handed out again.
    QString m_allHandedOutReported;
    bool m_utcNamesReported = false;
    std::unique_ptr<ZrCacheFileWriter> m_writer;
    std::unique_ptr<ZrCacheFileLedger> m_ledger;
    std::unique_ptr<ZrCacheRemovalJournal> m_journal;
    // Keys of the journal not met yet in the files this queue found at
    // start, each with its file's tag.
    QHash<QString, QString> m_unseenRemovals;
    qsizetype m_earlierFilesLeft = 0;
    // Items the predecessor handed out, to be loaded handed out.
    QSet<QString> m_handedOut;
};

} // namespace Zr

#endif
