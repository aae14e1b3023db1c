#include "childrun.h"
#include "descriptorlimit.h"
#include "filebytes.h"
#include "recordinglogger.h"
#include "sanitizers.h"
#include "testutil_queue.h"
#include "zrconfig.h"
#include "zrqueue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#if defined(ZR_ADDRESS_SANITIZER) || defined(ZR_THREAD_SANITIZER)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

const QString dummyWarning = QStringLiteral("%1 queue is not in the queue pool! DummyQueue will be used.");
const QString produceArgument = QStringLiteral("--produce");
const QString consumeArgument = QStringLiteral("--consume");
const QString afterApplicationArgument = QStringLiteral("--after-application");
const QString noApplicationArgument = QStringLiteral("--no-application");
const QString exitWhileEnqueuingArgument = QStringLiteral("--exit-while-enqueuing");
const QString madeByWorkerArgument = QStringLiteral("--made-by-worker");
const QString exitAtDummyArgument = QStringLiteral("--exit-at-dummy");
const QString exitAtRefusalArgument = QStringLiteral("--exit-at-refusal");
const QString logDummyArgument = QStringLiteral("--log-dummy");
const QString logRemovalArgument = QStringLiteral("--log-removal");
const QString logRefusalArgument = QStringLiteral("--log-refusal");
const QString removedError = QStringLiteral("Couldn't enqueue item of type: 'mail'! The queue was removed from its pool.");
constexpr int recordCount = 5;

QString record(int n)
{
    return QString::fromUtf16(u"rekord %1 \u0151").arg(n);
}

int cacheFileCount(const QString& folder)
{
    return int(cacheFileNames(folder).size());
}

// Bytes the program holds on the heap: as the sanitizers' allocator counts
// them, or glibc's.
qint64 heapInUse()
{
#if defined(ZR_ADDRESS_SANITIZER) || defined(ZR_THREAD_SANITIZER)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return qint64(mallinfo2().uordblks);
#endif
}

// The item limit as seen from outside: the number of items that stay in memory
// before the first batch of ten reaches a file; 0 when no file appears.
int probedLimit(Zr::ZrQueue* queue, const QString& folder)
{
    const TextItem item(QStringLiteral("probe"));
    for (int n = 1; n <= 100; ++n) {
        queue->enqueueItem(&item, QStringLiteral("id"), QStringLiteral("probe"));
        if (cacheFileCount(folder) > 0)
            return n - 10;
    }
    return 0;
}

// Threads that use a test function's state: when a check gives up on them,
// they are still waited for, however long, before that state goes.
class ThreadGroup
{
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    ~ThreadGroup()
    {
        for (const auto& thread : m_threads)
            thread->wait();
    }

    template<typename Function>
    void start(Function function)
    {
        m_threads.emplace_back(QThread::create(function));
        m_threads.back()->start();
    }

    bool wait(QDeadlineTimer deadline)
    {
        for (const auto& thread : m_threads) {
            if (!thread->wait(deadline))
                return false;
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<QThread>> m_threads;
};

// What the helper process does in each of its two runs.
int produce(const QString& folder)
{
    Zr::ZrQueuePool::globalInstance()->add(QStringLiteral("jobs"), 2, folder);
    Zr::ZrQueue* queue = Zr::ZrQueuePool::globalInstance()->queue(QStringLiteral("jobs"));
    for (int n = 1; n <= recordCount; ++n) {
        const TextItem item(record(n));
        if (!queue->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("text")))
            return 1;
    }
    std::printf("%d\n", cacheFileCount(folder));
    return 0;
}

int consume(const QString& folder)
{
    Zr::ZrQueuePool::globalInstance()->add(QStringLiteral("jobs"), 2, folder);
    Zr::ZrQueue* queue = Zr::ZrQueuePool::globalInstance()->queue(QStringLiteral("jobs"));
    QString data;
    for (QString uuid = queue->dequeueItem(data); !uuid.isEmpty(); uuid = queue->dequeueItem(data)) {
        std::printf("%s\n", data.toUtf8().constData());
        queue->updateItem(uuid, true);
    }
    return 0;
}

// What the main thread and the enqueuing threads of a removal share: each
// round a thread may take perRound more records.
struct EnqueueRounds
{
    static constexpr int perRound = 50;

    // Whether the condition came true, checked under the lock, within a minute.
    template<typename Condition>
    bool waitFor(Condition condition)
    {
        std::unique_lock<std::mutex> locker(lock);
        return changed.wait_for(locker, std::chrono::minutes(1), condition);
    }

    template<typename Change>
    void change(Change change)
    {
        {
            const std::lock_guard<std::mutex> locker(lock);
            change();
        }
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    int allowance = perRound;
    int refusals = 0;
    int holding = 0;
    bool stop = false;
};

// Every record that queues left in these folders, served by a later life.
QStringList servedFrom(const QStringList& folders)
{
    QStringList served;
    for (const QString& folder : folders) {
        Zr::ZrQueue queue(QString(), 0, folder);
        QString data;
        for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data)) {
            served.append(data);
            queue.updateItem(uuid, true);
        }
    }
    served.sort();
    return served;
}

