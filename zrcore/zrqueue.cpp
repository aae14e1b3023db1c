#include "zrqueue.h"
#include "zrqueue_p.h"

#include "zrconfigiface.h"
#include "zrloggedlocker.h"
#include "zrmadeonce.h"
#include "zrmainthread.h"
#include "zrprocessend.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <new>
#include <utility>

namespace Zr {

namespace {

constexpr uint undefinedLimit = 65535;
const char* const dummyName = "ZrQueueDummy";

// Literals: the queues closed for these reasons all share their text.
QString removedReason()
{
    return QStringLiteral("The queue was removed from its pool.");
}

} // namespace

ZrQueue::ZrQueue(const QString& name, uint maxItemOnMemory, QString cacheDir, QObject* parent)
    : ZrQueue(name, maxItemOnMemory, std::move(cacheDir), parent, nullptr, {})
{
}

ZrQueue::ZrQueue(const QString& name, uint maxItemOnMemory, QString cacheDir, QObject* parent,
                 ZrFolderLock* heldLock, const QSet<QString>& handedOut)
    : QObject(parent)
    , ZrObject(name)
    , d(std::make_unique<ZrQueuePrivate>(this))
{
    d->m_store = std::make_unique<ZrQueueStore>(*d, maxItemOnMemory, std::move(cacheDir), heldLock, handedOut);
    // Whoever keeps the queue, in static storage too, what it holds is
    // written as the process ends.
    ZrProcessEnd::addClosing(this, [this] { _close(ZrProcessEnd::refusal()); });
}

ZrQueue::ZrQueue(const QString& name, const QString& refusal, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , d(std::make_unique<ZrQueuePrivate>(this))
{
    d->m_refusal = refusal;
}

// The store writes what it holds as it goes, unless the process end wrote
// it. A forked child's copy of its parent's queue is left as it is: the
// folder and the items are the parent's, and so may be its lock, taken by
// a thread the child does not have.
ZrQueue::~ZrQueue()
{
    const ZrProcessEnd::Destruction destruction(this);
    const bool forkedCopy = ZrProcessEnd::isForkedCopy(this);
    ZrProcessEnd::removeClosing(this);
    if (forkedCopy)
        ZrProcessEnd::keepUnwritten(d.release());
    else
        d->m_store.reset();
}

bool ZrQueue::enqueueItem(const ZrQueueItemIface* item, const QString& id, const QString& type)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't enqueue item of type: '%1'!").arg(type), ZR_SOURCE_POS);
        return false;
    }
    // As the constructor of a fresh record makes it, but for the uuid's text:
    // one past the limit is made only when the record is served.
    ZrMetaQueueItem record;
    record.data = item ? item->serialize() : QString();
    record.id = id;
    record.type = type;
    record.key = ZrMetaQueueItem::newKey();
    record.time = quint64(QDateTime::currentMSecsSinceEpoch());
    // Every failure is recorded under the lock: producers run on many threads.
    const ZrLoggedLocker locker(&d->m_locker);
    const QString& refusal = d->m_store ? d->m_store->refusal() : d->m_refusal;
    if (!refusal.isEmpty()) {
        _setLastError(QStringLiteral("Couldn't enqueue item of type: '%1'! %2").arg(type, refusal), ZR_SOURCE_POS);
        return false;
    }
    if (record.data.isEmpty()) {
        _setLastError(QStringLiteral("Couldn't serialize item!"), ZR_SOURCE_POS);
        return false;
    }
    return d->m_store->enqueueItem(std::move(record));
}

QString ZrQueue::dequeueItem(QString& data, QString* id, QString* type, quint64* time)
{
    data.clear();
    if (id)
        id->clear();
    if (type)
        type->clear();
    if (time)
        *time = 0;
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't dequeue item!"), ZR_SOURCE_POS);
        return QString();
    }
    const ZrLoggedLocker locker(&d->m_locker);
    return d->m_store ? d->m_store->dequeueItem(data, id, type, time) : QString();
}

