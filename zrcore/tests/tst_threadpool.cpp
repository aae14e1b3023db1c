/*
 * Checks a pool of reusable threads through its public calls: a test reserves a thread, gives it a
 * worker, starts it and waits on the pool until the thread counts as idle again. That wait also
 * processes events, and the thread that owns the pool has to do so for its threads to come back.
 * Helper workers count their runs, block on a gate, idle, or run code of the test's choosing, and
 * loggers and a thread-local object add hooks at log lines and thread ends. Cases that may hang,
 * abort or need another user run in a child process, which is judged by its signal and output.
 */
#include "callbacklogger.h"
#include "childrun.h"
#include "recordinglogger.h"
#include "zrthreadpool.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Zr::ZrThread;
using Zr::ZrThreadPool;

// Upper limit in milliseconds for waits that should succeed. They return as soon as their
// condition holds, so the 30 seconds are spent only by a failing test.
constexpr int generousMsec = 30000;

// Counts its runs; with a gate it blocks until the gate is opened.
class CountingWorker : public ZrThreadWorkerIface
{
    Q_OBJECT

public:
    // The gate is borrowed and has to outlive the run; null lets process() go straight through.
    explicit CountingWorker(QSemaphore* gate = nullptr)
        : m_gate(gate)
    {
    }

    // Called from the test's thread while process() may write from a pooled one, which is why both
    // results are atomic.
    int runs() const { return m_runs.load(); }
    QThread* ranIn() const { return m_ranIn.load(); }

public slots:
    void process() override
    {
        // Takes one permit, so two workers that share a gate need one release for each run.
        if (m_gate)
            m_gate->acquire();
        // Both results are stored before finished() is emitted, so a test that waited for the end
        // of the job reads them complete.
        m_ranIn = QThread::currentThread();
        ++m_runs;
        emit finished();
    }

private:
    QSemaphore* m_gate;
    std::atomic<int> m_runs{0};
    std::atomic<QThread*> m_ranIn{nullptr};
};

// Runs a call, then finishes.
class CallWorker : public ZrThreadWorkerIface
{
    Q_OBJECT

public:
    explicit CallWorker(std::function<void()> call)
        : m_call(std::move(call))
    {
    }

public slots:
    void process() override
    {
        // Runs in whichever thread executes process(), so the call can inspect the current thread
        // or set that thread's own thread-local data.
        m_call();
        emit finished();
    }

private:
    std::function<void()> m_call;
};

// Never finishes by itself.
class IdleWorker : public ZrThreadWorkerIface
{
    Q_OBJECT

public slots:
    // Without finished() the thread stays in its event loop until something else ends the run: a
    // quit, the deletion of its pool or the destruction of this worker.
    void process() override {}
};

// Runs the caller's code given as it is connected or disconnected, as a
// worker that counts its users does.
class NotifiedWorker : public ZrThreadWorkerIface
{
    Q_OBJECT

public:
    // Both run synchronously inside the connect or disconnect call, on the thread that makes it. A
    // lock held around that call is therefore still held while they run.
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;

public slots:
    void process() override { emit finished(); }

protected:
    // The signal is not looked at, so the callback runs once for each connection: a worker
    // connected twice gives two answers.
    void connectNotify(const QMetaMethod&) override
    {
        if (onConnect)
            onConnect();
    }
    void disconnectNotify(const QMetaMethod&) override
    {
        if (onDisconnect)
            onDisconnect();
    }
};

// An application's event filter: runs a call as a pooled thread changes
// thread.
class ThreadChangeFilter : public QObject
{
public:
    // The call runs while the event is being delivered, thus inside the moveToThread() that causes
    // it.
    explicit ThreadChangeFilter(std::function<void()> call)
        : m_call(std::move(call))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Other objects may change thread while the filter is installed; the cast leaves only
        // pooled threads to trigger the call.
        if (event->type() == QEvent::ThreadChange && qobject_cast<ZrThread*>(watched))
            m_call();
        // False passes the event on, so the move itself goes ahead as if there were no filter.
        return false;
    }

private:
    std::function<void()> m_call;
};

// The caller's code that the pool runs during one of its calls, which
// calls the pool or the thread again.
enum class Reentry {
    LoggerOfAStuckThread,
    SlotOnThreadDestroyed,
    // The reservation is made from inside the pool's own deletion, so the new thread has to be
    // dealt with by a pool that is already going away.
    SlotOnThreadDestroyedReserving,
    SlotOnThreadFinished,
    WorkerConnected,
    WorkerReplaced,
    WorkerReleased,
    FilterOnThreadMove
};

// Asking the pool is itself the nested call under test. The trailing space lets several answers be
// joined, as in "busy set busy set ".
QByteArray busyText(ZrThreadPool* pool)
{
    return pool->isThereWorkingThread() ? "busy " : "idle ";
}

// Compares pointers only, so "unset" covers both a thread without a worker and one that already
// has another.
QByteArray workerText(const ZrThread* thread, const QObject* worker)
{
    return thread->worker() == worker ? "set " : "unset ";
}

