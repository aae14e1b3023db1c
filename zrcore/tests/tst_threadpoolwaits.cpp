/*
 * Starts a wait on a Zr::ZrThreadPool whose one thread is busy, and lets a queued slot interfere
 * from inside that wait. The test reserves and starts the thread, queues the slot, then enters the
 * outer wait, so the slot runs only when that wait processes events. A semaphore shared by worker
 * and slot keeps the thread busy until the slot opens it. The table pairs both outer waits with
 * six inner actions, giving twelve rows.
 */
#include "zrthreadpool.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>

namespace {

using Zr::ZrThread;
using Zr::ZrThreadPool;

constexpr int generousMsec = 30000;

// Finishes once its gate opens.
class GatedWorker : public ZrThreadWorkerIface
{
    Q_OBJECT

public:
    explicit GatedWorker(QSemaphore& gate)
        : m_gate(gate)
    {
    }

public slots:
    void process() override
    {
        m_gate.acquire();
        emit finished();
    }

private:
    QSemaphore& m_gate;
};

// The first two values serve as outer or inner call, the four deletions only as inner.
enum class Call {
    WaitForAThread,
    WaitForAllThreads,
    DeleteLater,
    Delete,
    DeleteParentLater,
    DeleteParent
};

class tst_ThreadPoolWaits : public QObject
{
    Q_OBJECT

private slots:
    void slotRunByAWait_data();
    void slotRunByAWait();
};

void tst_ThreadPoolWaits::slotRunByAWait_data()
{
    QTest::addColumn<Call>("outer");
    QTest::addColumn<Call>("inner");
    const QList<std::pair<Call, const char*>> waits{{Call::WaitForAThread, "waiting for a thread"},
                                                    {Call::WaitForAllThreads, "waiting for all"}};
    for (const auto& [outer, outerName] : waits) {
        for (const auto& [inner, innerName] : waits)
            QTest::addRow("%s, a slot %s", outerName, innerName) << outer << inner;
        QTest::addRow("%s, a slot deletes the pool later", outerName)
            << outer << Call::DeleteLater;
        QTest::addRow("%s, a slot deletes the pool", outerName) << outer << Call::Delete;
        QTest::addRow("%s, a slot deletes its parent later", outerName)
            << outer << Call::DeleteParentLater;
        QTest::addRow("%s, a slot deletes its parent", outerName) << outer << Call::DeleteParent;
    }
}

// A pool of one busy thread waits; a slot that the wait runs opens the
// thread's gate and waits again, or deletes the pool or its parent, at once
// or later. The wait ends as it would have without the slot, and the pool
// lives until it has; a pool deleted under the wait fails it, saying why.
void tst_ThreadPoolWaits::slotRunByAWait()
{
    QFETCH(Call, outer);
    QFETCH(Call, inner);
    QSemaphore gate;
    // Declared after the gate, so it is destroyed before the semaphore it refers to.
    GatedWorker worker(gate);
    auto* parent = new QObject;
    const QPointer<QObject> parentAlive(parent);
    auto* pool = new ZrThreadPool(QString(), 1, parent);
    const QPointer<ZrThreadPool> alive(pool);
    ZrThread* thread = pool->reserveThread();
    thread->setWorker(&worker, false);
    thread->start();

    bool innerEnded = false;
    // Queued on purpose: a direct call would open the gate and finish before the outer wait had
    // begun.
    QMetaObject::invokeMethod(
        this,
        [&] {
            gate.release();
            switch (inner) {
            case Call::WaitForAThread: {
                ZrThread* reserved = pool->waitingForReserveThread(generousMsec);
                // The thread is given back, because an outer wait for a thread must still be able
                // to reserve this same one.
                innerEnded = reserved == thread && pool->releaseThread(reserved);
                return;
            }
            case Call::WaitForAllThreads:
                innerEnded = pool->waitForAllThreadFinished(generousMsec);
                return;
            case Call::DeleteLater:
                pool->deleteLater();
                break;
            case Call::Delete:
                delete pool;
                break;
            case Call::DeleteParentLater:
                parent->deleteLater();
                break;
            case Call::DeleteParent:
                delete parent;
                break;
            }
            innerEnded = true;
        },
        Qt::QueuedConnection);
    // Deleting the pool later is expected to take effect after the wait, but deleting its parent
    // later is expected to destroy the pool during it.
    const bool deletedUnder = inner != Call::WaitForAThread && inner != Call::WaitForAllThreads
        && inner != Call::DeleteLater;
    const char* waitName =
        outer == Call::WaitForAThread ? "a wait for a thread" : "a wait for all threads";
    if (deletedUnder) {
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("Thread pool was destroyed during %1!").arg(waitName)));
    }
    // From here on pool may dangle, so the checks ask the QPointer first and use pool only where
    // it must still live.
    const bool waited = outer == Call::WaitForAThread
        ? pool->waitingForReserveThread(generousMsec) == thread
        : pool->waitForAllThreadFinished(generousMsec);
    QVERIFY(innerEnded);
    QCOMPARE(waited, !deletedUnder);
    if (deletedUnder) {
        QVERIFY(alive.isNull());
    } else {
        QVERIFY(alive);
        QCOMPARE(pool->lastErrorStr(), QString());
    }
    if (inner == Call::DeleteLater || inner == Call::DeleteParentLater)
        QTRY_VERIFY(alive.isNull());
    // Takes a surviving pool along as a child; if the slot already deleted the parent, this
    // deletes null, which does nothing.
    delete parentAlive.data();
    QVERIFY(alive.isNull());
}

#include "tst_threadpoolwaits.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_ThreadPoolWaits)
