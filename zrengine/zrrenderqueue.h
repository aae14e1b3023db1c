#ifndef ZRRENDERQUEUE_H
#define ZRRENDERQUEUE_H

#include "zrengine_global.h"
#include "zrobject.h"
#include "zrrenderqueueitem.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <functional>

namespace Zr {

class ZrLoggedLocker;
class ZrOpenGLWindow;
class ZrRenderCollection;

// The items one window draws, keyed by their names at the time they were added
// and walked in name order. It does not own them; one that is deleted while
// queued is dropped without a tear-down. No hook runs under the queue's lock:
// a walk goes over the items queued when it began, skipping each one removed
// or deleted before its turn, so a hook may add, remove or delete items, its
// own among them, or the queue itself. The hooks of one item never run on two
// threads at once: adding, removing or walking to an item waits for a hook of
// it that another thread runs to return.
class ZRENGINE_EXPORT ZrRenderQueue : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrOpenGLWindow;

public:
    explicit ZrRenderQueue(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrRenderQueue() override;

public slots:
    static const QString className() { return QStringLiteral("ZrRenderQueue"); }

    virtual bool add(Zr::ZrRenderQueueItem* pItem, Zr::ZrRenderCollection* rc);
    virtual void remove(Zr::ZrRenderQueueItem* pItem, Zr::ZrRenderCollection* rc);
    QMap<QString, Zr::ZrRenderQueueItem*> items();

protected:
    virtual void initializeItems(ZrRenderCollection* rc);
    virtual void tearDownItems(ZrRenderCollection* rc);
    virtual void renderItems(ZrRenderCollection* rc);
    virtual void painterRenderItems(ZrRenderCollection* rc);

private:
    // A hook of the item that the thread runs.
    struct RunningHook
    {
        const ZrRenderQueueItem* item;
        Qt::HANDLE thread;
    };

    void _forget(QObject* item);
    // Removes the item from the map; false when it was not queued.
    bool _take(ZrRenderQueueItem* item);
    // The items queued now, each handed to visit if still queued at its turn.
    void _walk(const std::function<void(ZrRenderQueueItem*)>& visit);
    // Under the lock: until no other thread runs a hook of the item.
    void _waitForOtherThreads(const ZrRenderQueueItem* item);
    // Under the lock: the item whose hook the thread runs now, if any.
    void _setRunning(RunningHook& running, const ZrRenderQueueItem* item);
    // Called under the lock, which it lets go for the hook; false when the
    // hook destroyed the queue.
    bool _runHook(ZrLoggedLocker& locker, ZrRenderQueueItem* item,
                  const std::function<void()>& hook);

    QMutex m_lock;
    QWaitCondition m_hookEnded;
    QMap<QString, ZrRenderQueueItem*> m_items;
    QList<RunningHook*> m_running;
    int m_waiters = 0;
    // Items taken out so far: a walk looks its items up only after one was.
    quint64 m_removals = 0;
};

} // namespace Zr

#endif
