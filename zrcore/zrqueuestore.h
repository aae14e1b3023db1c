#ifndef ZRQUEUESTORE_H
#define ZRQUEUESTORE_H

#include "zrcachefileledger.h"
#include "zrcachefolder.h"
#include "zrcacheremovaljournal.h"
#include "zrerror.h"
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

namespace Zr {

class ZrCacheLineReader;
class ZrCacheFileWriter;

// Where a store's reports go: its queue's last error and log. Each error
// is numbered, so that what was said of a passing state is taken back when
// it ends, unless something was said since.
class ZrQueueReports
{
public:
    // Sets the last error and logs it; the number of this report.
    virtual quint64 error(const ZrError& error, const char* file, int line, const char* function) = 0;
    virtual void log(const QString& message, QtMsgType type, const char* file, int line, const char* function) = 0;
    // Whether the last error is still the one of that report.
    virtual bool stands(quint64 report) const = 0;
    // Clears the last error while it is still the one of that report.
    virtual void takeBack(quint64 report) = 0;

protected:
    ~ZrQueueReports() = default;
};

// What an open ZrQueue holds: its records in memory and in the files of its
// cache folder, in service order. Every file is reached through the folder's
// handle. The queue locks around every call and takes the store's reports.
// The store writes what it holds as it goes, when its queue closes for good.
class ZrQueueStore
{
public:
    // Takes over the folder lock a predecessor held (when heldLock is not
    // null) and the items it had handed out, and loads what the folder holds.
    ZrQueueStore(ZrQueueReports& reports, uint maxItemOnMemory, const QString& cacheDir, ZrFolderLock* heldLock,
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
    bool updateItem(const QString& uuid, const bool remove);
    static ZrError notFound(const QString& uuid);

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
    bool _createCacheDir(ZrError& error);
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
    void _refill();
    void _takeNextFile();
    void _stall(const ZrError& error);
    void _endStall();
    void _takeBack(quint64& report);
    void _readLine(QByteArrayView bytes);
    void _passOverCutLine();
    void _noteDamage(ZrMetaQueueItem::LineFault fault);
    void _reportDamage(const ZrCacheFileLedger::File& file, const QString& aside, const ZrError& error);
    bool _finishReading();
    QList<ZrMetaQueueItem> _recordsOf(quint32 cacheFile) const;
    QString _rewriteCacheFile(quint32 cacheFile);
    bool _dropCacheFile(quint32 cacheFile);

    void _setLastError(const QString& message, const char* file, int line, const char* function);
    void _writeLog(const QString& message, QtMsgType type, const char* file, int line, const char* function);

    ZrQueueReports& m_reports;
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
    // use. Why, and the report that last said so (0: none since it began).
    bool m_stalled = false;
    ZrError m_stall;
    quint64 m_stallReport = 0;
    // Said while every record the memory may hold is handed out and more
    // wait beyond them; taken back once an item is handed out again.
    quint64 m_allHandedOutReport = 0;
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