// Deleting the pool: what its threads' ends and deletions run.
QByteArray deletePoolWith(Reentry reentry)
{
    // The gate, the workers and the logger are locals that the pool and its thread use until this
    // function is done, so the pool is deleted explicitly before they go.
    QSemaphore gate;
    CountingWorker stuck(&gate);
    IdleWorker idle;
    auto* pool = new ZrThreadPool;
    // Each line logged through this logger asks the pool again, including a line written while the
    // pool is being deleted.
    CallbackLogger logger([pool] { return busyText(pool); });
    pool->setLogger(&logger);
    ZrThread* thread = pool->reserveThread();
    // Becomes null when the thread is deleted, which is how the result tells "deleted" from
    // "kept".
    const QPointer<ZrThread> guard(thread);
    QPointer<ZrThread> reserved;
    QByteArray out;
    if (reentry == Reentry::LoggerOfAStuckThread) {
        // The worker blocks on the closed gate and cannot react to a quit, so the deletion runs
        // into its time limit and logs that.
        thread->setWorker(&stuck, false);
        thread->start();
    } else if (reentry == Reentry::SlotOnThreadFinished) {
        thread->setWorker(&idle, false);
        // Connected without a receiver object, the lambda runs directly in the ending thread. The
        // idle worker never finishes, so that end comes only as the pool is deleted, and the pool
        // is asked from a second thread during its own deletion.
        QObject::connect(thread, &QThread::finished, [pool, &out] { out += busyText(pool); });
        thread->start();
    } else {
        // This thread is never started, so the slot runs for the deletion of a reserved but
        // stopped thread.
        QObject::connect(thread, &QObject::destroyed, [pool, &out, &reserved, reentry] {
            if (reentry == Reentry::SlotOnThreadDestroyedReserving)
                reserved = pool->reserveThread();
            // Asked after the optional reservation, so a thread reserved in the slot shows up as
            // "busy ".
            out += busyText(pool);
        });
    }
    delete pool;
    out += logger.answers;
    if (reentry == Reentry::LoggerOfAStuckThread) {
        // The pool has let go of its stuck thread, so it is ended and deleted here. The gate opens
        // first, since wait() would otherwise never return.
        gate.release();
        thread->wait();
        delete thread;
        return out + "stuck";
    }
    // A slot that answered "idle " and a thread that is gone give "idle deleted"; " reserved kept"
    // is added only if the thread reserved in the slot survived the pool.
    return out + (guard ? "kept" : "deleted") + (reserved ? " reserved kept" : "");
}

QByteArray setWorkerWith(Reentry reentry)
{
    QByteArray out;
    ZrThreadPool pool;
    NotifiedWorker worker;
    NotifiedWorker next;
    ZrThread* thread = pool.reserveThread();
    // Adds two answers for each call: the pool's view, then whether the thread still names this
    // worker.
    const auto ask = [&pool, &out, thread, &worker] { out += busyText(&pool) + workerText(thread, &worker); };
    (reentry == Reentry::WorkerConnected ? worker.onConnect : worker.onDisconnect) = ask;
    // For the replaced and released cases only onDisconnect is set, so this first call adds
    // nothing to the answers.
    thread->setWorker(&worker, false);
    if (reentry == Reentry::WorkerReplaced)
        thread->setWorker(&next, false);
    // The callbacks append during releaseThread(), so their answers stand before "released".
    if (reentry == Reentry::WorkerReleased)
        out += pool.releaseThread(thread) ? "released" : "kept";
    return out;
}

// A pool of a thread that runs no events: the pool moves each new thread
// there from the reserving thread.
QByteArray moveThreadWith()
{
    // Never started, it only serves as a thread other than the current one. Declared before the
    // pool, it outlives the pool that lives in it.
    QThread parked;
    ZrThreadPool pool;
    pool.moveToThread(&parked);
    QByteArray out;
    ThreadChangeFilter filter([&pool, &out] { out += busyText(&pool); });
    QCoreApplication::instance()->installEventFilter(&filter);
    // The filter appends inside reserveThread() and the result is added after that, which gives
    // "busy reserved".
    out += pool.reserveThread() ? "reserved" : "refused";
    // Taken off before the pool is destroyed, so the answers hold only what the reservation
    // caused.
    QCoreApplication::instance()->removeEventFilter(&filter);
    return out;
}

// What a thread-local object does as its thread ends, after Qt's finish
// code: delete the thread it ran on, or block until a gate opens.
struct ThreadEnd
{
    ~ThreadEnd()
    {
        if (gate)
            gate->acquire();
        if (deleteThread) {
            delete deleteThread;
            // Released only after the delete has returned, so whoever acquires it knows that the
            // destructor is over.
            deleted->release();
        }
    }

    // With all three left null the destructor does nothing, so a thread that sets none of them
    // ends as usual.
    QSemaphore* gate = nullptr;
    ZrThread* deleteThread = nullptr;
    QSemaphore* deleted = nullptr;
};

// Each thread has its own copy. A worker has to fill it in from within its run; set from the
// test's thread it would act at that thread's end instead.
thread_local ThreadEnd threadEnd;

// Takes every line and keeps none: a stress run logs tens of thousands.
class SilentLogger : public ZrLoggerIface
{
public:
    // Keeps no state and takes no lock, so many threads can log at once, and so can a child forked
    // while other threads were running.
    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override
    {
        return true;
    }
    bool writeLog(QtMsgType, const QMessageLogContext&, const QString&) override { return true; }
};

// Pads to 16 hex digits as the pool's messages do: 0x1234abcd becomes "000000001234abcd". The "0x"
// is left to the caller.
QString pointerText(const void* pointer)
{
    return QString::number(quintptr(pointer), 16).rightJustified(16, QLatin1Char('0'));
}