bool ZrQueue::updateItem(const QString& uuid, const bool remove)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't update item: '%1'!").arg(uuid), ZR_SOURCE_POS);
        return false;
    }
    ZrLoggedLocker locker(&d->m_locker);
    if (d->m_store)
        return d->m_store->updateItem(uuid, remove);
    if (ZrQueue* successor = d->m_successor) {
        // An item handed out before the queue was replaced is finished there.
        locker.unlock();
        return successor->updateItem(uuid, remove);
    }
    _setLastError(ZrQueueStore::notFound(uuid).message(), ZR_SOURCE_POS);
    return false;
}

void ZrQueue::_resetLastError()
{
    d->m_lastReport = 0;
    ZrObject::_resetLastError();
}

// Under a lock, the line is written once the thread holds none.
void ZrQueue::_setLastError(const QString& message, const QString& sourceFile, int line, const QString& function)
{
    d->m_lastReport = ++d->m_reports;
    ZrObject::_setLastError(message, sourceFile, line, function);
}

quint64 ZrQueuePrivate::error(const ZrError& error, const char* file, int line, const char* function)
{
    q->_setLastError(error.message(), QString::fromUtf8(file), line, QString::fromUtf8(function));
    return m_lastReport;
}

void ZrQueuePrivate::log(const QString& message, QtMsgType type, const char* file, int line, const char* function)
{
    q->_writeLog(message, type, QString::fromUtf8(file), line, QString::fromUtf8(function));
}

void ZrQueuePrivate::takeBack(quint64 report)
{
    if (stands(report))
        q->_resetLastError();
}

bool ZrQueue::_holdsFolder(const QString& folder) const
{
    const ZrLoggedLocker locker(&d->m_locker);
    return d->m_store && d->m_store->holdsFolder(folder);
}

QString ZrQueue::_refusal() const
{
    const ZrLoggedLocker locker(&d->m_locker);
    return d->m_store ? d->m_store->refusal() : d->m_refusal;
}

bool ZrQueue::_isClosed() const
{
    const ZrLoggedLocker locker(&d->m_locker);
    return !d->m_store;
}

void ZrQueue::_refuseFor(const QString& refusal)
{
    const ZrLoggedLocker locker(&d->m_locker);
    if (!d->m_store)
        d->m_refusal = refusal;
}

ZrQueue* ZrQueue::_handOver(const std::function<ZrQueue*(ZrFolderLock*, const QSet<QString>&)>& make,
                            QString& refusal)
{
    const ZrLoggedLocker locker(&d->m_locker);
    const QSet<QString> handedOut = d->m_store->handedOutKeys();
    ZrQueue* successor = make(d->m_store->closeForHandOver(), handedOut);
    // One that cannot use the folder gave its lock back, or let go of it.
    if (successor && !(refusal = successor->_refusal()).isEmpty()) {
        delete successor;
        successor = nullptr;
    }
    if (!successor) {
        d->m_store->reopen();
        return nullptr;
    }
    d->m_refusal = QStringLiteral("The queue was replaced by another on cache folder: '%1'.").arg(d->m_store->folderPath());
    d->m_successor = successor;
    d->m_store.reset();
    return successor;
}

void ZrQueue::_close(const QString& refusal)
{
    if (ZrProcessEnd::isForkedCopy(this))
        return;
    const ZrLoggedLocker locker(&d->m_locker);
    if (!d->m_store)
        return;
    d->m_refusal = d->m_store->refusal().isEmpty() ? refusal : d->m_store->refusal();
    d->m_store.reset();
}

ZrQueuePool* ZrQueuePool::glb_pInstance = nullptr;

ZrQueuePool::ZrQueuePool(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
    // Qt makes an object's weak reference with its first QPointer, unordered
    // with another thread making one at once: made here, later ones on any
    // thread only count it.
    const QPointer<ZrQueuePool> weakReference(this);
}

// The queues go with their QObject children, the removed ones included;
// those handed over and not yet taken go here. A queue its maker has not
// handed over yet is left to it. Once the end waited, other threads' calls
// on the queues handed out are refused, not waited for: those stay, closed.
ZrQueuePool::~ZrQueuePool()
{
    const ZrProcessEnd::Destruction destruction(this);
    _removeAll();
    QList<ZrQueue*> strays;
    QList<ZrQueue*> kept;
    {
        const ZrLoggedLocker locker(&m_locker);
        for (ZrQueue* queue : m_owned + m_gone) {
            if (destruction.isAfterTheEnd() && queue->d->m_handedOut)
                kept.append(queue);
            else if (queue->d->m_place == ZrQueuePrivate::Place::Ready)
                strays.append(queue);
        }
    }
    for (ZrQueue* queue : std::as_const(kept)) {
        queue->setParent(nullptr);
        ZrProcessEnd::keepUnwritten(queue);
    }
    qDeleteAll(strays);
}

