#include "zrrenderqueue.h"

#include "zrloggedlocker.h"
#include "zrrendercollection.h"

#include <QPointer>
#include <QThread>

#include <algorithm>

namespace Zr {

ZrRenderQueue::ZrRenderQueue(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
    // Qt makes an object's weak reference with its first QPointer, unordered
    // with another thread making one at once: made here, later ones on any
    // thread only count it.
    const QPointer<ZrRenderQueue> weakReference(this);
}

ZrRenderQueue::~ZrRenderQueue() = default;

bool ZrRenderQueue::add(ZrRenderQueueItem* pItem, ZrRenderCollection* rc)
{
    ZrLoggedLocker locker(&m_lock);
    // An item added again while another thread still tears it down.
    _waitForOtherThreads(pItem);
    const QString key = pItem->name();
    if (m_items.contains(key)) {
        _writeLog(QStringLiteral("Item name: '%1' is already exist in render queue!").arg(key),
                  QtWarningMsg, ZR_SOURCE_POS);
        return false;
    }
    m_items.insert(key, pItem);
    // An item deleted while queued must not be walked again.
    connect(pItem, &QObject::destroyed, this, [this, pItem] { _forget(pItem); },
            Qt::DirectConnection);
    _runHook(locker, pItem, [pItem, rc] { pItem->_attemptInitialize(rc); });
    return true;
}

void ZrRenderQueue::remove(ZrRenderQueueItem* pItem, ZrRenderCollection* rc)
{
    ZrLoggedLocker locker(&m_lock);
    // Its tear-down must not run beside a hook of it on another thread.
    _waitForOtherThreads(pItem);
    if (_take(pItem))
        _runHook(locker, pItem, [pItem, rc] { pItem->tearDown(rc); });
}

bool ZrRenderQueue::_take(ZrRenderQueueItem* item)
{
    // Looked for by address first: one that a hook deleted meanwhile is gone
    // from the map, and must not be read.
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end())
        return false;
    // Added under two names when renamed in between: the current one goes.
    if (const auto named = m_items.find(item->name());
        named != m_items.end() && named.value() == item)
        it = named;
    m_items.erase(it);
    ++m_removals;
    if (std::find(m_items.cbegin(), m_items.cend(), item) == m_items.cend())
        disconnect(item, &QObject::destroyed, this, nullptr);
    return true;
}

void ZrRenderQueue::_forget(QObject* item)
{
    ZrLoggedLocker locker(&m_lock);
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it.value() == item) {
            it = m_items.erase(it);
            ++m_removals;
        } else
            ++it;
    }
}

QMap<QString, ZrRenderQueueItem*> ZrRenderQueue::items()
{
    ZrLoggedLocker locker(&m_lock);
    return m_items;
}

void ZrRenderQueue::_waitForOtherThreads(const ZrRenderQueueItem* item)
{
    const Qt::HANDLE self = QThread::currentThreadId();
    const auto othersRun = [this, item, self] {
        return std::any_of(m_running.cbegin(), m_running.cend(), [item, self](const RunningHook* hook) {
            return hook->item == item && hook->thread != self;
        });
    };
    while (othersRun()) {
        ++m_waiters;
        m_hookEnded.wait(&m_lock);
        --m_waiters;
    }
}

// Under the lock.
void ZrRenderQueue::_setRunning(RunningHook& running, const ZrRenderQueueItem* item)
{
    running.item = item;
    if (m_waiters > 0)
        m_hookEnded.wakeAll();
}

bool ZrRenderQueue::_runHook(ZrLoggedLocker& locker, ZrRenderQueueItem* item,
                             const std::function<void()>& hook)
{
    RunningHook running{item, QThread::currentThreadId()};
    m_running.append(&running);
    locker.unlock();
    const QPointer<ZrRenderQueue> alive(this);
    hook();
    if (!alive)
        return false;
    locker.relock();
    m_running.removeOne(&running);
    _setRunning(running, nullptr);
    locker.unlock();
    return true;
}

// One hold of the lock an item, the end of one hook and the start of the
// next: a frame over many items pays little for it.
void ZrRenderQueue::_walk(const std::function<void(ZrRenderQueueItem*)>& visit)
{
    ZrLoggedLocker locker(&m_lock);
    const QMap<QString, ZrRenderQueueItem*> walked = m_items;
    const quint64 removalsBefore = m_removals;
    RunningHook running{nullptr, QThread::currentThreadId()};
    m_running.append(&running);
    const QPointer<ZrRenderQueue> alive(this);
    for (auto it = walked.cbegin(); it != walked.cend(); ++it) {
        ZrRenderQueueItem* item = it.value();
        _setRunning(running, nullptr);
        _waitForOtherThreads(item);
        // Removed or deleted since the walk began.
        if (m_removals != removalsBefore && m_items.value(it.key()) != item)
            continue;
        _setRunning(running, item);
        locker.unlock();
        visit(item);
        if (!alive)
            return;
        locker.relock();
    }
    m_running.removeOne(&running);
    _setRunning(running, nullptr);
}

void ZrRenderQueue::initializeItems(ZrRenderCollection* rc)
{
    _walk([rc](ZrRenderQueueItem* item) { item->_attemptInitialize(rc); });
}

void ZrRenderQueue::tearDownItems(ZrRenderCollection* rc)
{
    _walk([rc](ZrRenderQueueItem* item) { item->tearDown(rc); });
}

void ZrRenderQueue::renderItems(ZrRenderCollection* rc)
{
    ZrShaderProgram& shaders = rc->shaders();
    _walk([rc, &shaders](ZrRenderQueueItem* item) {
        if (!item->visible())
            return;
        if (!item->isInitialized()) {
            if (item->_initializeDue())
                item->_attemptInitialize(rc);
            return;
        }
        shaders.loadObjectMatrix(item->toMatrix());
        item->render(rc);
    });
}

void ZrRenderQueue::painterRenderItems(ZrRenderCollection* rc)
{
    _walk([rc](ZrRenderQueueItem* item) {
        if (item->visible() && item->isInitialized())
            item->painterRender(rc);
    });
}

} // namespace Zr