class tst_ThreadPool : public QObject
{
    Q_OBJECT

private slots:
    void reusedThreadRunsOnlyItsNewWorker();
    void unlimitedPoolCreatesThreadsWithItsLogger();
    void fullPool_data();
    void fullPool();
    void waitLoopsWithoutLimit();
    void releaseForeignThread_data();
    void releaseForeignThread();
    void releaseIdleThread();
    void setWorkerWithNoneForgetsTheWorker();
    void autoDelete_data();
    void autoDelete();
    void threadOfADestroyedWorkerComesBack_data();
    void threadOfADestroyedWorkerComesBack();
    void workersDeletedLaterAfterTheirJob_data();
    void workersDeletedLaterAfterTheirJob();
    void destroyingPoolDeletesStoppedThreads();
    void stuckThreadOutlivesItsPool();
    void lastErrorOfAFullPoolFromManyThreads();
    void firstReservationsFromManyThreadsKeepTheMaximum();
    void reserveFromPlainThreads_data();
    void reserveFromPlainThreads();
    void threadDeletedAsItsThreadEnds();
    void threadDeletedAsItFinishes();
    void deletionWaitsForTheThreadEndOnlySoLong();
    void threadThatCannotStart();
    void callerCodeCallsThePoolAgain_data();
    void callerCodeCallsThePoolAgain();

private:
    // Shared by the tests, so its lines pile up from one to the next; a test that compares them
    // has to clear it first or use a logger of its own.
    RecordingLogger m_logger;
};

void tst_ThreadPool::reusedThreadRunsOnlyItsNewWorker()
{
    // Passing false to setWorker() leaves the workers to the test, so they may live on the stack.
    // Declared before the pool, they are destroyed after it.
    CountingWorker first;
    CountingWorker second;
    ZrThreadPool pool;
    pool.setLogger(&m_logger);

    ZrThread* thread = pool.reserveThread();
    QVERIFY(thread);
    // A thread counts as busy from its reservation, not from its start; otherwise a second caller
    // could be given it in between.
    QVERIFY(thread->isBusy());
    thread->setWorker(&first, false);
    QCOMPARE(thread->worker(), &first);
    thread->start();
    QVERIFY(pool.waitForAllThreadFinished(generousMsec));
    QCOMPARE(first.runs(), 1);
    QCOMPARE(first.ranIn(), thread);
    QVERIFY(!thread->isBusy());
    // Coming back also clears the worker, so the thread holds no pointer to an object that the
    // caller may now destroy.
    QCOMPARE(thread->worker(), nullptr);

    ZrThread* again = pool.reserveThread();
    // Even a pool without a maximum hands out its idle thread before it makes a new one.
    QCOMPARE(again, thread);
    again->setWorker(&second, false);
    again->start();
    QVERIFY(pool.waitForAllThreadFinished(generousMsec));
    QCOMPARE(second.runs(), 1);
    // A connection left over from the first job would raise this count to 2.
    QCOMPARE(first.runs(), 1);
    QCOMPARE(pool.lastErrorStr(), QString());
}

void tst_ThreadPool::unlimitedPoolCreatesThreadsWithItsLogger()
{
    ZrThreadPool pool;
    pool.setLogger(&m_logger);
    QList<ZrThread*> threads;
    for (int i = 0; i < 3; ++i)
        threads.append(pool.reserveThread());
    // The set merges equal pointers, so a size of 3 means that no busy thread was handed out
    // twice.
    QCOMPARE(QSet<ZrThread*>(threads.cbegin(), threads.cend()).size(), 3);
    for (ZrThread* thread : std::as_const(threads)) {
        QVERIFY(thread->isBusy());
        QCOMPARE(thread->thread(), pool.thread());
        QCOMPARE(thread->logger(), &m_logger);
        QVERIFY(thread->name().startsWith(QStringLiteral("ZrObject")));
    }
    QCOMPARE(ZrThread::className(), QStringLiteral("ZrThread"));
    QCOMPARE(ZrThreadPool::className(), QStringLiteral("ZrThreadPool"));
}

// The call that a test row makes while both threads of a pool of two are reserved.
enum class FullPoolCall { Reserve, WaitReserve, WaitAllFinished };

void tst_ThreadPool::fullPool_data()
{
    QTest::addColumn<FullPoolCall>("call");
    QTest::addColumn<int>("msec");
    QTest::addColumn<QString>("message");

    // The pool's texts are compared character for character, so a reworded message has to be
    // changed here too. The 0 is not used by this call.
    QTest::newRow("reserveThread") << FullPoolCall::Reserve << 0
                                   << "Theres is no free thread and thread pool is full! Max element: 2.";
    QTest::newRow("waitingForReserveThread(0)") << FullPoolCall::WaitReserve << 0
                                                << "Couldn't reserve thread in time: 0 msec!";
    QTest::newRow("waitingForReserveThread(25)") << FullPoolCall::WaitReserve << 25
                                                 << "Couldn't reserve thread in time: 25 msec!";
    // Unlike a failed reservation, a wait that runs out of time leaves the last error empty.
    QTest::newRow("waitForAllThreadFinished(0)") << FullPoolCall::WaitAllFinished << 0 << QString();
}