bool enqueueRecords(Zr::ZrQueue* queue)
{
    for (int n = 1; n <= recordCount; ++n) {
        const TextItem item(record(n));
        if (!queue->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")))
            return false;
    }
    return true;
}

// One queue used before the application object goes, and one made after.
int enqueueAfterApplication(int argc, char** argv, const QString& folder)
{
    {
        QCoreApplication application(argc, argv);
        Zr::ZrQueuePool::globalInstance()->add(QStringLiteral("jobs"), 2, folder);
    }
    Zr::ZrQueuePool::globalInstance()->add(QStringLiteral("late"), 2, folder + QStringLiteral("/late"));
    const bool enqueued = enqueueRecords(Zr::ZrQueuePool::globalInstance()->queue(QStringLiteral("jobs")))
            && enqueueRecords(Zr::ZrQueuePool::globalInstance()->queue(QStringLiteral("late")));
    return enqueued ? 0 : 1;
}

int enqueueWithoutApplication(const QString& folder)
{
    Zr::ZrQueuePool::globalInstance()->add(QStringLiteral("jobs"), 2, folder);
    return enqueueRecords(Zr::ZrQueuePool::globalInstance()->queue(QStringLiteral("jobs"))) ? 0 : 1;
}

// The worker still enqueues while main returns, and after: it stops at the
// first refusal.
std::atomic<int> enqueuedBeforeExit{0};

int exitWhileEnqueuing(const QString& folder)
{
    Zr::ZrQueuePool::globalInstance()->add(QStringLiteral("jobs"), 2, folder);
    Zr::ZrQueue* queue = Zr::ZrQueuePool::globalInstance()->queue(QStringLiteral("jobs"));
    // Its refusals at exit go to a logger that is never destroyed.
    static RecordingLogger* const logger = new RecordingLogger;
    queue->setLogger(logger);
    std::thread([queue] {
        for (int n = 1;; ++n) {
            const TextItem item(record(n));
            if (!queue->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")))
                return;
            enqueuedBeforeExit.store(n);
        }
    }).detach();
    while (enqueuedBeforeExit.load() < 20)
        std::this_thread::yield();
    std::printf("%d\n", enqueuedBeforeExit.load());
    std::fflush(stdout);
    return 0;
}

// Ends the process at its first line, as a handler of fatal errors does.
class ExitingLogger : public ZrLoggerIface
{
public:
    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override { std::exit(0); }
    bool writeLog(QtMsgType, const QMessageLogContext&, const QString&) override { std::exit(0); }
};

// Records wait in memory only, when a line of the pool or of their queue
// ends the process: its end writes them.
int exitInLogger(const QString& mode, const QString& folder)
{
    Zr::ZrQueuePool* pool = Zr::ZrQueuePool::globalInstance();
    pool->add(QStringLiteral("jobs"), 0, folder);
    Zr::ZrQueue* queue = pool->queue(QStringLiteral("jobs"));
    if (!enqueueRecords(queue))
        return 1;
    static ExitingLogger* const logger = new ExitingLogger;
    pool->setLogger(logger);
    queue->setLogger(logger);
    if (mode == exitAtDummyArgument)
        pool->queue(QStringLiteral("unknown"));
    else
        queue->enqueueItem(nullptr, QStringLiteral("job"), QStringLiteral("mail"));
    return 1;
}

// Keeps each line in the pool's queue "log", looked up for every line. A
// line that keeping one causes is dropped: it would cause another.
class QueueLogger : public ZrLoggerIface
{
public:
    bool writeLog(const QString& message, QtMsgType, const QString&, int, const QString&) override
    {
        if (m_keeping || !m_pool)
            return true;
        m_keeping = true;
        const TextItem item(message);
        const bool kept = m_pool->queue(QStringLiteral("log"))->enqueueItem(&item, QStringLiteral("log"), QStringLiteral("line"));
        m_keeping = false;
        return kept;
    }
    bool writeLog(QtMsgType type, const QMessageLogContext&, const QString& message) override
    {
        return writeLog(message, type, QString(), 0, QString());
    }

    Zr::ZrQueuePool* m_pool = nullptr;

private:
    bool m_keeping = false;
};

// Prints the lines the logger kept.
int logIntoOwnQueue(const QString& mode, const QString& folder)
{
    QueueLogger logger;
    Zr::ZrQueuePool pool;
    pool.add(QStringLiteral("log"), 0, folder);
    Zr::ZrQueue* log = pool.queue(QStringLiteral("log"));
    logger.m_pool = &pool;
    pool.setLogger(&logger);
    log->setLogger(&logger);
    if (mode == logDummyArgument)
        pool.queue(QStringLiteral("unknown"));
    else if (mode == logRemovalArgument)
        pool.remove(QStringLiteral("unknown"));
    else
        log->enqueueItem(nullptr, QStringLiteral("log"), QStringLiteral("line"));
    QString data;
    for (QString uuid = log->dequeueItem(data); !uuid.isEmpty(); uuid = log->dequeueItem(data)) {
        std::printf("%s\n", data.toUtf8().constData());
        log->updateItem(uuid, true);
    }
    return 0;
}

// Whether the pool, a queue added before the application object and one
// added and the dummy asked for by a worker afterwards all live on the
// application's thread, the queues as the pool's children.
int madeByWorker(int argc, char** argv, const QString& folder)
{
    std::thread([&folder] { Zr::ZrQueuePool::globalInstance()->add(QStringLiteral("early"), 0, folder + QStringLiteral("/early")); })
            .join();
    QCoreApplication application(argc, argv);
    Zr::ZrQueuePool* pool = Zr::ZrQueuePool::globalInstance();
    QList<QObject*> queues;
    std::thread([&] {
        pool->add(QStringLiteral("late"), 0, folder + QStringLiteral("/late"));
        queues = {pool->queue(QStringLiteral("early")), pool->queue(QStringLiteral("late")),
                  pool->queue(QStringLiteral("unknown"))};
    }).join();
    QStringList answers{QString::number(pool->thread() == application.thread())};
    for (const QObject* queue : std::as_const(queues)) {
        answers.append(QString::number(queue->thread() == application.thread()));
        answers.append(QString::number(queue->parent() == pool));
    }
    std::printf("%s\n", qPrintable(answers.join(QLatin1Char(' '))));
    return 0;
}

// The caller's code that sees the pool's family change: the first time,
// it asks the pool and adds a queue to it, then may delete the pool.
class PoolCallingFilter : public QObject
{
public:
    PoolCallingFilter(Zr::ZrQueuePool* pool, bool deletes)
        : m_pool(pool)
        , m_deletes(deletes)
    {
    }

    bool called() const { return m_called; }
    // Whether the queue it added and got outlives the pool.
    bool echoLeft() const { return !m_echo.isNull(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (m_called || (type != QEvent::ChildAdded && type != QEvent::ChildRemoved && type != QEvent::ThreadChange))
            return false;
        m_called = true;
        m_pool->contains(QStringLiteral("jobs"));
        m_pool->queues();
        m_pool->add(QStringLiteral("echo"), 0, QStringLiteral("echo"));
        m_echo = m_pool->queue(QStringLiteral("echo"));
        if (!m_deletes)
            return false;
        // Qt sends nothing more to an object whose filter says so.
        delete m_pool;
        return true;
    }

private:
    Zr::ZrQueuePool* const m_pool;
    const bool m_deletes;
    bool m_called = false;
    QPointer<Zr::ZrQueue> m_echo;
};

enum class PoolCall { AddNew, AddOverItsFolder, AddRefused, Dummy, Remove, RemoveAll };

void callPool(Zr::ZrQueuePool& pool, PoolCall call)
{
    switch (call) {
    case PoolCall::AddNew:
        return pool.add(QStringLiteral("other"), 0, QStringLiteral("other"));
    case PoolCall::AddOverItsFolder:
        return pool.add(QStringLiteral("jobs"), 5, QStringLiteral("jobs"));
    case PoolCall::AddRefused:
        return pool.add(QStringLiteral("other"), 0, QStringLiteral("/dev/null/q"));
    case PoolCall::Dummy:
        pool.queue(QStringLiteral("unknown"));
        return;
    case PoolCall::Remove:
        return pool.remove(QStringLiteral("jobs"));
    case PoolCall::RemoveAll:
        return pool.removeAll();
    }
}

// Whether the pool has the filter's queue, and every queue as its child on its thread.
QByteArray familyOf(Zr::ZrQueuePool* pool)
{
    const QMap<QString, Zr::ZrQueue*> queues = pool->queues();
    QByteArray out = queues.contains(QStringLiteral("echo")) ? " echo" : " none";
    for (const Zr::ZrQueue* queue : queues) {
        if (queue->parent() != pool || queue->thread() != pool->thread())
            out += " stray";
    }
    return out;
}

// Whether the filter ran, and whether every queue the pool has is its child,
// on its thread, the one the filter added included; or that it is gone.
QByteArray callWithFilter(PoolCall call, bool onPool, bool parked, bool deletes)
{
    QThread parking;
    if (parked)
        parking.start();
    QByteArray out;
    {
        QPointer<Zr::ZrQueuePool> pool(new Zr::ZrQueuePool);
        pool->add(QStringLiteral("jobs"), 0, QStringLiteral("jobs"));
        if (parked)
            pool->moveToThread(&parking);
        PoolCallingFilter filter(pool, deletes);
        QCoreApplication* const application = QCoreApplication::instance();
        if (onPool)
            pool->installEventFilter(&filter);
        else
            application->installEventFilter(&filter);
        callPool(*pool, call);
        application->removeEventFilter(&filter);
        out = (filter.called() ? "called" : "unseen") + (pool ? familyOf(pool) : " deleted");
        if (!pool && filter.echoLeft())
            out += " echo left";
        delete pool;
    }
    parking.quit();
    parking.wait();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(PoolCall)

class tst_QueuePool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unknownNameGetsTheDummy();
    void addCreatesANamedQueue();
    void addingANameAgainReplacesItsQueue();
    void addingANameAgainOverItsFolder_data();
    void addingANameAgainOverItsFolder();
    void addingANameAgainWhileItIsServed();
    void addRefusesAFolderItCannotUse_data();
    void addRefusesAFolderItCannotUse();
    void concurrentAddsOfOneNewName();
    void queuesMadeOnManyThreadsJoinThePool();
    void fromConfig_data();
    void fromConfig();
    void removeWritesTheQueuesRecords();
    void removeAllEmptiesThePool();
    void removedQueuesGo();
    void removingWhileEnqueuing_data();
    void removingWhileEnqueuing();
    void globalInstanceIsShared();
    void globalPoolKeepsRecordsAcrossRestart();
    void globalPoolWritesAtTheEnd_data();
    void globalPoolWritesAtTheEnd();
    void globalPoolMadeBeforeTheApplication();
    void aLoggerEndingTheProcess_data();
    void aLoggerEndingTheProcess();
    void aLoggerKeepingItsLinesInThePool_data();
    void aLoggerKeepingItsLinesInThePool();
    void callerCodeCallsThePoolAgain_data();
    void callerCodeCallsThePoolAgain();

private:
    QString helperRun(const QString& argument, const QString& folder = QString());

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousFolder;
    RecordingLogger m_logger;
    Zr::ZrQueuePool m_pool;
};

// Every case works in a folder of its own, as the dummy queue and "./" use the current one.
void tst_QueuePool::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_logger.clear();
    m_pool.setLogger(&m_logger);
}

void tst_QueuePool::cleanup()
{
    m_pool.removeAll();
    QDir::setCurrent(m_previousFolder);
}

void tst_QueuePool::unknownNameGetsTheDummy()
{
    // Another queue's stored work in the current folder stays where it is.
    const QString foreign = QStringLiteral("20260101000000000_20260101000000000_000.cache");
    QVERIFY(writeFileBytes(foreign, "{00000000-0000-0000-0000-000000000001}|ZrQ|1|ZrQ|id|ZrQ|mail|ZrQ|not yours"));

    Zr::ZrQueue* dummy = m_pool.queue(QStringLiteral("x"));
    QVERIFY(dummy);
    QCOMPARE(dummy->name(), QStringLiteral("ZrQueueDummy"));
    QCOMPARE(m_logger.messages(QtWarningMsg), QStringList{dummyWarning.arg("x")});
    QVERIFY(m_pool.contains(QStringLiteral("ZrQueueDummy")));
    QCOMPARE(m_pool.queues(), (QMap<QString, Zr::ZrQueue*>{{QStringLiteral("ZrQueueDummy"), dummy}}));

    QCOMPARE(m_pool.queue(QStringLiteral("y")), dummy);
    QCOMPARE(m_pool.queue(QStringLiteral("ZrQueueDummy")), dummy);
    QCOMPARE(m_logger.messages(QtWarningMsg), (QStringList{dummyWarning.arg("x"), dummyWarning.arg("y")}));

    QString data;
    QCOMPARE(dummy->dequeueItem(data), QString());
    QVERIFY(QFile::exists(foreign));
    QVERIFY(QFileInfo(QStringLiteral("ZrQueueDummy")).isDir());
    QCOMPARE(m_pool.lastErrorStr(), QString());
}

void tst_QueuePool::addCreatesANamedQueue()
{
    const QString folder = m_dir->filePath(QStringLiteral("c"));
    m_pool.add(QStringLiteral("a"), 5, folder);
    QVERIFY(m_pool.contains(QStringLiteral("a")));
    Zr::ZrQueue* queue = m_pool.queue(QStringLiteral("a"));
    QCOMPARE(queue->name(), QStringLiteral("ZrQueuea"));
    QCOMPARE(queue->parent(), &m_pool);
    QCOMPARE(probedLimit(queue, folder), 5);
    QVERIFY(m_logger.problems().isEmpty());
    QCOMPARE(Zr::ZrQueuePool::className(), QStringLiteral("ZrQueuePool"));
    QCOMPARE(Zr::ZrQueue::className(), QStringLiteral("ZrQueue"));
}

void tst_QueuePool::addingANameAgainReplacesItsQueue()
{
    auto pool = std::make_unique<Zr::ZrQueuePool>();
    pool->add(QStringLiteral("a"), 0, m_dir->filePath(QStringLiteral("first")));
    const QPointer<Zr::ZrQueue> first(pool->queue(QStringLiteral("a")));
    pool->add(QStringLiteral("a"), 0, m_dir->filePath(QStringLiteral("second")));
    Zr::ZrQueue* second = pool->queue(QStringLiteral("a"));
    QVERIFY(second != first);
    QCOMPARE(pool->queues().size(), 1);
    QVERIFY(!first.isNull());
    pool.reset();
    QVERIFY(first.isNull());
}

void tst_QueuePool::addingANameAgainOverItsFolder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<uint>("newLimit");
    QTest::addColumn<int>("handedOut");

    // Folders as given, from the current folder, where "a" is a link to "b/c".
    QTest::newRow("same path, same limit") << "jobs" << "jobs" << 10u << 1;
    QTest::newRow("through a dot, no limit") << "jobs" << "./jobs/." << 0u << 1;
    QTest::newRow("smaller limit") << "jobs" << "jobs" << 3u << 1;
    QTest::newRow("smaller limit than the items handed out") << "jobs" << "jobs" << 3u << 8;
    QTest::newRow("no folder given, then the current one") << "" << "./" << 10u << 1;
    QTest::newRow("through a link and back") << "a" << "a/../a" << 10u << 2;
    QTest::newRow("through a link, then its target") << "a" << "b/c" << 10u << 2;
}

// As a program reading its configuration again does: the queue under the
// name gives its folder and its items to the new one, none lost or served twice.
void tst_QueuePool::addingANameAgainOverItsFolder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(uint, newLimit);
    QFETCH(int, handedOut);

    if (first == QLatin1String("a")) {
        QVERIFY(QDir().mkpath(QStringLiteral("b/c")));
        QVERIFY(QFile::link(QStringLiteral("b/c"), QStringLiteral("a")));
    }
    const QString folder = QDir(first.isEmpty() ? QStringLiteral(".") : first).absolutePath();
    m_pool.add(QStringLiteral("jobs"), 10, first);
    Zr::ZrQueue* replaced = m_pool.queue(QStringLiteral("jobs"));
    for (int n = 1; n <= 25; ++n) {
        const TextItem item(record(n));
        QVERIFY(replaced->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")));
    }
    QString data;
    QStringList handedOutKeys;
    for (int n = 1; n <= handedOut; ++n) {
        handedOutKeys.append(replaced->dequeueItem(data));
        QCOMPARE(data, record(n));
    }

    m_pool.add(QStringLiteral("jobs"), newLimit, second);
    Zr::ZrQueue* successor = m_pool.queue(QStringLiteral("jobs"));
    QVERIFY(successor != replaced);
    QCOMPARE(successor->lastErrorStr(), QString());
    QCOMPARE(m_pool.lastErrorStr(), QString());
    const TextItem late(record(26));
    QVERIFY(successor->enqueueItem(&late, QStringLiteral("job"), QStringLiteral("mail")));

    QVERIFY(!replaced->enqueueItem(&late, QStringLiteral("job"), QStringLiteral("mail")));
    QCOMPARE(replaced->lastErrorStr(),
             QStringLiteral("Couldn't enqueue item of type: 'mail'! The queue was replaced by another "
                            "on cache folder: '%1'.")
                     .arg(folder));
    QCOMPARE(replaced->dequeueItem(data), QString());

    // None of the items handed out is served again, whatever the new limit.
    QStringList served;
    QStringList servedKeys;
    for (QString uuid = successor->dequeueItem(data); !uuid.isEmpty(); uuid = successor->dequeueItem(data)) {
        served.append(data);
        servedKeys.append(uuid);
    }
    // Finished through the queue that handed them out, the last first.
    for (auto key = handedOutKeys.crbegin(); key != handedOutKeys.crend(); ++key) {
        QVERIFY(replaced->updateItem(*key, true));
        const QString next = successor->dequeueItem(data);
        if (!next.isEmpty()) {
            served.append(data);
            servedKeys.append(next);
        }
    }
    for (const QString& key : std::as_const(servedKeys))
        QVERIFY(successor->updateItem(key, true));
    for (QString uuid = successor->dequeueItem(data); !uuid.isEmpty(); uuid = successor->dequeueItem(data)) {
        served.append(data);
        QVERIFY(successor->updateItem(uuid, true));
    }
    QStringList expected;
    for (int n = handedOut + 1; n <= 26; ++n)
        expected.append(record(n));
    QCOMPARE(served, expected);
    m_pool.removeAll();
    QCOMPARE(leftInFolder(folder), QStringList());
}

// Two threads add one new name over one folder at once: the name ends up on
// one working queue, every time.
void tst_QueuePool::concurrentAddsOfOneNewName()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        Zr::ZrQueuePool pool;
        pool.setLogger(&m_logger);
        const QString folder = m_dir->filePath(QStringLiteral("jobs%1").arg(attempt));
        std::atomic<int> ready{0};
        const auto add = [&] {
            ++ready;
            while (ready.load() < 2) {
            }
            pool.add(QStringLiteral("jobs"), 5, folder);
        };
        ThreadGroup threads;
        threads.start(add);
        threads.start(add);
        QVERIFY(threads.wait(QDeadlineTimer(60000)));

        Zr::ZrQueue* queue = pool.queue(QStringLiteral("jobs"));
        const TextItem item(record(attempt));
        QVERIFY2(queue->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")),
                 qPrintable(queue->lastErrorStr()));
        QString data;
        const QString uuid = queue->dequeueItem(data);
        QCOMPARE(data, record(attempt));
        QVERIFY(queue->updateItem(uuid, true));
        QCOMPARE(pool.lastErrorStr(), QString());
    }
}