// Made exactly once, whatever threads ask first. It belongs to no thread
// until the application object exists, then to the application's thread:
// the thread that made it may end long before its users.
ZrQueuePool* ZrQueuePool::globalInstance()
{
    static ZrMadeOnce<ZrQueuePool> made;
    return &made.get([] {
        glb_pInstance = new (std::nothrow) ZrQueuePool(QStringLiteral("ZrQueuePoolGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global queue pool instance!");
        if (QCoreApplication::instance()) {
            ZrMainThread::adopt(glb_pInstance);
        } else {
            glb_pInstance->moveToThread(nullptr);
            qAddPreRoutine(&ZrQueuePool::_settleGlobalInstance);
        }
        return glb_pInstance;
    });
}

void ZrQueuePool::_settleGlobalInstance()
{
    glb_pInstance->_tidy();
}

// An object of no thread can only be taken by the thread that wants it:
// once there is an application, the pool passes through this one to its.
bool ZrQueuePool::_settle()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (thread() || !application)
        return true;
    const QPointer<ZrQueuePool> alive(this);
    moveToThread(QThread::currentThread());
    if (alive)
        moveToThread(application->thread());
    return alive;
}

// A queue its maker let go to no thread joins the pool's, as its child: Qt
// refuses a parent of another thread. A pool of no thread takes it here for
// a moment. Gone with the pool, the queue goes too.
bool ZrQueuePool::_adopt(ZrQueue* queue)
{
    const QPointer<ZrQueuePool> alive(this);
    const QPointer<ZrQueue> adopted(queue);
    const auto stays = [&] {
        if (!alive)
            delete adopted.data();
        return !alive.isNull();
    };
    _settle();
    if (!stays())
        return false;
    queue->moveToThread(QThread::currentThread());
    if (!stays())
        return false;
    if (QThread* own = thread()) {
        queue->moveToThread(own);
        if (!stays())
            return false;
        queue->setParent(this);
        return alive;
    }
    moveToThread(QThread::currentThread());
    if (!stays())
        return false;
    queue->setParent(this);
    if (alive)
        moveToThread(nullptr);
    return alive;
}

// The pool hears that the queue left before the queue's own end is heard:
// whoever deletes the pool meanwhile, the queue goes once.
bool ZrQueuePool::_release(ZrQueue* queue)
{
    const QPointer<ZrQueuePool> alive(this);
    queue->setParent(nullptr);
    delete queue;
    return alive;
}

// Only the thread that takes an object of no thread may move it: the maker
// lets its queue go to none, for the thread that tidies.
bool ZrQueuePool::_place(ZrQueue* made)
{
    if (!made)
        return _tidy();
    const QPointer<ZrQueuePool> alive(this);
    made->moveToThread(nullptr);
    bool dropped = !alive;
    if (alive) {
        const ZrLoggedLocker locker(&m_locker);
        made->d->m_place = ZrQueuePrivate::Place::Ready;
        dropped = !m_owned.contains(made);
    }
    if (dropped)
        delete made;
    return alive && _tidy();
}

// The family changes of all threads, one at a time: Qt's are not safe across
// threads. A thread that finds another tidying leaves its part to it and
// goes on, so that the caller's code may call the pool from either.
bool ZrQueuePool::_tidy()
{
    ZrLoggedLocker locker(&m_locker);
    m_untidy = true;
    if (m_tidying)
        return true;
    m_tidying = true;
    for (;;) {
        const auto ready = std::find_if(m_owned.cbegin(), m_owned.cend(), [](const ZrQueue* queue) {
            return queue->d->m_place == ZrQueuePrivate::Place::Ready;
        });
        ZrQueue* adopted = ready != m_owned.cend() ? *ready : nullptr;
        ZrQueue* gone = !adopted && !m_gone.isEmpty() ? m_gone.takeFirst() : nullptr;
        if (!adopted && !gone && !std::exchange(m_untidy, false))
            break;
        if (adopted)
            adopted->d->m_place = ZrQueuePrivate::Place::Taken;
        locker.unlock();
        if (!(adopted ? _adopt(adopted) : gone ? _release(gone) : _settle()))
            return false;
        locker.relock();
    }
    m_tidying = false;
    return true;
}