void tst_ThreadPool::fullPool()
{
    QFETCH(FullPoolCall, call);
    QFETCH(int, msec);
    QFETCH(QString, message);

    ZrThreadPool pool(QString(), 2);
    pool.setLogger(&m_logger);
    ZrThread* first = pool.reserveThread();
    ZrThread* second = pool.reserveThread();
    QVERIFY(first && second && first != second);

    QElapsedTimer timer;
    timer.start();
    switch (call) {
    case FullPoolCall::Reserve:
        QCOMPARE(pool.reserveThread(), nullptr);
        break;
    case FullPoolCall::WaitReserve:
        QCOMPARE(pool.waitingForReserveThread(msec), nullptr);
        // A refusal before the time is up would fail here. There is no upper bound, as a loaded
        // machine may overrun.
        QVERIFY(timer.elapsed() >= msec);
        break;
    case FullPoolCall::WaitAllFinished:
        QVERIFY(!pool.waitForAllThreadFinished(msec));
        break;
    }
    QCOMPARE(pool.lastErrorStr(), message);
    // A failed call must not disturb the reservations that made it fail.
    QVERIFY(first->isBusy() && second->isBusy());
    QVERIFY(pool.isThereWorkingThread());

    QVERIFY(pool.releaseThread(second));
    // With the first thread still busy, the released one is the only one a pool of two can give.
    QCOMPARE(pool.reserveThread(), second);
}

void tst_ThreadPool::waitLoopsWithoutLimit()
{
    QSemaphore gate;
    CountingWorker first(&gate);
    CountingWorker second(&gate);
    ZrThreadPool pool(QString(), 1);
    pool.setLogger(&m_logger);

    ZrThread* thread = pool.reserveThread();
    thread->setWorker(&first, false);
    thread->start();
    // Opened from the event loop that the wait loop itself runs.
    QTimer::singleShot(0, this, [&gate] { gate.release(); });
    // The pool's single thread is blocked until the timer fires, and the timer fires only if this
    // call processes events. A negative limit never expires, so a wait without events would hang
    // here.
    QCOMPARE(pool.waitingForReserveThread(-1), thread);
    QCOMPARE(first.runs(), 1);

    // The wait above has reserved the thread again, so it can take its next worker at once.
    thread->setWorker(&second, false);
    thread->start();
    QTimer::singleShot(0, this, [&gate] { gate.release(); });
    QVERIFY(pool.waitForAllThreadFinished(-1));
    QCOMPARE(second.runs(), 1);
    QCOMPARE(pool.lastErrorStr(), QString());
}

void tst_ThreadPool::releaseForeignThread_data()
{
    // The address travels as an integer, since there is no thread object behind it.
    QTest::addColumn<quintptr>("pointer");
    QTest::addColumn<QString>("message");

    QTest::newRow("unrelated address") << quintptr(0x1234abcdU)
                                       << "The thread: 0x000000001234abcd is not in the thread pool!";
    QTest::newRow("null") << quintptr(0) << "The thread: 0x0000000000000000 is not in the thread pool!";
}

void tst_ThreadPool::releaseForeignThread()
{
    QFETCH(quintptr, pointer);
    QFETCH(QString, message);

    ZrThreadPool pool;
    pool.setLogger(&m_logger);
    // Drops the lines of earlier tests, so the comparison below proves that this call logs exactly
    // one critical line.
    m_logger.clear();
    // Never dereferenced: the pool only compares pointers.
    QVERIFY(!pool.releaseThread(reinterpret_cast<ZrThread*>(pointer)));
    QCOMPARE(pool.lastErrorStr(), message);
    QCOMPARE(m_logger.messages(QtCriticalMsg), QStringList{message});
}

void tst_ThreadPool::releaseIdleThread()
{
    ZrThreadPool pool;
    ZrThreadPool other;
    pool.setLogger(&m_logger);
    other.setLogger(&m_logger);
    ZrThread* thread = pool.reserveThread();
    ZrThread* stranger = other.reserveThread();

    // A real thread is refused as well if it belongs to another pool, and it stays reserved there.
    QVERIFY(!pool.releaseThread(stranger));
    QCOMPARE(pool.lastErrorStr(), QStringLiteral("The thread: 0x%1 is not in the thread pool!")
                                          .arg(pointerText(stranger)));
    QVERIFY(stranger->isBusy());

    QVERIFY(pool.releaseThread(thread));
    QVERIFY(!thread->isBusy());
    // Releasing an idle thread succeeds too: the result tells whether the thread belongs to the
    // pool, not whether its state changed.
    QVERIFY(pool.releaseThread(thread));
    QVERIFY(!pool.isThereWorkingThread());
    // A limit of 0 is enough when nothing is busy; the same call fails on the full pool above.
    QVERIFY(pool.waitForAllThreadFinished(0));
    QCOMPARE(pool.reserveThread(), thread);
}

void tst_ThreadPool::setWorkerWithNoneForgetsTheWorker()
{
    CountingWorker worker;
    ZrThreadPool pool;
    pool.setLogger(&m_logger);
    ZrThread* thread = pool.reserveThread();
    thread->setWorker(&worker, false);
    thread->setWorker(nullptr, false);
    QCOMPARE(thread->worker(), nullptr);

    // The thread idles in its event loop: nothing of the forgotten worker runs.
    thread->start();
    // There is no worker whose finished() could end the run, so the thread has to be told to quit.
    thread->quit();
    QVERIFY(pool.waitForAllThreadFinished(generousMsec));
    QCOMPARE(worker.runs(), 0);
}