// Each thread's queues join the pool, on its thread, whichever thread's call
// parents them; those removed before anyone got them go.
void tst_QueuePool::queuesMadeOnManyThreadsJoinThePool()
{
    constexpr int threadCount = 4;
    constexpr int perThread = 40;
    Zr::ZrQueuePool pool;
    pool.setLogger(&m_logger);
    std::atomic<int> ready{0};
    ThreadGroup threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.start([&, t] {
            ++ready;
            while (ready.load() < threadCount) {
            }
            for (int n = 0; n < perThread; ++n) {
                const QString name = QStringLiteral("t%1-%2").arg(t).arg(n);
                pool.add(name, 0, m_dir->filePath(name));
                if (n % 2 == 1)
                    pool.remove(name);
            }
        });
    }
    QVERIFY(threads.wait(QDeadlineTimer(60000)));

    const QList<Zr::ZrQueue*> children = pool.findChildren<Zr::ZrQueue*>(QString(), Qt::FindDirectChildrenOnly);
    const QMap<QString, Zr::ZrQueue*> queues = pool.queues();
    QCOMPARE(queues.size(), threadCount * perThread / 2);
    QCOMPARE(children.size(), queues.size());
    for (Zr::ZrQueue* queue : queues) {
        QVERIFY(children.contains(queue));
        QCOMPARE(queue->thread(), pool.thread());
    }
    QCOMPARE(pool.lastErrorStr(), QString());
}

