#include "zrthreadpool.h"

#include "zraltsignalstack.h"
#include "zrdeletionguard.h"
#include "zrthreadends.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace Zr {

namespace {

constexpr int stopTimeoutMsec = 10000;
constexpr unsigned long pauseMsec = 10;
// A system thread ends microseconds after Qt's finish code; longer, one of
// its thread-local destructors blocks.
constexpr std::chrono::milliseconds endsLimit{2000};

QString pointerText(const void* pointer)
{
    return QStringLiteral("%1").arg(quintptr(pointer), 16, 16, QLatin1Char('0'));
}

// Qt tells why a thread could not start in a warning alone: a thread started
// the same way right after meets the same shortage.
QString threadStartFailure()
{
    try {
        std::thread probe([] {});
        probe.join();
    } catch (const std::system_error& error) {
        return QString::fromLocal8Bit(error.code().message());
    }
    return QStringLiteral("The shortage passed before its reason could be read.");
}

// Outside every lock: a disconnection calls the sender's own code.
void disconnectAll(const QList<QMetaObject::Connection>& connections)
{
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
}

// A pool destroyed by the events its wait ran can hold no error any more.
void warnDestroyedDuring(const char* wait)
{
    qWarning("Thread pool was destroyed during %s!", wait);
}

} // namespace

ZrThread::ZrThread(const QString& name, QObject* parent)
    : QThread(parent)
    , ZrObject(name)
    , m_ends(std::make_shared<ZrThreadEnds>())
{
    // In the new thread, before the worker's process(), which runs in the
    // same emission.
    connect(this, &QThread::started, this, &ZrThread::_onThreadStarted, Qt::DirectConnection);
    // In the ending thread, before its pool hears of the end.
    connect(this, &QThread::finished, this, &ZrThread::_onRunEnded, Qt::DirectConnection);
}

// Qt's finish code still reads this object after it has woken QThread::wait,
// ordered by Qt's own lock alone; the system thread ends after that code.
// Destroying a running thread is Qt's to refuse, also on the thread itself
// while it finishes; once its start routine has returned (a thread-local
// destructor) it may delete itself.
ZrThread::~ZrThread()
{
    // A start() still looking at this thread is done first.
    { const QMutexLocker starting(&m_startLocker); }
    if (!isRunning())
        m_ends->waitForOthers(endsLimit);
}

// The connections are made and dropped outside the worker lock: connecting
// and disconnecting call the worker's own code, which may use this thread.
void ZrThread::setWorker(ZrThreadWorkerIface* worker, bool autoDelete)
{
    removeWorker();
    if (!worker)
        return;
    {
        const QMutexLocker locker(&m_workerLocker);
        m_worker = worker;
        m_runWorker = worker;
        m_autoDeleteWorker = autoDelete;
    }
    const QList<QMetaObject::Connection> connections{
            connect(this, &QThread::started, worker, &ZrThreadWorkerIface::process),
            // Direct: on the thread that emits it, where the worker is sure
            // to live, and whether or not the pool's thread processes events.
            connect(worker, &ZrThreadWorkerIface::finished, this, &ZrThread::_onWorkerFinished,
                    Qt::DirectConnection),
            connect(worker, &QObject::destroyed, this, &ZrThread::_onWorkerDestroyed,
                    Qt::DirectConnection)};
    {
        const QMutexLocker locker(&m_workerLocker);
        m_workerConnections.append(connections);
    }
    // Not kept: it goes with the worker.
    if (autoDelete)
        connect(worker, &ZrThreadWorkerIface::finished, worker, &QObject::deleteLater);
    worker->moveToThread(this);
}

// Only the connections are dropped: a worker that outlives its run must not
// be started again when the thread is reused.
void ZrThread::removeWorker()
{
    QList<QMetaObject::Connection> connections;
    {
        const QMutexLocker locker(&m_workerLocker);
        connections = _dropWorker();
        m_workerLost = false;
    }
    disconnectAll(connections);
}

// A thread that started is running or, already, finished; one that could
// not start is neither.
bool ZrThread::start(QThread::Priority priority)
{
    {
        const QMutexLocker starting(&m_startLocker);
        QThread::start(priority);
        if (isRunning() || isFinished())
            return true;
    }
    const QString reason =
            QStringLiteral("Couldn't start thread! %1").arg(threadStartFailure());
    _setLastError(reason, ZR_SOURCE_POS);
    // Alone, the thread keeps its worker for a later start.
    if (!m_pool)
        return false;
    QPointer<ZrThreadWorkerIface> unstarted;
    {
        const QMutexLocker locker(&m_workerLocker);
        if (m_autoDeleteWorker)
            unstarted = m_worker;
    }
    m_pool->_giveBackUnstarted(this, reason);
    // Its thread never ran: nothing else touches it.
    delete unstarted.data();
    return false;
}

