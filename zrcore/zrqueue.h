#ifndef ZRQUEUE_H
#define ZRQUEUE_H

#include "zrcachefolder.h"
#include "zrcore_global.h"
#include "zrfolderlock.h"
#include "zrmetaqueueitem.h"
#include "zrobject.h"
#include "zrqueueitemiface.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class ZrConfigIface;

namespace Zr {

class ZrCacheLineReader;
class ZrCacheFileLedger;
class ZrCacheFileWriter;
class ZrCacheRemovalJournal;

// A thread-safe work queue of text items that outlives the process: at most
// maxItemOnMemory records (0: no limit) wait in memory, the rest go in
// batches to cache files in cacheDir. A cache file stays until every record
// it held is removed, or until what is left of it has been written again
// and flushed to disk, so a killed process loses none of the records in
// files; the records waiting in memory below the limit and those of an
// unfinished batch reach a file only when the queue is destroyed, and a
// kill loses them. A removal of a record that a file still holds is written
// to the folder's removal journal in batches of ten, or half a second after
// it returned, whichever comes first: after a kill only the removals of
// that last batch come back. After a restart the queue serves what is left
// oldest first, whatever the clock did. One queue at a time holds a folder.
class ZRCORE_EXPORT ZrQueue : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrQueue(const QString& name = QString(), uint maxItemOnMemory = 0,
                     QString cacheDir = QString(), QObject* parent = nullptr);
    ~ZrQueue() override;

    static const QString className() { return QStringLiteral("ZrQueue"); }

    bool enqueueItem(const ZrQueueItemIface* item, const QString& id, const QString& type);
    // The uuid of the first item not handed out yet, empty when there is none.
    QString dequeueItem(QString& data, QString* id = nullptr, QString* type = nullptr,
                        quint64* time = nullptr);
    // Removes a handed-out item, or hands it back to its old place.
    bool updateItem(const QString& uuid, const bool remove);

private:
    friend class ZrQueuePool;

    // A part of what the queue holds, in service order: the records of one
    // cache file, or records that are in none.
    struct Part
    {
        quint32 cacheFile = 0;
        QString path;
        QList<ZrMetaQueueItem> records;
    };

    // Takes over a folder lock that its predecessor holds, and the items it
    // had handed out, whatever the limit.
    ZrQueue(const QString& name, uint maxItemOnMemory, QString cacheDir, QObject* parent,
            ZrFolderLock* heldLock, const QSet<QString>& handedOut);

    bool _createCacheDir();
    bool _mapCacheDir();
    bool _readCache();
    bool _writeCache(const bool force);

    void _open();
    void _close();
    QList<Part> _partsInOrder();
    QList<quint64> _sequencesOf(const QList<Part>& parts);
    void _writeParts(QList<Part>& parts);
    void _reportLost(qsizetype count);
    // For the pool: whether this queue holds that folder.
    bool _holdsFolder(const QString& folder) const;
    // For the pool: writes what this queue holds and gives its folder to the
    // queue that make() creates; null, and this queue as it was, when none
    // can be made. The items handed out stay handed out, and are finished
    // through this queue or its successor alike.
    ZrQueue* _handOver(const std::function<ZrQueue*(ZrFolderLock*, const QSet<QString>&)>& make);

    bool _lockCacheDir();
    void _removeLeftovers();
    void _listCacheFiles();
    void _journalRemoval(const QString& key);
    QStringList _liveRemovals() const;
    void _compactRemovals();
    static bool _fitsCacheFile(const ZrMetaQueueItem& record);
    bool _isMemoryFull() const;
    bool _hasCacheToRead() const;
    bool _refillOne();
    void _noteDamage(ZrMetaQueueItem::LineFault fault);
    bool _finishReading();
    QList<ZrMetaQueueItem> _recordsOf(quint32 cacheFile) const;
    QString _rewriteCacheFile(quint32 cacheFile);
    bool _dropCacheFile(quint32 cacheFile);
    void _setAside(const QString& path);
    bool _copyAside(const QString& path);

    quint32 m_maxItemOnMemory;
    QString m_cacheDir;
    ZrCacheFolder m_folder;
    QStringList m_cacheFiles;
    QMutex m_locker;
    QList<ZrMetaQueueItem> m_memory;
    QList<ZrMetaQueueItem> m_readBuffer;
    QList<ZrMetaQueueItem> m_writeBuffer;
    ZrFolderLock m_folderLock;
    // Why the queue takes nothing: the folder is held by another queue, could
    // not be locked, or was handed over. Empty while it works.
    QString m_refusal;
    QPointer<ZrQueue> m_successor;
    // The cache file being read: open while its records are read in parts.
    std::unique_ptr<ZrCacheLineReader> m_reader;
    quint32 m_readerFile = 0;
    std::unique_ptr<ZrCacheFileWriter> m_writer;
    std::unique_ptr<ZrCacheFileLedger> m_ledger;
    std::unique_ptr<ZrCacheRemovalJournal> m_journal;
    // Keys of the journal not met yet in the files this queue found at start.
    QSet<QString> m_unseenRemovals;
    qsizetype m_earlierFilesLeft = 0;
    // Items the predecessor handed out, to be loaded handed out.
    QSet<QString> m_handedOut;
};

// Named queues made on request or from configuration; an unknown name gets
// the shared dummy queue with a warning. A name added again over the folder
// its queue holds (the same folder, whatever path leads to it) gets a new
// queue that takes over the folder and the items, those handed out still
// handed out; the replaced one stays, taking no more items. Adds run one at
// a time.
class ZRCORE_EXPORT ZrQueuePool : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrQueuePool(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrQueuePool() override;

    static const QString className() { return QStringLiteral("ZrQueuePool"); }
    static ZrQueuePool* globalInstance();

    void add(const QString& name, const uint maxItemOnMemory, const QString& cacheDir);
    void addFromConfig(const QString& prefix, ZrConfigIface* config);
    ZrQueue* queue(const QString& name);
    QMap<QString, ZrQueue*> queues();
    bool contains(const QString& name);
    void remove(const QString& name);
    void removeAll();

private:
    static void _emptyGlobalInstance();

    QMutex m_locker;
    QMap<QString, ZrQueue*> m_queues;
    // Held for a whole add, queue construction included: two adds of one
    // name would otherwise make two queues on one folder.
    QMutex m_addLocker;

    static ZrQueuePool* glb_pInstance;
};

} // namespace Zr

#endif
