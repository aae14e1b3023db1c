#ifndef ZRQUEUE_H
#define ZRQUEUE_H

#include "zrcore_global.h"
#include "zrobject.h"
#include "zrqueueitemiface.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class ZrConfigIface;

namespace Zr {

class ZrFolderLock;
struct ZrQueuePrivate;

// A thread-safe work queue of text items that outlives the process: at most
// maxItemOnMemory records (0: no limit) wait in memory, the rest go in
// batches to cache files in cacheDir. A cache file stays until every record
// it held is removed, or until what is left of it has been written again
// and flushed to disk, so a killed process loses none of the records in
// files; the records waiting in memory below the limit and those of an
// unfinished batch reach a file only when the queue is destroyed or the
// process ends, whoever keeps the queue, and a kill loses them. A removal
// of a record that a file still holds is written to the folder's removal
// journal in batches of ten, or half a second after it returned, whichever
// comes first: after a kill only the removals of that last batch come back.
// After a restart the queue serves what is left oldest first, whatever the
// clock did, or a file that could not be read for a while. One queue at a
// time holds a folder, and a descriptor kept for what its close writes.
class ZRCORE_EXPORT ZrQueue : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrQueue(const QString& name = QString(), uint maxItemOnMemory = 0,
                     QString cacheDir = QString(), QObject* parent = nullptr);
    ~ZrQueue() override;

    static const QString className() { return QStringLiteral("ZrQueue"); }

    bool enqueueItem(const ZrQueueItemIface* item, const QString& id, const QString& type);
    // The uuid of the first item not handed out yet; empty when there is
    // none, or when a cache file that cannot be read now comes first, and
    // then the last error says why.
    QString dequeueItem(QString& data, QString* id = nullptr, QString* type = nullptr,
                        quint64* time = nullptr);
    // Removes a handed-out item, or hands it back to its old place; true
    // when it did. What the refill after a removal meets (a cache file that
    // cannot be read now, or a damaged one) sets the last error, not the answer.
    bool updateItem(const QString& uuid, const bool remove);

protected:
    // Every error recorded is numbered: the store takes back only its own.
    void _resetLastError() override;
    void _setLastError(const QString& message, const QString& sourceFile, int line,
                       const QString& function) override;

private:
    friend class ZrQueuePool;
    friend struct ZrQueuePrivate;

    // Takes over a folder lock that its predecessor holds, and the items it
    // had handed out, whatever the limit.
    ZrQueue(const QString& name, uint maxItemOnMemory, QString cacheDir, QObject* parent,
            ZrFolderLock* heldLock, const QSet<QString>& handedOut);
    // For the pool: takes nothing, for the reason given, and touches no folder.
    ZrQueue(const QString& name, const QString& refusal, QObject* parent);

    // For the pool: whether this queue holds that folder.
    bool _holdsFolder(const QString& folder) const;
    // For the pool: why this queue takes nothing; empty while it works.
    QString _refusal() const;
    // For the pool: whether this queue takes nothing for good.
    bool _isClosed() const;
    // For the pool: a queue that takes nothing for good gives the new reason
    // from now on; one that works is left as it is.
    void _refuseFor(const QString& refusal);
    // For the pool: writes what this queue holds and gives its folder to the
    // queue that make() creates; null, and this queue as it was, when none
    // can be made or the one made cannot use the folder (refusal says why).
    // The items handed out stay handed out, and are finished through this
    // queue or its successor alike.
    ZrQueue* _handOver(const std::function<ZrQueue*(ZrFolderLock*, const QSet<QString>&)>& make, QString& refusal);
    // For the pool: once callers in flight are done, writes what this queue
    // holds, lets go of its folder and frees its store; from then on it takes
    // nothing, for the reason given unless it had one already.
    void _close(const QString& refusal);

    // Set for life; a forked child keeps its copy of a parent's as it is.
    std::unique_ptr<ZrQueuePrivate> d;
};

// Named queues made on request or from configuration; a name never added
// gets the shared dummy queue with a warning. A queue that cannot use its
// folder is not added: the pool's last error says why, and unless a working
// queue is under the name already, the name gets a queue that refuses every
// item for that reason, so that no item goes to the dummy queue. A name
// added again over the folder its queue holds (the same folder, whatever
// path leads to it) gets a new queue that takes over the folder and the
// items, those handed out still handed out; the replaced one takes no more
// items. Adds run one at a time. A removed queue writes what it holds and
// then takes nothing, with the reason as its last error. A queue the pool
// handed out may still be held by other threads: removed or replaced, it
// keeps only what their calls need until the pool goes. One never handed
// out goes at once. Its locks cover its lists only: the caller's code that
// sees its queues join it, move or go may call it again.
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
    static void _settleGlobalInstance();
    // False once the pool is gone: each of these sends events that the
    // caller's code sees, and that code may delete the pool.
    bool _settle();
    bool _adopt(ZrQueue* queue);
    bool _release(ZrQueue* queue);
    // Outside every pool lock: hands the queue this thread made, if any, to
    // the pool's family, then tidies.
    bool _place(ZrQueue* made);
    // Outside every pool lock: parents and deletes the queues as decided,
    // by one thread at a time for all.
    bool _tidy();
    // Why the add failed, empty when it did not; under the add lock. made:
    // the queue it made, if any.
    QString _add(const QString& name, const uint maxItemOnMemory, const QString& cacheDir, ZrQueue*& made);
    ZrQueue* _handOut(ZrQueue* queue);
    ZrQueue* _enterRefused(const QString& name, const QString& refusal);
    // Unrefused: the pool's own end closes its queues whenever it comes.
    void _removeAll();
    void _closeRemoved(ZrQueue* queue);
    void _drop(ZrQueue* queue);

    QMutex m_locker;
    QMap<QString, ZrQueue*> m_queues;
    // Every queue the pool frees as it goes, and those no one can hold any
    // more, which go once they are no longer its children.
    QList<ZrQueue*> m_owned;
    QList<ZrQueue*> m_gone;
    // Whether a thread tidies now, and whether it is to look once more.
    bool m_tidying = false;
    bool m_untidy = false;
    // Held for a whole add, queue construction included: two adds of one
    // name would otherwise make two queues on one folder.
    QMutex m_addLocker;

    static ZrQueuePool* glb_pInstance;
};

} // namespace Zr

#endif
