#ifndef ZRQUEUE_H
#define ZRQUEUE_H

#include "zrcore_global.h"
#include "zrmetaqueueitem.h"
#include "zrobject.h"
#include "zrqueueitemiface.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <memory>

class QFile;
class ZrConfigIface;

namespace Zr {

class ZrCacheLineReader;

// A thread-safe work queue of text items that outlives the process: at most
// maxItemOnMemory records (0: no limit) wait in memory, the rest go in
// batches to cache files in cacheDir, and the destructor writes every record
// it holds so that the next queue on the folder loads them again.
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
    bool _createCacheDir();
    bool _mapCacheDir();
    bool _readCache();
    bool _writeCache(const bool force);

    static bool _fitsCacheFile(const ZrMetaQueueItem& record);
    bool _isMemoryFull() const;
    bool _hasCacheToRead() const;
    bool _refillOne();
    void _noteDamage(ZrMetaQueueItem::LineFault fault);
    bool _finishReading();
    bool _openNewCacheFile(QFile& file);
    void _setAside(const QString& path);

    quint32 m_maxItemOnMemory;
    QString m_cacheDir;
    QStringList m_cacheFiles;
    QMutex m_locker;
    QList<ZrMetaQueueItem> m_memory;
    QList<ZrMetaQueueItem> m_readBuffer;
    QList<ZrMetaQueueItem> m_writeBuffer;
    // The cache file being read: open while its records are read in parts.
    std::unique_ptr<ZrCacheLineReader> m_reader;
    bool m_readerDamaged = false;
    // The stamps of the last batch written and the counter that comes next
    // for them: many batches share one millisecond.
    quint64 m_lastFirstTime = 0;
    quint64 m_lastLastTime = 0;
    QString m_lastStem;
    int m_nextCounter = 0;
};

// Named queues made on request or from configuration; an unknown name gets
// the shared dummy queue with a warning.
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
    static void _destroyGlobalInstance();

    QMutex m_locker;
    QMap<QString, ZrQueue*> m_queues;

    static ZrQueuePool* glb_pInstance;
};

} // namespace Zr

#endif