void tst_ThreadPool::autoDelete_data()
{
    QTest::addColumn<bool>("autoDelete");
    QTest::newRow("deleted after finished") << true;
    QTest::newRow("left to the caller") << false;
}

void tst_ThreadPool::autoDelete()
{
    QFETCH(bool, autoDelete);

    auto* worker = new CountingWorker;
    const QPointer<CountingWorker> guard(worker);
    ZrThreadPool pool;
    pool.setLogger(&m_logger);
    ZrThread* thread = pool.reserveThread();
    thread->setWorker(worker, autoDelete);
    thread->start();
    QVERIFY(pool.waitForAllThreadFinished(generousMsec));
    // A finished thread has run its deferred deletions.
    QVERIFY(thread->wait(generousMsec));
    // The guard is null exactly when the thread was asked to delete the worker.
    QCOMPARE(guard.isNull(), autoDelete);
    QCOMPARE(thread->worker(), nullptr);
    // Frees the worker that was left to the caller; after an automatic deletion the pointer is
    // null and the delete does nothing.
    delete guard.data();
}

void tst_ThreadPool::threadOfADestroyedWorkerComesBack_data()
{
    QTest::addColumn<bool>("beforeStart");
    QTest::newRow("deleteLater() right after start()") << false;
    QTest::newRow("deleted before start()") << true;
}

// A worker destroyed before it finished ends its run all the same: its
// thread comes back, and every thread of a full pool is reused round after
// round.
void tst_ThreadPool::threadOfADestroyedWorkerComesBack()
{
    QFETCH(bool, beforeStart);
    constexpr int poolSize = 2;
    ZrThreadPool pool(QString(), poolSize);
    pool.setLogger(&m_logger);
    QSet<ZrThread*> used;
    for (int round = 0; round < 3; ++round) {
        for (int n = 0; n < poolSize; ++n) {
            // No waiting time is allowed, so each thread has to be back already when the next
            // round begins.
            ZrThread* thread = pool.waitingForReserveThread(0);
            QVERIFY(thread);
            used.insert(thread);
            // An idle worker never emits finished(), so its destruction is the only thing that can
            // end the run.
            auto* worker = new IdleWorker;
            thread->setWorker(worker, false);
            if (beforeStart)
                delete worker;
            thread->start();
            if (!beforeStart)
                worker->deleteLater();
        }
        QVERIFY(pool.waitForAllThreadFinished(generousMsec));
    }
    // Three rounds of two make six reservations. A third pointer here would mean that a thread was
    // lost and replaced.
    QCOMPARE(used.size(), poolSize);
    QCOMPARE(pool.lastErrorStr(), QString());
}

void tst_ThreadPool::workersDeletedLaterAfterTheirJob_data()
{
    QTest::addColumn<bool>("poolGone");
    QTest::newRow("while the pool lives") << false;
    QTest::newRow("once the pool is gone") << true;
}

// Workers that live on after their job are given to deleteLater() once all
// threads are done and none of them runs again: every one is destroyed.
void tst_ThreadPool::workersDeletedLaterAfterTheirJob()
{
    QFETCH(bool, poolGone);
    constexpr int jobs = 12;
    std::atomic<int> destroyed{0};
    QList<CountingWorker*> workers;
    // Twelve jobs on at most three threads force reuse, so workers of earlier jobs exist while
    // their thread already runs later ones.
    auto pool = std::make_unique<ZrThreadPool>(QString(), 3);
    pool->setLogger(&m_logger);
    for (int n = 0; n < jobs; ++n) {
        ZrThread* thread = pool->waitingForReserveThread(generousMsec);
        QVERIFY(thread);
        auto* worker = new CountingWorker;
        // A direct connection is needed because a call queued to the dying worker would be
        // discarded along with it. The slot may thus run in any thread, hence the atomic counter.
        connect(worker, &QObject::destroyed, worker, [&destroyed] { ++destroyed; },
                Qt::DirectConnection);
        workers.append(worker);
        thread->setWorker(worker, false);
        thread->start();
    }
    QVERIFY(pool->waitForAllThreadFinished(generousMsec));
    if (poolGone)
        pool.reset();
    for (CountingWorker* worker : std::as_const(workers)) {
        QCOMPARE(worker->runs(), 1);
        // The deletion is carried out by the thread the worker lives in. A worker still tied to a
        // pooled thread that never runs again would not be destroyed.
        worker->deleteLater();
    }
    QTRY_COMPARE(destroyed.load(), jobs);
}

void tst_ThreadPool::destroyingPoolDeletesStoppedThreads()
{
    CountingWorker worker;
    auto pool = std::make_unique<ZrThreadPool>();
    pool->setLogger(&m_logger);
    const QPointer<ZrThread> neverStarted(pool->reserveThread());
    const QPointer<ZrThread> finished(pool->reserveThread());
    finished->setWorker(&worker, false);
    // Set up before start(), so the signal cannot come before the spy.
    QSignalSpy released(finished.data(), &ZrThread::release);
    finished->start();
    QVERIFY(released.wait(generousMsec));
    // Makes sure that the thread has really stopped, not just been released, so the pool deletes
    // one thread that has run and one that never did.
    QVERIFY(finished->wait(generousMsec));
    QCOMPARE(worker.runs(), 1);

    QElapsedTimer timer;
    timer.start();
    pool.reset();
    QVERIFY(neverStarted.isNull());
    QVERIFY(finished.isNull());
    QVERIFY(timer.elapsed() < generousMsec);
}

