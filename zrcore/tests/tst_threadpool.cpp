#include "recordinglogger.h"
#include "zrthreadpool.h"

#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace ZR_FILE_ID {

using Zr::ZrThread;
using Zr::ZrThreadPool;

constexpr int generousMsec = 30000;

// Counts its runs; with a gate it blocks until the gate is opened.
class CountingWorker : public ZrThreadWorkerIface
{
    Q_OBJECT

public:
    explicit CountingWorker(QSemaphore* gate = nullptr)
        : m_gate(gate)
    {
    }

    int runs() const { return m_runs.load(); }
    QThread* ranIn() const { return m_ranIn.load(); }

public slots:
    void process() override
    {
        if (m_gate)
            m_gate->acquire();
        m_ranIn = QThread::currentThread();
        ++m_runs;
        emit finished();
    }

private:
    QSemaphore* m_gate;
    std::atomic<int> m_runs{0};
    std::atomic<QThread*> m_ranIn{nullptr};
};

// Takes every line and keeps none: a stress run logs tens of thousands.
class SilentLogger : public ZrLoggerIface
{
public:
    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override
    {
        return true;
    }
    bool writeLog(QtMsgType, const QMessageLogContext&, const QString&) override { return true; }
};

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
    void destroyingPoolDeletesStoppedThreads();
    void stuckThreadOutlivesItsPool();
    void lastErrorOfAFullPoolFromManyThreads();

private:
    RecordingLogger m_logger;
};

void tst_ThreadPool::reusedThreadRunsOnlyItsNewWorker()
{
    CountingWorker first;
    CountingWorker second;
    ZrThreadPool pool;
    pool.setLogger(&m_logger);

    ZrThread* thread = pool.reserveThread();
    QVERIFY(thread);
    QVERIFY(thread->isBusy());
    thread->setWorker(&first, false);
    QCOMPARE(thread->worker(), &first);
    thread->start();
    QVERIFY(pool.waitForAllThreadFinished(generousMsec));
    QCOMPARE(first.runs(), 1);
    QCOMPARE(first.ranIn(), thread);
    QVERIFY(!thread->isBusy());
    QCOMPARE(thread->worker(), nullptr);

    ZrThread* again = pool.reserveThread();
    QCOMPARE(again, thread);
    again->setWorker(&second, false);
    again->start();
    QVERIFY(pool.waitForAllThreadFinished(generousMsec));
    QCOMPARE(second.runs(), 1);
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
    QCOMPARE(QSet<ZrThread*>(threads.cbegin(), threads.cend()).size(), 3);
    for (ZrThread* thread : std::as_const(threads)) {
        QVERIFY(thread->isBusy());
        QCOMPARE(thread->parent(), &pool);
        QCOMPARE(thread->logger(), &m_logger);
        QVERIFY(thread->name().startsWith(QStringLiteral("ZrObject")));
    }
    QCOMPARE(ZrThread::className(), QStringLiteral("ZrThread"));
    QCOMPARE(ZrThreadPool::className(), QStringLiteral("ZrThreadPool"));
}

enum class FullPoolCall { Reserve, WaitReserve, WaitAllFinished };

void tst_ThreadPool::fullPool_data()
{
    QTest::addColumn<FullPoolCall>("call");
    QTest::addColumn<int>("msec");
    QTest::addColumn<QString>("message");

    QTest::newRow("reserveThread") << FullPoolCall::Reserve << 0
                                   << "Theres is no free thread and thread pool is full! Max element: 2.";
    QTest::newRow("waitingForReserveThread(0)") << FullPoolCall::WaitReserve << 0
                                                << "Couldn't reserve thread in time: 0 msec!";
    QTest::newRow("waitingForReserveThread(25)") << FullPoolCall::WaitReserve << 25
                                                 << "Couldn't reserve thread in time: 25 msec!";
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
        QVERIFY(timer.elapsed() >= msec);
        break;
    case FullPoolCall::WaitAllFinished:
        QVERIFY(!pool.waitForAllThreadFinished(msec));
        break;
    }
    QCOMPARE(pool.lastErrorStr(), message);
    QVERIFY(first->isBusy() && second->isBusy());
    QVERIFY(pool.isThereWorkingThread());

    QVERIFY(pool.releaseThread(second));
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
    QCOMPARE(pool.waitingForReserveThread(-1), thread);
    QCOMPARE(first.runs(), 1);

    thread->setWorker(&second, false);
    thread->start();
    QTimer::singleShot(0, this, [&gate] { gate.release(); });
    QVERIFY(pool.waitForAllThreadFinished(-1));
    QCOMPARE(second.runs(), 1);
    QCOMPARE(pool.lastErrorStr(), QString());
}

void tst_ThreadPool::releaseForeignThread_data()
{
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

    QVERIFY(!pool.releaseThread(stranger));
    QCOMPARE(pool.lastErrorStr(), QStringLiteral("The thread: 0x%1 is not in the thread pool!")
                                          .arg(pointerText(stranger)));
    QVERIFY(stranger->isBusy());

    QVERIFY(pool.releaseThread(thread));
    QVERIFY(!thread->isBusy());
    QVERIFY(pool.releaseThread(thread));
    QVERIFY(!pool.isThereWorkingThread());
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
    QCOMPARE(guard.isNull(), autoDelete);
    QCOMPARE(thread->worker(), nullptr);
    delete guard.data();
}

void tst_ThreadPool::destroyingPoolDeletesStoppedThreads()
{
    CountingWorker worker;
    auto pool = std::make_unique<ZrThreadPool>();
    pool->setLogger(&m_logger);
    const QPointer<ZrThread> neverStarted(pool->reserveThread());
    const QPointer<ZrThread> finished(pool->reserveThread());
    finished->setWorker(&worker, false);
    QSignalSpy released(finished.data(), &ZrThread::release);
    finished->start();
    QVERIFY(released.wait(generousMsec));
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
    RecordingLogger logger;
    auto pool = std::make_unique<ZrThreadPool>();
    pool->setLogger(&logger);
    ZrThread* thread = pool->reserveThread();
    const QPointer<ZrThread> guard(thread);
    thread->setWorker(&worker, false);
    thread->start();

    pool.reset();
    QCOMPARE(logger.messages(QtCriticalMsg),
             QStringList{QStringLiteral("Couldn't stop thread: 0x%1 on time: 10000 msec!")
                                 .arg(pointerText(thread))});
    QVERIFY(!guard.isNull());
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
    QVERIFY(pool.reserveThread());

    const QString expected = QStringLiteral("Couldn't reserve thread in time: 0 msec!");
    std::atomic<int> waiting{threadCount};
    std::atomic<int> failures{0};
    std::atomic<int> wrongTexts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            --waiting;
            while (waiting.load() > 0) {
            }
            for (int n = 0; n < failuresEach; ++n) {
                if (!pool.waitingForReserveThread(0))
                    ++failures;
                if (pool.lastErrorStr() != expected || !pool.isThereError())
                    ++wrongTexts;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), threadCount * failuresEach);
    QCOMPARE(wrongTexts.load(), 0);
}

#include "tst_threadpool.moc"

} // namespace ZR_FILE_ID
} // namespace

QTEST_GUILESS_MAIN(ZR_FILE_ID::tst_ThreadPool)
