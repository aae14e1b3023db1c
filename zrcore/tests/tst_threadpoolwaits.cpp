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

enum class Call { WaitForAThread, WaitForAllThreads, DeleteLater };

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
    }
}

// A pool of one busy thread waits; a slot that the wait runs opens the
// thread's gate and waits again, or asks for the pool's deletion. The wait
// ends as it would have without the slot, and the pool lives until it has.
void tst_ThreadPoolWaits::slotRunByAWait()
{
    QFETCH(Call, outer);
    QFETCH(Call, inner);
    QSemaphore gate;
    GatedWorker worker(gate);
    auto* pool = new ZrThreadPool(QString(), 1);
    const QPointer<ZrThreadPool> alive(pool);
    ZrThread* thread = pool->reserveThread();
    thread->setWorker(&worker, false);
    thread->start();

    bool innerEnded = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            gate.release();
            if (inner == Call::WaitForAThread) {
                ZrThread* reserved = pool->waitingForReserveThread(generousMsec);
                innerEnded = reserved == thread && pool->releaseThread(reserved);
            } else if (inner == Call::WaitForAllThreads) {
                innerEnded = pool->waitForAllThreadFinished(generousMsec);
            } else {
                pool->deleteLater();
                innerEnded = true;
            }
        },
        Qt::QueuedConnection);
    if (outer == Call::WaitForAThread)
        QCOMPARE(pool->waitingForReserveThread(generousMsec), thread);
    else
        QVERIFY(pool->waitForAllThreadFinished(generousMsec));
    QVERIFY(innerEnded);
    QVERIFY(alive);
    QCOMPARE(pool->lastErrorStr(), QString());
    if (inner == Call::DeleteLater)
        QTRY_VERIFY(alive.isNull());
    else
        delete pool;
}

#include "tst_threadpoolwaits.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_ThreadPoolWaits)