// Takes the pool's full stop time of ten seconds.
void tst_ThreadPool::stuckThreadOutlivesItsPool()
{
    QSemaphore gate;
    CountingWorker worker(&gate);
    // A logger of its own, so the critical lines compared below come from this pool alone.
    RecordingLogger logger;
    auto pool = std::make_unique<ZrThreadPool>();
    pool->setLogger(&logger);
    ZrThread* thread = pool->reserveThread();
    const QPointer<ZrThread> guard(thread);
    thread->setWorker(&worker, false);
    thread->start();

    // Blocks for the whole stop time, as the worker sits in its gate and cannot heed a quit.
    pool.reset();
    QCOMPARE(logger.messages(QtCriticalMsg),
             QStringList{QStringLiteral("Couldn't stop thread: 0x%1 on time: 10000 msec!")
                                 .arg(pointerText(thread))});
    QVERIFY(!guard.isNull());
    // Without a parent the thread is owned by nobody, so the test has to delete it once it has
    // ended.
    QCOMPARE(thread->parent(), nullptr);
    QVERIFY(thread->isRunning());

    gate.release();
    QVERIFY(thread->wait(generousMsec));
    QCOMPARE(worker.runs(), 1);
    delete thread;
}

// Threads that fail on one pool record and read its last error at once.
void tst_ThreadPool::lastErrorOfAFullPoolFromManyThreads()
{
    constexpr int threadCount = 4;
    constexpr int failuresEach = 12500;
    SilentLogger silent;
    ZrThreadPool pool(QString(), 1);
    pool.setLogger(&silent);
    // Takes the only thread for good, so every later reservation fails.
    QVERIFY(pool.reserveThread());

    const QString expected = QStringLiteral("Couldn't reserve thread in time: 0 msec!");
    std::atomic<int> waiting{threadCount};
    std::atomic<int> failures{0};
    std::atomic<int> wrongTexts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            // A simple barrier: each thread counts itself in and spins until the last one has, so
            // that all of them start failing together.
            --waiting;
            while (waiting.load() > 0) {
            }
            for (int n = 0; n < failuresEach; ++n) {
                if (!pool.waitingForReserveThread(0))
                    ++failures;
                // Every failure sets the same text, so it does not matter whose error is read; any
                // other text means that a read and a write got mixed up.
                if (pool.lastErrorStr() != expected || !pool.isThereError())
                    ++wrongTexts;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with 12500 failures each make 50000. They only count, and the comparing is left
    // to the test's thread after the joins.
    QCOMPARE(failures.load(), threadCount * failuresEach);
    QCOMPARE(wrongTexts.load(), 0);
}

// Each thread of a new pool is made by the caller that reserves it: callers
// at once may make no more than the maximum between them.
void tst_ThreadPool::firstReservationsFromManyThreadsKeepTheMaximum()
{
    constexpr int callerCount = 8;
    constexpr int maxThreads = 3;
    constexpr int rounds = 100;
    SilentLogger silent;
    for (int round = 0; round < rounds; ++round) {
        // Threads are made by first reservations only, so each round needs a fresh pool to race
        // for them again.
        ZrThreadPool pool(QString(), maxThreads);
        pool.setLogger(&silent);
        std::atomic<int> waiting{callerCount};
        // Each caller writes only its own slot and the slots are read after the joins, so no lock
        // is needed.
        std::vector<ZrThread*> reserved(callerCount);
        std::vector<std::thread> callers;
        for (int caller = 0; caller < callerCount; ++caller) {
            callers.emplace_back([&, caller] {
                --waiting;
                while (waiting.load() > 0) {
                }
                reserved[size_t(caller)] = pool.reserveThread();
            });
        }
        for (std::thread& caller : callers)
            caller.join();
        QSet<ZrThread*> threads(reserved.cbegin(), reserved.cend());
        // The refused callers merge into a single null in the set, and it must not count as a
        // thread.
        threads.remove(nullptr);
        QCOMPARE(threads.size(), maxThreads);
        // Of 8 callers 3 get a thread and 5 get null. With the size check above, this also shows
        // that no thread was given to two callers.
        QCOMPARE(std::count(reserved.cbegin(), reserved.cend(), nullptr), callerCount - maxThreads);
    }
}

void tst_ThreadPool::reserveFromPlainThreads_data()
{
    QTest::addColumn<int>("callers");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("autoDelete");

    QTest::newRow("1 x 5 jobs, auto-deleted") << 1 << 5 << true;
    QTest::newRow("1 x 5 jobs, kept") << 1 << 5 << false;
    QTest::newRow("8 x 20 jobs, auto-deleted") << 8 << 20 << true;
    QTest::newRow("8 x 20 jobs, kept") << 8 << 20 << false;
}

// Plain threads reserve from a pool of 4 on this thread, which brings its
// threads back as it processes events.
void tst_ThreadPool::reserveFromPlainThreads()
{
    QFETCH(int, callers);
    QFETCH(int, jobs);
    QFETCH(bool, autoDelete);

    std::atomic<int> runs{0};
    std::atomic<int> strays{0};
    std::atomic<int> reserved{0};
    std::atomic<int> callersDone{0};
    // Kept workers outlive the pool.
    std::vector<std::unique_ptr<CallWorker>> kept(size_t(callers * jobs));
    ZrThreadPool pool(QString(), 4);
    pool.setLogger(&m_logger);
    const auto job = [&] {
        ++runs;
        // A job that runs outside a pooled thread is counted as a stray.
        if (!qobject_cast<ZrThread*>(QThread::currentThread()))
            ++strays;
    };
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller) {
        threads.emplace_back([&, caller] {
            for (int n = 0; n < jobs; ++n) {
                ZrThread* thread = pool.waitingForReserveThread(generousMsec);
                // Giving up still counts the caller as done below, so the test fails on its totals
                // instead of waiting for this caller.
                if (!thread)
                    break;
                ++reserved;
                CallWorker* worker = new CallWorker(job);
                // Each job has its own slot: with 20 jobs each, job 5 of caller 2 lands in slot
                // 45. Callers never write the same one.
                if (!autoDelete)
                    kept[size_t(caller * jobs + n)].reset(worker);
                thread->setWorker(worker, autoDelete);
                thread->start();
            }
            ++callersDone;
        });
    }
    // Joining straight away would stop this thread's events, and with them the return of threads
    // that the callers wait for. The limit is doubled because one reservation alone may take the
    // simple one.
    QTRY_COMPARE_WITH_TIMEOUT(callersDone.load(), callers, 2 * generousMsec);
    for (std::thread& thread : threads)
        thread.join();
    // The callers are done once their last job is started, so up to four jobs may still be
    // running.
    QVERIFY(pool.waitForAllThreadFinished(generousMsec));
    QCOMPARE(reserved.load(), callers * jobs);
    QCOMPARE(runs.load(), callers * jobs);
    QCOMPARE(strays.load(), 0);
    QCOMPARE(pool.lastErrorStr(), QString());
}