// A queue that cannot use its folder is not entered: the pool's last error
// says why, and a queue already under the name stays as it was.
void ZrQueuePool::add(const QString& name, const uint maxItemOnMemory, const QString& cacheDir)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't add queue: '%1'!").arg(name), ZR_SOURCE_POS);
        return;
    }
    QString error;
    ZrQueue* made = nullptr;
    {
        const ZrLoggedLocker addLocker(&m_addLocker);
        error = _add(name, maxItemOnMemory, cacheDir, made);
    }
    if (_place(made) && !error.isEmpty())
        _setLastError(error, ZR_SOURCE_POS);
}

QString ZrQueuePool::_add(const QString& name, const uint maxItemOnMemory, const QString& cacheDir,
                          ZrQueue*& made)
{
    const auto make = [&](ZrFolderLock* heldLock, const QSet<QString>& handedOut) {
        return new (std::nothrow)
                ZrQueue(ZrQueue::className() + name, maxItemOnMemory, cacheDir, nullptr, heldLock, handedOut);
    };
    ZrLoggedLocker locker(&m_locker);
    ZrQueue* replaced = m_queues.value(name, nullptr);
    ZrQueue* queue = nullptr;
    QString refusal;
    if (replaced && replaced->_holdsFolder(cacheDir)) {
        // Two queues cannot share a folder: the one under the name gives it
        // up, and no one removes it meanwhile.
        queue = replaced->_handOver(make, refusal);
        // The items the replaced queue handed out are finished through it or
        // the new one: whoever holds the one holds the other.
        if (queue && replaced->d->m_handedOut)
            _handOut(queue);
        else if (queue)
            _drop(replaced);
    } else {
        locker.unlock();
        queue = make(nullptr, {});
        if (queue && !(refusal = queue->_refusal()).isEmpty()) {
            delete queue;
            queue = nullptr;
        }
        locker.relock();
        // One that only stood for a refusal gives way, as a removed one does;
        // looked up again, since a remove may have taken it meanwhile.
        if (ZrQueue* standing = m_queues.value(name, nullptr); queue && standing && standing->_isClosed())
            _closeRemoved(standing);
    }
    if (!queue) {
        if (!refusal.isEmpty())
            made = _enterRefused(name, refusal);
        return refusal.isEmpty() ? QStringLiteral("Couldn't allocate queue: 'ZrQueue%1' instance!").arg(name)
                                 : QStringLiteral("Couldn't add queue: '%1'! %2").arg(name, refusal);
    }
    // Owned at once: a closing pool closes it.
    m_owned.append(queue);
    m_queues.insert(name, queue);
    made = queue;
    return QString();
}

// A refused name stays the pool's, so that its items are refused for the
// reason rather than taken by the dummy queue; a working queue under the
// name stays as it was. One queue at most stands for a name's refusals.
// The queue it made, if any.
ZrQueue* ZrQueuePool::_enterRefused(const QString& name, const QString& refusal)
{
    if (ZrQueue* entered = m_queues.value(name, nullptr)) {
        entered->_refuseFor(refusal);
        return nullptr;
    }
    ZrQueue* refused = new (std::nothrow) ZrQueue(ZrQueue::className() + name, refusal, nullptr);
    if (refused) {
        m_owned.append(refused);
        m_queues.insert(name, refused);
    }
    return refused;
}

void ZrQueuePool::addFromConfig(const QString& prefix, ZrConfigIface* config)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't add queue: '%1'!").arg(prefix), ZR_SOURCE_POS);
        return;
    }
    uint limit = config->getUIntValue(QStringLiteral("%1.QueueMaxItemOnMemory").arg(prefix),
                                      undefinedLimit);
    if (limit == undefinedLimit) {
        _writeLog(QStringLiteral("%1.QueueMaxItemOnMemory not defined in config! "
                                 "Value: 0 (endless) will be used.")
                          .arg(prefix),
                  QtWarningMsg, ZR_SOURCE_POS);
        limit = 0;
    }
    QString folder = config->getStrValue(QStringLiteral("%1.QueueCacheDir").arg(prefix), QString());
    if (folder.isEmpty()) {
        _writeLog(QStringLiteral("%1.QueueCacheDir not defined in config! Value: './' will be used.")
                          .arg(prefix),
                  QtWarningMsg, ZR_SOURCE_POS);
        folder = QStringLiteral("./");
    }
    add(prefix, limit, folder);
}