// Producers and consumers ask the pool for the queue each time, and finish
// items through the queue that handed them out. Every queue they got stays;
// those replaced before anyone got them go.
void tst_QueuePool::addingANameAgainWhileItIsServed()
{
    constexpr int total = 2000;
    constexpr int consumers = 3;
    const QString folder = m_dir->filePath(QStringLiteral("jobs"));
    m_pool.add(QStringLiteral("jobs"), 10, folder);
    const QDeadlineTimer deadline(120000);
    std::atomic<int> removed{0};
    std::atomic<int> failures{0};
    std::vector<QStringList> served(consumers);
    // What the producer and each consumer got from the pool.
    std::vector<QSet<Zr::ZrQueue*>> held(consumers + 1);
    const qsizetype queuesBefore = m_pool.findChildren<Zr::ZrQueue*>().size();
    ThreadGroup threads;
    threads.start([&] {
        for (int n = 1; n <= total && !deadline.hasExpired(); ++n) {
            const TextItem item(record(n));
            for (;;) {
                Zr::ZrQueue* queue = m_pool.queue(QStringLiteral("jobs"));
                held[consumers].insert(queue);
                if (queue->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")) || deadline.hasExpired())
                    break;
            }
        }
    });
    for (int c = 0; c < consumers; ++c) {
        threads.start([&, c] {
            while (removed.load() < total && !deadline.hasExpired()) {
                Zr::ZrQueue* queue = m_pool.queue(QStringLiteral("jobs"));
                held[c].insert(queue);
                QString data;
                const QString uuid = queue->dequeueItem(data);
                if (uuid.isEmpty()) {
                    QThread::yieldCurrentThread();
                    continue;
                }
                if (!queue->updateItem(uuid, true))
                    ++failures;
                served[c].append(data);
                ++removed;
            }
        });
    }
    int replaced = 0;
    // As often as it can while items come and go.
    for (; replaced < 200 && removed.load() < total && !deadline.hasExpired(); ++replaced)
        m_pool.add(QStringLiteral("jobs"), replaced % 2 == 0 ? 0 : 10, folder);
    QVERIFY(threads.wait(deadline));

    QCOMPARE(failures.load(), 0);
    QSet<QString> distinct;
    int count = 0;
    for (const QStringList& list : served) {
        count += int(list.size());
        distinct.unite(QSet<QString>(list.begin(), list.end()));
    }
    QCOMPARE(count, total);
    QCOMPARE(distinct.size(), total);
    QCOMPARE(m_pool.lastErrorStr(), QString());
    const QList<Zr::ZrQueue*> queues = m_pool.findChildren<Zr::ZrQueue*>();
    for (const QSet<Zr::ZrQueue*>& got : held) {
        for (Zr::ZrQueue* queue : got)
            QVERIFY(queues.contains(queue));
    }
    QVERIFY(queues.size() <= queuesBefore + replaced);
    QVERIFY(replaced > 0);
}

void tst_QueuePool::addRefusesAFolderItCannotUse_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("below a file") << "/dev/null/q"
                                  << "Cache folder: '/dev/null/q' could not be made: " + QString::fromLocal8Bit(std::strerror(ENOTDIR)) + ".";
    QTest::newRow("where no folder can be made")
            << "/proc/forbidden/q"
            << "Cache folder: '/proc/forbidden/q' could not be made: " + QString::fromLocal8Bit(std::strerror(ENOENT)) + ".";
    QTest::newRow("held by another queue") << "held" << "Cache folder: '%1' is held by another queue.";
    QTest::newRow("no descriptor free")
            << "starved" << "Cache folder: '%1' could not be made: " + QString::fromLocal8Bit(std::strerror(EMFILE)) + ".";
}