// Once its start routine has returned, the thread may delete itself.
void tst_ThreadPool::threadDeletedAsItsThreadEnds()
{
    QSemaphore deleted;
    auto* thread = new ZrThread;
    CallWorker worker([thread, &deleted] {
        // Set from inside the run, so that it is this thread's copy whose destructor deletes the
        // thread object.
        threadEnd.deleteThread = thread;
        threadEnd.deleted = &deleted;
    });
    thread->setWorker(&worker, false);
    thread->start();
    // The semaphore stands in for thread->wait(), which would use an object that is deleted
    // meanwhile.
    QVERIFY(deleted.tryAcquire(1, generousMsec));
}

// In a child process: a thread deleted in a direct slot on its finished()
// stops the process with Qt's message, it never hangs.
void tst_ThreadPool::threadDeletedAsItFinishes()
{
    int channel[2];
    QVERIFY(pipe(channel) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Qt Test's own handlers would report the abort as this test's.
        qInstallMessageHandler(nullptr);
        std::signal(SIGABRT, SIG_DFL);
        // Qt's fatal message goes to standard error, which now leads into the pipe that the parent
        // reads.
        dup2(channel[1], STDERR_FILENO);
        auto* thread = new ZrThread;
        // Direct, so the slot runs in the ending thread itself, while that thread still counts as
        // running.
        QObject::connect(
                thread, &QThread::finished, thread, [thread] { delete thread; },
                Qt::DirectConnection);
        thread->start();
        thread->quit();
        // Keeps the child from returning into the test code that it shares with the parent; it
        // stays here until the abort.
        for (;;)
            pause();
    }
    // While the parent holds a writing end open, the read loop below would never reach the end of
    // the data.
    close(channel[1]);
    int status = 0;
    pid_t ended = 0;
    QDeadlineTimer deadline(generousMsec);
    // Polls instead of blocking, so a child that hangs costs the test its time limit and no more.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    // Ends and reaps a child that is still alive. The value of ended stays 0, so the check below
    // reports the hang and not the kill.
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    QByteArray errors;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        errors.append(buffer, got);
    close(channel[0]);
    QVERIFY2(ended == child, "the thread hangs as it deletes itself");
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT, errors.constData());
    QVERIFY2(errors.contains("QThread: Destroyed while thread is still running"), errors.constData());
}

// A thread-local destructor that blocks holds the deletion only so long.
void tst_ThreadPool::deletionWaitsForTheThreadEndOnlySoLong()
{
    // The thread still wakes from the gate as this function returns.
    static QSemaphore gate;
    static QSemaphore deleted;
    auto* thread = new ZrThread;
    CallWorker worker([] { threadEnd.gate = &gate; });
    thread->setWorker(&worker, false);
    thread->start();
    // Returns although the thread is still blocked in its thread-local destructor, since Qt's
    // finish code has run by then.
    QVERIFY(thread->wait(generousMsec));
    bool opened = false;
    std::thread opener([&] {
        // Succeeds if the deletion returns by itself. If it does not, the gate is opened after the
        // limit, so that the test can fail instead of hanging.
        opened = !deleted.tryAcquire(1, generousMsec);
        gate.release();
    });
    delete thread;
    deleted.release();
    // The join makes the plain bool readable here, since the opener has finished writing it.
    opener.join();
    QVERIFY2(!opened, "the deletion waited until the thread ended");
}