ZrThreadWorkerIface* ZrThread::worker() const
{
    const QMutexLocker locker(&m_workerLocker);
    return m_worker.data();
}

bool ZrThread::isBusy() const
{
    return m_busy.load();
}

// A worker whose stack overflows still reaches a crash handler, and the
// destructor waits for the end of this system thread. A worker destroyed
// before the thread started leaves it nothing to run.
void ZrThread::_onThreadStarted()
{
    static thread_local const ZrAltSignalStack altStack;
    ZrThreadEnds::countCurrentThread(m_ends);
    const QMutexLocker locker(&m_workerLocker);
    if (m_workerLost)
        quit();
}

// The worker is forgotten here, before an auto-delete may free it on this
// thread: the pool's release, on another, then touches nothing of it.
void ZrThread::_onWorkerFinished()
{
    removeWorker();
    quit();
}

// Destroyed before it finished (a deleteLater() right after start(), say):
// the run ends all the same, and the thread goes back to its pool.
void ZrThread::_onWorkerDestroyed()
{
    QList<QMetaObject::Connection> connections;
    {
        const QMutexLocker locker(&m_workerLocker);
        connections = _dropWorker();
        m_workerLost = true;
    }
    disconnectAll(connections);
    quit();
}

// On this thread as it ends, before Qt delivers its last deferred deletions:
// an auto-deleted worker goes here, on its own thread. One that lives on
// would keep what is posted to it from now on in a thread that may never run
// again.
void ZrThread::_onRunEnded()
{
    QPointer<ZrThreadWorkerIface> worker;
    {
        const QMutexLocker locker(&m_workerLocker);
        worker.swap(m_runWorker);
    }
    if (!worker || worker->thread() != QThread::currentThread())
        return;
    QCoreApplication::sendPostedEvents(worker, QEvent::DeferredDelete);
    if (worker)
        worker->moveToThread(thread());
}

// Under the worker lock: the connections to drop once it is let go.
QList<QMetaObject::Connection> ZrThread::_dropWorker()
{
    m_worker = nullptr;
    return std::exchange(m_workerConnections, {});
}

void ZrThread::_onThreadFinished()
{
    emit release(this);
}