// The pool's last error says why at once; a queue already under the name
// stays as it was. A name refused is the pool's all the same: its items are
// refused for that reason, never taken by the dummy queue, until an add of
// it works.
void tst_QueuePool::addRefusesAFolderItCannotUse()
{
    QFETCH(QString, folder);
    QFETCH(QString, refusal);

    std::optional<Zr::ZrQueue> holder;
    if (!folder.startsWith(QLatin1Char('/'))) {
        folder = m_dir->filePath(folder);
        refusal = refusal.arg(folder);
    }
    if (folder.endsWith(QLatin1String("held")))
        holder.emplace(QString(), 0, folder);
    m_pool.add(QStringLiteral("jobs"), 0, m_dir->filePath(QStringLiteral("jobs")));
    Zr::ZrQueue* jobs = m_pool.queue(QStringLiteral("jobs"));

    {
        std::optional<DescriptorLimit> noDescriptor;
        if (folder.endsWith(QLatin1String("starved"))) {
            noDescriptor.emplace(16);
            noDescriptor->takeAllBut(0);
        }
        m_pool.add(QStringLiteral("other"), 0, folder);
        QVERIFY(m_pool.contains(QStringLiteral("other")));
        QCOMPARE(m_pool.lastErrorStr(), QStringLiteral("Couldn't add queue: 'other'! ") + refusal);
        m_pool.add(QStringLiteral("jobs"), 0, folder);
        QCOMPARE(m_pool.lastErrorStr(), QStringLiteral("Couldn't add queue: 'jobs'! ") + refusal);
    }
    QCOMPARE(m_pool.queue(QStringLiteral("jobs")), jobs);
    const TextItem item(record(1));
    QVERIFY2(jobs->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")), qPrintable(jobs->lastErrorStr()));
    QCOMPARE(m_pool.queues().keys(), (QStringList{"jobs", "other"}));

    Zr::ZrQueue* other = m_pool.queue(QStringLiteral("other"));
    QVERIFY(!other->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")));
    QCOMPARE(other->lastErrorStr(), QStringLiteral("Couldn't enqueue item of type: 'mail'! ") + refusal);
    QVERIFY(!m_logger.messages(QtWarningMsg).contains(dummyWarning.arg("other")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("ZrQueueDummy")));
    // Refused again, the name keeps the one queue that stands for it.
    const qsizetype queueCount = m_pool.findChildren<Zr::ZrQueue*>().size();
    m_pool.add(QStringLiteral("other"), 0, QStringLiteral("/dev/null/again"));
    QCOMPARE(m_pool.queue(QStringLiteral("other")), other);
    QVERIFY(!other->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")));
    QVERIFY(other->lastErrorStr().endsWith(QStringLiteral("Cache folder: '/dev/null/again' could not be made: ")
                                           + QString::fromLocal8Bit(std::strerror(ENOTDIR)) + "."));
    QCOMPARE(m_pool.findChildren<Zr::ZrQueue*>().size(), queueCount);

    m_pool.add(QStringLiteral("other"), 0, m_dir->filePath(QStringLiteral("later")));
    Zr::ZrQueue* later = m_pool.queue(QStringLiteral("other"));
    QVERIFY(later != other);
    QVERIFY2(later->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")), qPrintable(later->lastErrorStr()));
    QVERIFY(!other->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")));
    // One that nobody got goes as soon as an add of its name works.
    m_pool.add(QStringLiteral("unused"), 0, QStringLiteral("/dev/null/q"));
    m_pool.add(QStringLiteral("unused"), 0, m_dir->filePath(QStringLiteral("unused")));
    QCOMPARE(m_pool.findChildren<Zr::ZrQueue*>().size(), queueCount + 2);
}

void tst_QueuePool::fromConfig_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("warnings");

    const QString noLimit = QStringLiteral("Jobs.QueueMaxItemOnMemory not defined in config! "
                                           "Value: 0 (endless) will be used.");
    const QString noFolder = QStringLiteral("Jobs.QueueCacheDir not defined in config! Value: './' will be used.");
    QTest::newRow("both keys") << QByteArray("Jobs.QueueMaxItemOnMemory=5\nJobs.QueueCacheDir=cache/jobs\n")
                               << 5 << "cache/jobs" << QStringList();
    QTest::newRow("no keys") << QByteArray("Other.QueueMaxItemOnMemory=5\n") << 0 << "."
                             << QStringList{noLimit, noFolder};
    QTest::newRow("limit 65535") << QByteArray("Jobs.QueueMaxItemOnMemory=65535\nJobs.QueueCacheDir=q\n")
                                 << 0 << "q" << QStringList{noLimit};
    QTest::newRow("limit 65534") << QByteArray("Jobs.QueueMaxItemOnMemory=65534\nJobs.QueueCacheDir=q\n")
                                 << 0 << "q" << QStringList();
    QTest::newRow("limit not a number") << QByteArray("Jobs.QueueMaxItemOnMemory=many\nJobs.QueueCacheDir=q\n")
                                        << 0 << "q" << QStringList{noLimit};
    QTest::newRow("empty folder") << QByteArray("Jobs.QueueMaxItemOnMemory=3\nJobs.QueueCacheDir=\n")
                                  << 3 << "." << QStringList{noFolder};
}

void tst_QueuePool::fromConfig()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, limit);
    QFETCH(QString, folder);
    QFETCH(QStringList, warnings);

    QVERIFY(writeFileBytes(QStringLiteral("queues.cfg"), ini));
    Zr::ZrConfig config;
    QVERIFY(config.load(QStringLiteral("queues.cfg")));

    m_pool.addFromConfig(QStringLiteral("Jobs"), &config);
    QCOMPARE(m_logger.messages(QtWarningMsg), warnings);
    QVERIFY(m_pool.contains(QStringLiteral("Jobs")));
    Zr::ZrQueue* queue = m_pool.queue(QStringLiteral("Jobs"));
    QCOMPARE(queue->name(), QStringLiteral("ZrQueueJobs"));
    // A limit below the probe's reach shows as a file; no limit writes only when the queue goes.
    QCOMPARE(probedLimit(queue, folder), limit);
    m_pool.remove(QStringLiteral("Jobs"));
    QVERIFY(cacheFileCount(folder) > 0);
}

void tst_QueuePool::removeWritesTheQueuesRecords()
{
    const QString folder = m_dir->filePath(QStringLiteral("kept"));
    m_pool.add(QStringLiteral("a"), 0, folder);
    const TextItem item(record(1));
    QVERIFY(m_pool.queue(QStringLiteral("a"))->enqueueItem(&item, QStringLiteral("id"), QStringLiteral("t")));
    QCOMPARE(cacheFileCount(folder), 0);

    m_pool.remove(QStringLiteral("a"));
    QVERIFY(!m_pool.contains(QStringLiteral("a")));
    QCOMPARE(cacheFileCount(folder), 1);

    m_pool.remove(QStringLiteral("a"));
    QCOMPARE(m_logger.messages(QtWarningMsg),
             QStringList{QStringLiteral("Couldn't remove queue: 'a'! It is not in the queue pool.")});
    QVERIFY(m_pool.queues().isEmpty());
}

void tst_QueuePool::removeAllEmptiesThePool()
{
    m_pool.add(QStringLiteral("a"), 0, m_dir->filePath(QStringLiteral("a")));
    m_pool.add(QStringLiteral("b"), 0, m_dir->filePath(QStringLiteral("b")));
    const QPointer<Zr::ZrQueue> dummy(m_pool.queue(QStringLiteral("x")));
    QCOMPARE(m_pool.queues().keys(), (QStringList{"ZrQueueDummy", "a", "b"}));

    m_pool.removeAll();
    QVERIFY(m_pool.queues().isEmpty());
    // Still there for whoever holds it, taking nothing.
    QVERIFY(!dummy.isNull());
    const TextItem item(record(1));
    QVERIFY(!dummy->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")));
    QCOMPARE(dummy->lastErrorStr(), removedError);
    Zr::ZrQueue* next = m_pool.queue(QStringLiteral("y"));
    QVERIFY(next && next != dummy);
    QCOMPARE(next->name(), QStringLiteral("ZrQueueDummy"));
    QVERIFY(next->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")));
}

// A removed queue that no caller can hold goes whole; one handed out keeps
// only what a call on it needs to be refused, until the pool goes.
void tst_QueuePool::removedQueuesGo()
{
    constexpr int cycles = 200;
    Zr::ZrQueuePool pool;
    const QString folder = m_dir->filePath(QStringLiteral("jobs"));
    const auto bytesEach = [&](bool handedOut) {
        const qint64 before = heapInUse();
        for (int n = 0; n < cycles; ++n) {
            pool.add(QStringLiteral("jobs"), 0, folder);
            if (handedOut)
                pool.queue(QStringLiteral("jobs"));
            pool.remove(QStringLiteral("jobs"));
        }
        return (heapInUse() - before) / cycles;
    };
    // What the first cycles make once, as the names' registry, stays.
    bytesEach(true);
    const qint64 neverHandedOut = bytesEach(false);
    QVERIFY2(neverHandedOut < 16, qPrintable(QString::number(neverHandedOut)));
    const qint64 handedOut = bytesEach(true);
    QVERIFY2(handedOut < 1024, qPrintable(QString::number(handedOut)));
    QCOMPARE(pool.lastErrorStr(), QString());
}

void tst_QueuePool::removingWhileEnqueuing_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("remove") << false;
    QTest::newRow("removeAll") << true;
}

// Eight threads hold the queues that queue() gave them while the queues are
// removed and added again: a removed queue refuses with its reason, and every
// record taken is on disk once, in its queue's folder.
void tst_QueuePool::removingWhileEnqueuing()
{
    QFETCH(bool, all);
    constexpr int threadCount = 8;
    constexpr int rounds = 10;
    const QStringList names{QStringLiteral("a"), QStringLiteral("b")};
    const auto folderOf = [this](const QString& name) { return m_dir->filePath(name); };
    for (const QString& name : names)
        m_pool.add(name, 5, folderOf(name));
    EnqueueRounds shared;
    shared.holding = threadCount;
    std::vector<QStringList> taken(threadCount);
    std::vector<QSet<QString>> reasons(threadCount);
    ThreadGroup threads;
    const auto stopThreads = qScopeGuard([&shared] { shared.change([&shared] { shared.stop = true; }); });
    for (int t = 0; t < threadCount; ++t) {
        const QString name = names.at(t % names.size());
        Zr::ZrQueue* first = m_pool.queue(name);
        threads.start([&, t, name, first] {
            Zr::ZrQueue* queue = first;
            for (int n = 0;;) {
                // A refused thread takes the queue under its name once it is
                // back, never the dummy.
                bool stop = false;
                shared.waitFor([&] {
                    if (!queue && (queue = m_pool.queues().value(name, nullptr))) {
                        ++shared.holding;
                        shared.changed.notify_all();
                    }
                    stop = shared.stop;
                    return stop || (queue && n < shared.allowance);
                });
                if (stop)
                    return;
                const QString text = QStringLiteral("%1 %2").arg(t).arg(n);
                const TextItem item(text);
                if (queue->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail"))) {
                    taken[t].append(text);
                    ++n;
                    continue;
                }
                reasons[t].insert(queue->lastErrorStr());
                queue = nullptr;
                shared.change([&shared] {
                    --shared.holding;
                    ++shared.refusals;
                });
            }
        });
    }
    for (int round = 1; round <= rounds; ++round) {
        int before = 0;
        shared.waitFor([&] {
            before = shared.refusals;
            return true;
        });
        if (all)
            m_pool.removeAll();
        else
            m_pool.remove(names.at(round % names.size()));
        shared.change([&shared] { shared.allowance += EnqueueRounds::perRound; });
        QVERIFY(shared.waitFor([&] { return shared.refusals > before; }));
        for (const QString& name : names) {
            if (!m_pool.contains(name))
                m_pool.add(name, 5, folderOf(name));
        }
        // Every thread holds a queue again before the next removal.
        shared.change([] {});
        QVERIFY(shared.waitFor([&] { return shared.holding == threadCount; }));
    }
    shared.change([&shared] { shared.stop = true; });
    QVERIFY(threads.wait(QDeadlineTimer(60000)));
    m_pool.removeAll();

    QStringList expected;
    QSet<QString> seen;
    for (int t = 0; t < threadCount; ++t) {
        expected += taken[t];
        seen.unite(reasons[t]);
    }
    expected.sort();
    QCOMPARE(seen, QSet<QString>{removedError});
    QCOMPARE(servedFrom({folderOf(names.at(0)), folderOf(names.at(1))}), expected);
}

void tst_QueuePool::globalInstanceIsShared()
{
    Zr::ZrQueuePool* pool = Zr::ZrQueuePool::globalInstance();
    QVERIFY(pool);
    QCOMPARE(Zr::ZrQueuePool::globalInstance(), pool);
    QCOMPARE(pool->name(), QStringLiteral("ZrQueuePoolGlobal"));
}

QString tst_QueuePool::helperRun(const QString& argument, const QString& folder)
{
    QProcess helper;
    helper.setWorkingDirectory(m_dir->path());
    helper.start(QCoreApplication::applicationFilePath(),
                 {argument, folder.isEmpty() ? m_dir->filePath(QStringLiteral("jobs")) : folder});
    if (!helper.waitForFinished(60000) || helper.exitStatus() != QProcess::NormalExit
        || helper.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(helper.readAllStandardError());
    return QString::fromUtf8(helper.readAllStandardOutput());
}

// The records are written when the application ends, not before.
void tst_QueuePool::globalPoolKeepsRecordsAcrossRestart()
{
    const QString folder = m_dir->filePath(QStringLiteral("jobs"));
    QCOMPARE(helperRun(produceArgument), QStringLiteral("0\n"));
    QVERIFY(cacheFileCount(folder) > 0);

    QStringList consumed = helperRun(consumeArgument).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    consumed.sort();
    QStringList expected;
    for (int n = 1; n <= recordCount; ++n)
        expected.append(record(n));
    QCOMPARE(consumed, expected);
    QCOMPARE(cacheFileCount(folder), 0);
}

// What the global pool writes when the process ends: the records of a queue
// used after the application object is gone, or in a program that never made
// one, and of one a worker fills while main returns.
void tst_QueuePool::globalPoolWritesAtTheEnd_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("folders");

    QTest::newRow("after the application object") << afterApplicationArgument
                                                  << QStringList{"jobs", "jobs/late"};
    QTest::newRow("without an application object") << noApplicationArgument << QStringList{"jobs"};
    QTest::newRow("a worker enqueuing as main returns") << exitWhileEnqueuingArgument
                                                        << QStringList{"jobs"};
}

void tst_QueuePool::globalPoolWritesAtTheEnd()
{
    QFETCH(QString, argument);
    QFETCH(QStringList, folders);

    const QString output = helperRun(argument);
    QVERIFY2(!output.startsWith(QLatin1String("failed")), qPrintable(output));
    QStringList absolute;
    for (const QString& folder : std::as_const(folders))
        absolute.append(m_dir->filePath(folder));
    const QStringList served = servedFrom(absolute);
    QStringList expected;
    if (argument == exitWhileEnqueuingArgument) {
        // Every record up to the refused one, none missing, at least those
        // taken before main returned.
        const int last = int(served.size());
        QVERIFY2(last >= output.section(QLatin1Char('\n'), 0, 0).toInt(), qPrintable(output));
        for (int n = 1; n <= last; ++n)
            expected.append(record(n));
    } else {
        for (int copy = 0; copy < folders.size(); ++copy) {
            for (int n = 1; n <= recordCount; ++n)
                expected.append(record(n));
        }
    }
    expected.sort();
    QCOMPARE(served, expected);
}

void tst_QueuePool::globalPoolMadeBeforeTheApplication()
{
    // The last line: the dummy's warning comes first.
    const QString output = helperRun(madeByWorkerArgument, m_dir->path());
    QCOMPARE(output.section(QLatin1Char('\n'), -2), QStringLiteral("1 1 1 1 1 1 1\n"));
}

// The process ends from inside the logger, while the pool or the queue
// logs: it ends, and with the records that waited in memory written.
void tst_QueuePool::aLoggerEndingTheProcess_data()
{
    QTest::addColumn<QString>("argument");

    QTest::newRow("at the dummy's warning") << exitAtDummyArgument;
    QTest::newRow("at an enqueue refusal") << exitAtRefusalArgument;
}

void tst_QueuePool::aLoggerEndingTheProcess()
{
    QFETCH(QString, argument);

    const QString output = helperRun(argument);
    QVERIFY2(!output.startsWith(QLatin1String("failed")), qPrintable(output));
    QStringList expected;
    for (int n = 1; n <= recordCount; ++n)
        expected.append(record(n));
    expected.sort();
    QCOMPARE(servedFrom({m_dir->filePath(QStringLiteral("jobs"))}), expected);
}

// A logger that uses the pool, and the queue that logs, returns with the line kept.
void tst_QueuePool::aLoggerKeepingItsLinesInThePool_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("line");

    QTest::newRow("the dummy's warning") << logDummyArgument << dummyWarning.arg(QStringLiteral("unknown"));
    QTest::newRow("a removal of a name not there")
            << logRemovalArgument << QStringLiteral("Couldn't remove queue: 'unknown'! It is not in the queue pool.");
    QTest::newRow("its own queue's refusal") << logRefusalArgument << QStringLiteral("Couldn't serialize item!");
}

void tst_QueuePool::aLoggerKeepingItsLinesInThePool()
{
    QFETCH(QString, argument);
    QFETCH(QString, line);

    QCOMPARE(helperRun(argument), line + QLatin1Char('\n'));
}

void tst_QueuePool::callerCodeCallsThePoolAgain_data()
{
    QTest::addColumn<PoolCall>("call");
    QTest::addColumn<bool>("onPool");
    QTest::addColumn<bool>("parked");
    QTest::addColumn<bool>("deletes");

    const QList<std::pair<const char*, PoolCall>> calls{
            {"an add of a new name", PoolCall::AddNew},
            {"an add over the folder of its name", PoolCall::AddOverItsFolder},
            {"an add refused", PoolCall::AddRefused},
            {"the dummy made", PoolCall::Dummy},
            {"a remove", PoolCall::Remove},
            {"a removeAll", PoolCall::RemoveAll}};
    for (const auto& [text, call] : calls) {
        QTest::addRow("an application's filter, at %s", text) << call << false << false << false;
        QTest::addRow("a filter on the pool, at %s", text) << call << true << false << false;
        QTest::addRow("a filter deleting the pool, at %s", text) << call << true << false << true;
    }
    // Only a queue made on this thread and moved to the pool's is seen
    // moving: the application's filters see the main thread's objects only.
    for (const auto& [text, call] : calls.first(4)) {
        QTest::addRow("an application's filter, at %s on a pool of another thread", text)
                << call << false << true << false;
        QTest::addRow("an application's filter deleting the pool, at %s on a pool of another thread", text)
                << call << false << true << true;
    }
}

// Adds, removals, the dummy: the caller's code sees the pool's children come
// and go, and the queues move to its thread, and calls the pool again or
// deletes it. In a child: a call that waits
// for a lock its own thread holds never returns, and the alarm ends the child.
void tst_QueuePool::callerCodeCallsThePoolAgain()
{
    QFETCH(PoolCall, call);
    QFETCH(bool, onPool);
    QFETCH(bool, parked);
    QFETCH(bool, deletes);

    const ChildRun run = runInChild([&] {
        ::alarm(30);
        return callWithFilter(call, onPool, parked, deletes);
    });
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, deletes ? QByteArray("called deleted") : QByteArray("called echo"));
}

int main(int argc, char** argv)
{
    const QString mode = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString folder = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (mode == afterApplicationArgument)
        return enqueueAfterApplication(argc, argv, folder);
    if (mode == noApplicationArgument)
        return enqueueWithoutApplication(folder);
    if (mode == madeByWorkerArgument)
        return madeByWorker(argc, argv, folder);
    QCoreApplication application(argc, argv);
    if (mode == produceArgument)
        return produce(folder);
    if (mode == consumeArgument)
        return consume(folder);
    if (mode == exitWhileEnqueuingArgument)
        return exitWhileEnqueuing(folder);
    if (mode == exitAtDummyArgument || mode == exitAtRefusalArgument)
        return exitInLogger(mode, folder);
    if (mode == logDummyArgument || mode == logRemovalArgument || mode == logRefusalArgument)
        return logIntoOwnQueue(mode, folder);
    tst_QueuePool test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_queuepool.moc"