// As the user nobody, whom RLIMIT_NPROC binds, in a child of its own: a
// thread that cannot start says why at once and goes back to its pool,
// whose next start of it runs the worker.
void tst_ThreadPool::threadThatCannotStart()
{
    const ChildRun run = runInChild([] {
        constexpr uid_t nobody = 65534;
        rlimit threads{};
        // The group goes first, because a process that has given up its user may no longer change
        // it. Without the rights for this, the output "not nobody" fails the comparison.
        if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0
            || ::getrlimit(RLIMIT_NPROC, &threads) != 0)
            return QByteArray("not nobody");
        // Only the soft limit drops to 0. The hard one stays, so the limit can be raised again
        // without privileges.
        const rlimit none{0, threads.rlim_max};
        ::setrlimit(RLIMIT_NPROC, &none);
        // Not the process's logger, whose lock another thread may have held
        // as this child was forked.
        SilentLogger logger;
        ZrThreadPool pool(QString(), 1);
        pool.setLogger(&logger);
        const QPointer<CountingWorker> unstarted = new CountingWorker;
        ZrThread* thread = pool.reserveThread();
        // With automatic deletion asked for, a refused start has to delete the worker too, as it
        // will never emit finished().
        thread->setWorker(unstarted, true);
        QByteArray out = thread->start() ? "started\n" : "refused\n";
        out += pool.lastErrorStr().toUtf8() + '\n' + thread->lastErrorStr().toUtf8() + '\n';
        // No time is allowed, so the thread has to be back as soon as its start is refused.
        out += pool.waitForAllThreadFinished(0) ? "idle\n" : "busy\n";
        out += unstarted ? "worker kept\n" : "worker deleted\n";
        CountingWorker worker;
        ::setrlimit(RLIMIT_NPROC, &threads);
        // A pool of one can hand out only the thread that failed before, so this also proves that
        // the thread is still usable.
        if (pool.reserveThread() != thread)
            return out + "another thread";
        thread->setWorker(&worker, false);
        const bool started = thread->start();
        const bool finished = pool.waitForAllThreadFinished(generousMsec);
        return out + (started && finished ? QByteArray::number(worker.runs()) : "hung");
    });
    QCOMPARE(run.signal, 0);
    const QByteArray reason = "Couldn't start thread! Resource temporarily unavailable\n";
    // The reason appears twice, once from the pool and once from the thread; the final 1 is the
    // run count after the second start.
    QCOMPARE(run.output, "refused\n" + reason + reason + "idle\nworker deleted\n1");
}

void tst_ThreadPool::callerCodeCallsThePoolAgain_data()
{
    QTest::addColumn<Reentry>("reentry");
    QTest::addColumn<QByteArray>("answers");
    // Takes the pool's full stop time of ten seconds.
    QTest::newRow("a logger, as the deleted pool leaves a stuck thread")
        << Reentry::LoggerOfAStuckThread << QByteArray("idle stuck");
    QTest::newRow("a slot on a thread's deletion")
        << Reentry::SlotOnThreadDestroyed << QByteArray("idle deleted");
    // The answer is "busy" because of the thread reserved in the slot, and the lack of "reserved
    // kept" shows that this one is deleted with the pool as well.
    QTest::newRow("a slot on a thread's deletion that reserves another")
        << Reentry::SlotOnThreadDestroyedReserving << QByteArray("busy deleted");
    QTest::newRow("a direct slot on a thread's end")
        << Reentry::SlotOnThreadFinished << QByteArray("idle deleted");
    // setWorker() makes two connections on the worker, and the thread already names it at the
    // first.
    QTest::newRow("a worker as it is connected")
        << Reentry::WorkerConnected << QByteArray("busy set busy set ");
    QTest::newRow("a worker as a new one replaces it")
        << Reentry::WorkerReplaced << QByteArray("busy unset busy unset ");
    // During the release the worker is already forgotten while the thread still counts as busy, so
    // no other caller can get it half released.
    QTest::newRow("a worker as its thread is released")
        << Reentry::WorkerReleased << QByteArray("busy unset busy unset released");
    QTest::newRow("an application's event filter, as a new thread moves")
        << Reentry::FilterOnThreadMove << QByteArray("busy reserved");
}

// In a child: a call that waits for a lock its own thread holds never
// returns, and the alarm ends the child.
void tst_ThreadPool::callerCodeCallsThePoolAgain()
{
    QFETCH(Reentry, reentry);
    QFETCH(QByteArray, answers);
    const ChildRun run = runInChild([reentry] {
        ::alarm(60);
        switch (reentry) {
        case Reentry::WorkerConnected:
        case Reentry::WorkerReplaced:
        case Reentry::WorkerReleased:
            return setWorkerWith(reentry);
        case Reentry::FilterOnThreadMove:
            return moveThreadWith();
        // The four remaining cases all act while the pool is deleted.
        default:
            return deletePoolWith(reentry);
        }
    });
    // A child ended by its alarm reports that signal here, which turns a deadlock into a failure.
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, answers);
}

#include "tst_threadpool.moc"

} // namespace

// Creates a QCoreApplication without a GUI; its event loop serves the waits, and it is the object
// on which the event filter is installed.
QTEST_GUILESS_MAIN(tst_ThreadPool)