ZrThreadPool::ZrThreadPool(const QString& name, quint16 maxThreads, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_maxThreads(maxThreads)
{
    // Qt makes an object's weak reference with its first QPointer, unordered
    // with another thread making one at once: made here, later ones on any
    // thread only count it.
    const QPointer<ZrThreadPool> weakReference(this);
}

// The threads are stopped and deleted with the lock let go: their ends and
// deletions run the caller's slots, and the error its logger, which may call
// the pool again. A thread that they reserve meanwhile goes the same way.
ZrThreadPool::~ZrThreadPool()
{
    for (QList<ZrThread*> threads = _takeThreads(); !threads.isEmpty(); threads = _takeThreads())
        _stop(threads);
}

ZrThread* ZrThreadPool::reserveThread()
{
    return _reserveThread(true);
}

ZrThread* ZrThreadPool::waitingForReserveThread(int msec)
{
    const ZrDeletionGuard guard(this);
    QElapsedTimer timer;
    timer.start();
    forever {
        if (ZrThread* thread = _reserveThread(false))
            return thread;
        if (msec >= 0 && timer.elapsed() >= msec) {
            _setLastError(QStringLiteral("Couldn't reserve thread in time: %1 msec!").arg(msec),
                          ZR_SOURCE_POS);
            return nullptr;
        }
        _pause();
        if (guard.objectDestroyed()) {
            warnDestroyedDuring("a wait for a thread");
            return nullptr;
        }
    }
}

bool ZrThreadPool::isThereWorkingThread()
{
    const QMutexLocker locker(&m_locker);
    for (const ZrThread* thread : std::as_const(m_threads)) {
        if (thread->isBusy())
            return true;
    }
    return false;
}

bool ZrThreadPool::waitForAllThreadFinished(int msec)
{
    const ZrDeletionGuard guard(this);
    QElapsedTimer timer;
    timer.start();
    forever {
        if (!isThereWorkingThread())
            return true;
        if (msec >= 0 && timer.elapsed() >= msec)
            return false;
        _pause();
        if (guard.objectDestroyed()) {
            warnDestroyedDuring("a wait for all threads");
            return false;
        }
    }
}

// The thread is free again only once its worker is gone: a reservation
// meanwhile would lose its own worker.
bool ZrThreadPool::releaseThread(ZrThread* pThread)
{
    bool inPool = false;
    {
        const QMutexLocker locker(&m_locker);
        inPool = m_threads.contains(pThread);
    }
    if (!inPool) {
        _setLastError(QStringLiteral("The thread: 0x%1 is not in the thread pool!").arg(pointerText(pThread)),
                      ZR_SOURCE_POS);
        return false;
    }
    disconnect(pThread, SIGNAL(release(Zr::ZrThread*)), this, SLOT(releaseThread(Zr::ZrThread*)));
    pThread->removeWorker();
    pThread->m_busy = false;
    return true;
}

// Only the choice is made under the lock: a thread marked busy is the
// caller's, and one being made keeps its place under the maximum. A new
// thread is made, moved and connected after: making and connecting take
// Qt's locks, and the application's event filters see the move and may call
// the pool again.
ZrThread* ZrThreadPool::_reserveThread(bool recordFullPool)
{
    {
        QMutexLocker locker(&m_locker);
        for (ZrThread* thread : std::as_const(m_threads)) {
            if (!thread->isBusy()) {
                thread->m_busy = true;
                locker.unlock();
                _take(thread);
                return thread;
            }
        }
        if (m_maxThreads != 0 && m_threads.size() + m_threadsBeingMade >= m_maxThreads) {
            locker.unlock();
            if (recordFullPool) {
                _setLastError(QStringLiteral("Theres is no free thread and thread pool is full! "
                                             "Max element: %1.")
                                      .arg(m_maxThreads),
                              ZR_SOURCE_POS);
            }
            return nullptr;
        }
        ++m_threadsBeingMade;
    }
    ZrThread* thread = _makeThread();
    if (!thread) {
        _setLastError(QStringLiteral("Couldn't allocate thread instance!"), ZR_SOURCE_POS);
        return nullptr;
    }
    thread->moveToThread(this->thread());
    // Once for the thread's whole life: every run hands the thread back
    // through a call queued to the pool.
    connect(thread, SIGNAL(finished()), this, SLOT(_onThreadFinished()));
    thread->setLogger(logger());
    _take(thread);
    return thread;
}

// A place counted as being made becomes a busy thread of the pool, or is
// given back when there is no memory for it. No parent: any thread may
// reserve, and a parent on another thread is refused. The thread goes to
// the pool's thread, where it comes back through; the pool deletes it.
ZrThread* ZrThreadPool::_makeThread()
{
    auto* thread = new (std::nothrow) ZrThread(QString());
    if (thread) {
        thread->m_busy = true;
        thread->m_pool = this;
    }
    const QMutexLocker locker(&m_locker);
    --m_threadsBeingMade;
    if (thread)
        m_threads.append(thread);
    return thread;
}

// For a thread marked busy, outside the pool's lock.
void ZrThreadPool::_take(ZrThread* thread)
{
    // By name: no slot object, which the reserving thread would write and
    // the pool's thread read and free.
    connect(thread, SIGNAL(release(Zr::ZrThread*)), this, SLOT(releaseThread(Zr::ZrThread*)));
}

QList<ZrThread*> ZrThreadPool::_takeThreads()
{
    const QMutexLocker locker(&m_locker);
    return std::exchange(m_threads, {});
}

void ZrThreadPool::_stop(const QList<ZrThread*>& threads)
{
    for (ZrThread* thread : threads) {
        if (thread->isRunning())
            thread->quit();
    }
    for (ZrThread* thread : threads) {
        if (thread->wait(stopTimeoutMsec)) {
            delete thread;
            continue;
        }
        _setLastError(QStringLiteral("Couldn't stop thread: 0x%1 on time: %2 msec!")
                              .arg(pointerText(thread))
                              .arg(stopTimeoutMsec),
                      ZR_SOURCE_POS);
        // Destroying a running QThread aborts the process: let it live on alone.
        disconnect(thread, nullptr, this, nullptr);
    }
}

// The reservation goes back at once: no run will end to release it.
void ZrThreadPool::_giveBackUnstarted(ZrThread* thread, const QString& reason)
{
    _setLastError(reason, ZR_SOURCE_POS);
    releaseThread(thread);
}

void ZrThreadPool::_onThreadFinished()
{
    static_cast<ZrThread*>(sender())->_onThreadFinished();
}

// Events are the pool's thread's own to process: another caller sleeps.
void ZrThreadPool::_pause() const
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && thread() == application->thread() && thread() == QThread::currentThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    else
        QThread::msleep(pauseMsec);
}

} // namespace Zr
