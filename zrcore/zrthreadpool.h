#ifndef ZRTHREADPOOL_H
#define ZRTHREADPOOL_H

#include "zrcore_global.h"
#include "zrobject.h"

#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

// A job for a pooled thread: process() runs in the thread the worker was
// moved to and emits finished() when the work is done.
class ZRCORE_EXPORT ZrThreadWorkerIface : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual void process() = 0;

signals:
    void finished();
};

namespace Zr {

class ZrThreadEnds;
class ZrThreadPool;

// One reusable thread: runs an event loop, starts its worker when it starts
// and quits when the worker finishes or is destroyed, then asks its pool to
// take it back. A worker that outlives its run goes to the thread this
// object lives in (its pool's) as the run ends, so that what is posted to it
// afterwards, a deleteLater() among them, is delivered there.
class ZRCORE_EXPORT ZrThread : public QThread, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrThread(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrThread() override;

    static const QString className() { return QStringLiteral("ZrThread"); }

    void setWorker(ZrThreadWorkerIface* worker, bool autoDelete);
    void removeWorker();
    // QThread::start, which tells whether the thread started: one that
    // could not fails at once with the system's reason. A pooled one goes
    // back to its pool, which keeps the reason too, without its worker,
    // which never ran: one set to be deleted is deleted.
    bool start(QThread::Priority priority = InheritPriority);
    ZrThreadWorkerIface* worker() const;
    bool isBusy() const;

signals:
    void release(Zr::ZrThread* pThread);

private slots:
    void _onThreadStarted();
    void _onWorkerFinished();
    void _onWorkerDestroyed();
    void _onRunEnded();
    void _onThreadFinished();

private:
    friend class ZrThreadPool;

    QList<QMetaObject::Connection> _dropWorker();

    // The pool that handed the thread out, which outlives it.
    ZrThreadPool* m_pool = nullptr;
    // Held by start() while it looks at the thread it started, which may
    // end and delete itself meanwhile.
    QMutex m_startLocker;
    // The worker's own thread drops it as it finishes, the pool's thread on release.
    mutable QMutex m_workerLocker;
    QPointer<ZrThreadWorkerIface> m_worker;
    QList<QMetaObject::Connection> m_workerConnections;
    // The worker bound last, until the run it was bound for ends.
    QPointer<ZrThreadWorkerIface> m_runWorker;
    // The bound worker was destroyed before it finished.
    bool m_workerLost = false;
    bool m_autoDeleteWorker = false;
    std::atomic<bool> m_busy{false};
    const std::shared_ptr<ZrThreadEnds> m_ends;
};

// Hands out reusable threads, creating them on demand up to a maximum
// (0: no limit); threads are destroyed only with the pool.
class ZRCORE_EXPORT ZrThreadPool : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrThreadPool(const QString& name = QString(), quint16 maxThreads = 0,
                          QObject* parent = nullptr);
    ~ZrThreadPool() override;

    static const QString className() { return QStringLiteral("ZrThreadPool"); }

    ZrThread* reserveThread();
    // The waits run the events of a pool of the main thread, called there;
    // a deleteLater() of the pool asked for from them takes effect after
    // the wait has returned. A pool deleted by them, or with its parent,
    // fails the wait, with a warning.
    ZrThread* waitingForReserveThread(int msec);
    bool isThereWorkingThread();
    bool waitForAllThreadFinished(int msec);

public slots:
    bool releaseThread(Zr::ZrThread* pThread);

private slots:
    void _onThreadFinished();

private:
    friend class ZrThread;

    ZrThread* _reserveThread(bool recordFullPool);
    ZrThread* _makeThread();
    void _take(ZrThread* thread);
    QList<ZrThread*> _takeThreads();
    void _stop(const QList<ZrThread*>& threads);
    void _giveBackUnstarted(ZrThread* thread, const QString& reason);
    void _pause() const;

    quint16 m_maxThreads;
    QList<ZrThread*> m_threads;
    // Reserved, made outside the lock, not yet in m_threads.
    int m_threadsBeingMade = 0;
    QMutex m_locker;
};

} // namespace Zr

#endif