ZrQueue* ZrQueuePool::queue(const QString& name)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't get queue: '%1'!").arg(name), ZR_SOURCE_POS);
        return nullptr;
    }
    ZrQueue* result = nullptr;
    ZrQueue* made = nullptr;
    {
        const ZrLoggedLocker locker(&m_locker);
        if (ZrQueue* found = m_queues.value(name, nullptr))
            return _handOut(found);
        const QString dummy = QLatin1String(dummyName);
        result = m_queues.value(dummy, nullptr);
        if (!result) {
            // A folder of its own: on "./" it would swallow the files of every
            // other queue there.
            result = new (std::nothrow) ZrQueue(dummy, 0, QStringLiteral("./%1").arg(dummy), nullptr, nullptr, {});
            if (result) {
                m_owned.append(result);
                m_queues.insert(dummy, result);
                made = result;
            }
        }
        if (result)
            _handOut(result);
    }
    if (made && !_place(made))
        return nullptr;
    if (!result) {
        _setLastError(QStringLiteral("Couldn't allocate dummy queue instance!"), ZR_SOURCE_POS);
        return nullptr;
    }
    _writeLog(QStringLiteral("%1 queue is not in the queue pool! DummyQueue will be used.").arg(name),
              QtWarningMsg, ZR_SOURCE_POS);
    return result;
}

QMap<QString, ZrQueue*> ZrQueuePool::queues()
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't list queues!"), ZR_SOURCE_POS);
        return {};
    }
    const ZrLoggedLocker locker(&m_locker);
    for (ZrQueue* queue : std::as_const(m_queues))
        _handOut(queue);
    return m_queues;
}

bool ZrQueuePool::contains(const QString& name)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't look up queue: '%1'!").arg(name), ZR_SOURCE_POS);
        return false;
    }
    const ZrLoggedLocker locker(&m_locker);
    return m_queues.contains(name);
}

void ZrQueuePool::remove(const QString& name)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't remove queue: '%1'!").arg(name), ZR_SOURCE_POS);
        return;
    }
    bool found = false;
    {
        const ZrLoggedLocker locker(&m_locker);
        const auto it = m_queues.find(name);
        found = it != m_queues.end();
        if (found) {
            _closeRemoved(it.value());
            m_queues.erase(it);
        }
    }
    if (found) {
        _tidy();
        return;
    }
    _writeLog(QStringLiteral("Couldn't remove queue: '%1'! It is not in the queue pool.").arg(name),
              QtWarningMsg, ZR_SOURCE_POS);
}

void ZrQueuePool::removeAll()
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't remove queues!"), ZR_SOURCE_POS);
        return;
    }
    _removeAll();
}

void ZrQueuePool::_removeAll()
{
    {
        const ZrLoggedLocker locker(&m_locker);
        for (ZrQueue* queue : std::as_const(m_queues))
            _closeRemoved(queue);
        m_queues.clear();
    }
    _tidy();
}

// From then on other threads may hold it.
ZrQueue* ZrQueuePool::_handOut(ZrQueue* queue)
{
    queue->d->m_handedOut = true;
    return queue;
}

// A queue the pool handed out may still be held by other threads: it stays,
// closed and without its store, until the pool goes, and its name is free
// for a queue added under it again. One that no one can hold goes at once.
void ZrQueuePool::_closeRemoved(ZrQueue* queue)
{
    if (!queue)
        return;
    queue->_close(removedReason());
    if (!queue->d->m_handedOut) {
        _drop(queue);
        return;
    }
    queue->setName(QString());
}

// One made and not yet handed over goes by its maker, the others once no
// lock is held.
void ZrQueuePool::_drop(ZrQueue* queue)
{
    m_owned.removeOne(queue);
    if (queue->d->m_place != ZrQueuePrivate::Place::Made)
        m_gone.append(queue);
}

} // namespace Zr
