#include "childrun.h"
#include "endingchildren.h"
#include "sanitizers.h"
#include "testutil_queue.h"
#include "zrforklocks.h"
#include "zrlogger.h"
#include "zrmadeonce.h"
#include "zrprocessend.h"
#include "zrqueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Zr;

const QString childArgument = QStringLiteral("--process-end");
const QString forkArgument = QStringLiteral("--process-end-fork");
const QString forkChildrenArgument = QStringLiteral("--fork-children");

QSemaphore workBegun;
QSemaphore lastStepRan;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void tellEnded()
{
    say("ended");
}

// Ends the process again from inside the end, as a fatal-error handler that
// a step logs through does.
bool firstStep(int)
{
    say("first step");
    std::exit(0);
}

bool secondStep(int)
{
    say("second step");
    return true;
}

int workingThreads = 0;

bool lastStep(int)
{
    say("last step");
    lastStepRan.release(workingThreads);
    return true;
}

// The child: three steps, the first of which ends the process again, and
// threads' work under way that ends once the last step ran.
int endWithSteps(Ending ending, int threads)
{
    workingThreads = threads;
    std::atexit(&tellEnded);
    ZrProcessEnd::addStep(&firstStep);
    ZrProcessEnd::addStep(&secondStep);
    ZrProcessEnd::addStep(&lastStep);
    for (int thread = 0; thread < threads; ++thread) {
        std::thread([] {
            const ZrProcessEnd::Work work;
            workBegun.release();
            lastStepRan.acquire();
            say("work done");
        }).detach();
    }
    workBegun.acquire(threads);
    exitAsAsked(ending);
    return 0;
}

QSemaphore threadWorks;
QSemaphore threadMayEnd;
QSemaphore threadEnded;

bool waitForTheThread(int msecs)
{
    if (!threadEnded.tryAcquire(1, msecs))
        return false;
    threadEnded.release();
    return true;
}

// The child of the fork cases: a thread works, or a step of the end waits
// for it, as the process forks. Its own child ends at once as asked, and
// says through its code whether that took long.
int forkAsAThreadWorks(bool inStep, Ending ending)
{
    if (inStep)
        ZrProcessEnd::addStep(&waitForTheThread);
    std::thread([inStep] {
        {
            std::optional<ZrProcessEnd::Work> work;
            if (!inStep)
                work.emplace();
            threadWorks.release();
            threadMayEnd.acquire();
        }
        threadEnded.release();
    }).detach();
    threadWorks.acquire();
    int failure = 0;
    if (forkAnEndingChild(ending, failure))
        return 0;
    threadMayEnd.release();
    return failure;
}

// The children of forkChildren: each adds these to a queue of its own,
// which its end writes.
constexpr int childItems = 10;
constexpr int forkedChildren = 20;

// How the parent of forkChildren goes on as it forks.
enum class AsItForks {
    // Its threads' calls fail, and the process's logger writes each failure.
    ThreadsLog,
    // It ends: its threads' calls are refused, and its end takes long.
    ItEnds,
    // A thread's failure waits in the process's logger for its line to be
    // printed, as the parent forks one child.
    LineWaits,
};

std::atomic<int> forked{0};
std::atomic<bool> stopForking{false};
std::atomic<bool> forkingStopped{false};

// A forked child: its own queue, items and a failure the process's logger
// writes, and exit().
[[noreturn]] void addItemsAndEnd(const QString& folder)
{
    ZrQueue queue(QStringLiteral("Child"), 100, QDir(folder).filePath(QString::number(::getpid())));
    for (int n = 0; n < childItems; ++n) {
        const TextItem item(QString::number(n));
        queue.enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type"));
    }
    const TextItem empty{QString()};
    queue.enqueueItem(&empty, QStringLiteral("id"), QStringLiteral("type"));
    std::exit(0);
}

// Forks a child every 2 ms, as the threads work; never waits for them.
void forkOneAfterAnother(const QString& folder, int children)
{
    for (int n = 0; n < children && !stopForking; ++n) {
        if (::fork() == 0)
            addItemsAndEnd(folder);
        ++forked;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    forkingStopped = true;
}

// The end's last close waits until more children were forked as it ends,
// and then for the forks to stop: between exit handlers the C library's
// exit() holds a lock of its own, which a fork does not take.
void waitForChildrenForkedAsItEnds()
{
    const int target = forked + 5;
    for (int look = 0; look < 10000 && forked < target; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopForking = true;
    while (!forkingStopped)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Whether the thread sleeps.
bool sleeps(pid_t thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state >= 2 && state < line.size() && line.at(state) == 'S';
}

// 0 when the child ended with code 0 within twenty seconds, far above an
// honest end, else 8; one still running then is killed.
int waitForTheChild(pid_t child)
{
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (waited.elapsed() > 20000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return 8;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 8;
}

// Standard output is a full pipe: a thread's failure waits in the process's
// logger as it prints the line, holding the logger's lock, when the process
// forks. The pipe is drained a moment later. No thread allocates as the
// process forks.
int forkAsALineWaits(ZrQueue* queue, const QString& folder)
{
    int ends[2] = {-1, -1};
    if (::pipe(ends) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0)
        return 9;
    ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    const char filling[4096] = {};
    while (::write(STDOUT_FILENO, filling, sizeof filling) > 0) {
    }
    ::fcntl(STDOUT_FILENO, F_SETFL, 0);
    ZrLogger::globalInstance()->setConsoleOutput(true);
    std::atomic<pid_t> writer{0};
    QSemaphore mayEnd;
    std::thread logging([queue, &writer, &mayEnd] {
        writer = ::gettid();
        const TextItem empty{QString()};
        queue->enqueueItem(&empty, QStringLiteral("id"), QStringLiteral("type"));
        mayEnd.acquire();
    });
    while (writer == 0 || !sleeps(writer))
        std::this_thread::yield();
    std::thread([reading = ends[0]] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        char buffer[4096];
        while (::read(reading, buffer, sizeof buffer) > 0) {
        }
    }).detach();
    const pid_t child = ::fork();
    if (child == 0)
        addItemsAndEnd(folder);
    const int failure = waitForTheChild(child);
    mayEnd.release();
    logging.join();
    return failure;
}

// Threads work with a queue of the parent's as it forks children that each
// add to a queue of their own. The parent returns from main, or ends with
// exit() while its children are forked; it waits for none of them.
int forkChildren(AsItForks asItForks, int threads, const QString& folder)
{
    ZrLogger* const logger = ZrLogger::globalInstance();
    logger->setConsoleOutput(false);
    logger->setFilePath(folder);
    const bool ends = asItForks == AsItForks::ItEnds;
    // On the heap, so that a refused call returns.
    auto* const queue = new ZrQueue(QStringLiteral("Parent"), 100, QDir(folder).filePath(QStringLiteral("parent")));
    // Qt makes its own statics on first use, under guards that a child
    // forked meanwhile would wait on for ever: they are made first.
    const TextItem empty{QString()};
    queue->enqueueItem(&empty, QStringLiteral("id"), QStringLiteral("type"));
    if (asItForks == AsItForks::LineWaits)
        return forkAsALineWaits(queue, folder);
    for (int thread = 0; thread < threads; ++thread) {
        std::thread([queue, ends] {
            const TextItem item(ends ? QStringLiteral("item") : QString());
            for (int n = 0; n < 20000; ++n) {
                if (!queue->enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type")) && ends)
                    return;
            }
        }).detach();
    }
    if (!ends) {
        forkOneAfterAnother(folder, forkedChildren);
        return 0;
    }
    int closed = 0;
    ZrProcessEnd::addClosing(&closed, &waitForChildrenForkedAsItEnds);
    std::thread(&forkOneAfterAnother, folder, 100000).detach();
    while (forked < forkedChildren)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::exit(0);
}

// Kills the children of this process's threads.
void killChildren()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (child.trimmed().toInt() > 0)
                ::kill(child.trimmed().toInt(), SIGKILL);
        }
    }
}

// Reaps the children this process adopted as their parent ended, counting
// those that did not end with code 0. Those that still run after twenty
// seconds, far above an honest end, are killed.
void reapAdopted(int& notEndedWhole)
{
    QElapsedTimer waited;
    waited.start();
    notEndedWhole = 0;
    for (;;) {
        int status = 0;
        const pid_t child = ::waitpid(-1, &status, WNOHANG);
        if (child < 0)
            return;
        if (child > 0) {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ++notEndedWhole;
        } else if (waited.elapsed() >= 20000) {
            killChildren();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

class tst_ProcessEnd : public QObject
{
    Q_OBJECT

private slots:
    void stepThatEndsTheProcessAgain_data();
    void stepThatEndsTheProcessAgain();
    void forkedChildEndsAtOnce_data();
    void forkedChildEndsAtOnce();
    void forkedChildrenEndWhole_data();
    void forkedChildrenEndWhole();
    void staticMadeAsTheProcessForks();
    void listedLockHeldAsTheProcessForks();
};

// Before the end went on from a step that ended the process again, every
// child hung in its first step.
void tst_ProcessEnd::stepThatEndsTheProcessAgain_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("threads");
    QTest::newRow("main returns") << int(Ending::ReturnWithoutApplication) << 1;
    QTest::newRow("exit()") << int(Ending::ExitWithApplication) << 1;
    QTest::newRow("exit() on another thread") << int(Ending::ExitOnAnotherThread) << 1;
    QTest::newRow("exit(), a hundred threads at work") << int(Ending::ExitWithApplication) << 100;
}

// Each step runs once, in order, and the end still waits for the work under
// way before the process goes on to end.
void tst_ProcessEnd::stepThatEndsTheProcessAgain()
{
    QFETCH(int, ending);
    QFETCH(int, threads);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {childArgument, QString::number(ending), QString::number(threads)});
    QVERIFY2(child.waitForFinished(60000), "the child hangs");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
    const QStringList expected = QStringList({QStringLiteral("first step"), QStringLiteral("second step"),
                                              QStringLiteral("last step")})
            + QStringList(threads, QStringLiteral("work done")) + QStringList({QStringLiteral("ended"), QString()});
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n')), expected);
}

// Before a forked child forgot its parent's threads and steps, its end
// waited ten seconds for the thread it does not have.
void tst_ProcessEnd::forkedChildEndsAtOnce_data()
{
    QTest::addColumn<bool>("inStep");
    QTest::addColumn<int>("ending");
    QTest::newRow("a thread at work, the child exits") << false << int(Ending::ExitWithApplication);
    QTest::newRow("a thread at work, the child returns from main") << false << int(Ending::ReturnWithoutApplication);
    QTest::newRow("a step waiting for a thread, the child exits") << true << int(Ending::ExitWithApplication);
    QTest::newRow("a step waiting for a thread, the child returns from main")
            << true << int(Ending::ReturnWithoutApplication);
}

void tst_ProcessEnd::forkedChildEndsAtOnce()
{
    QFETCH(bool, inStep);
    QFETCH(int, ending);
    QProcess child;
    child.setProcessEnvironment(withoutLeakCheck());
    child.start(QCoreApplication::applicationFilePath(),
                {forkArgument, QString::number(int(inStep)), QString::number(ending)});
    QVERIFY2(child.waitForFinished(60000), "the child hangs");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
}

// Before a child took the locks of the libraries' statics free and whole,
// most children of a parent whose threads logged hung in the logger's lock;
// before a child forked as its parent ended began its own end, it waited for
// its parent's and the end refused its items.
void tst_ProcessEnd::forkedChildrenEndWhole_data()
{
    QTest::addColumn<int>("asItForks");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("children");
    QTest::newRow("the parent's threads log failures") << int(AsItForks::ThreadsLog) << 4 << forkedChildren;
    QTest::newRow("a line waits in the logger") << int(AsItForks::LineWaits) << 1 << 1;
    QTest::newRow("the parent ends, its threads at work") << int(AsItForks::ItEnds) << 4 << forkedChildren;
    QTest::newRow("the parent ends") << int(AsItForks::ItEnds) << 0 << forkedChildren;
}

// Each child ends, its items written: served once each, in order.
void tst_ProcessEnd::forkedChildrenEndWhole()
{
    QFETCH(int, asItForks);
    QFETCH(int, threads);
    QFETCH(int, children);
#if defined(ZR_ADDRESS_SANITIZER)
    if (threads > 0 && AsItForks(asItForks) != AsItForks::LineWaits)
        QSKIP("GCC 12's AddressSanitizer takes none of its allocator's locks across a fork: a child forked as "
              "another thread allocates may wait for ever in its first allocation");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QProcess parent;
    parent.setProcessEnvironment(withoutLeakCheck());
    parent.start(QCoreApplication::applicationFilePath(),
                 {forkChildrenArgument, QString::number(asItForks), QString::number(threads), dir.path()});
    QVERIFY2(parent.waitForFinished(60000), "the parent hangs");
    const QString errors = QString::fromLocal8Bit(parent.readAllStandardError());
    QVERIFY2(parent.exitStatus() == QProcess::NormalExit && parent.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(parent.exitCode()).arg(errors)));
    int notEndedWhole = 0;
    reapAdopted(notEndedWhole);
    QCOMPARE(notEndedWhole, 0);
    QStringList forked = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    forked.removeOne(QStringLiteral("parent"));
    QVERIFY(forked.size() >= children);
    QStringList expected;
    for (int n = 0; n < childItems; ++n)
        expected.append(QString::number(n));
    for (const QString& child : std::as_const(forked)) {
        ZrQueue queue(QStringLiteral("Check"), 0, dir.filePath(child));
        QStringList served;
        QString data;
        for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data)) {
            served.append(data);
            queue.updateItem(uuid, true);
        }
        QCOMPARE(served, expected);
    }
}

// A forked child makes a static of the libraries again that one of its
// parent's threads was making at the fork; the guard of a function's static
// held it for ever.
void tst_ProcessEnd::staticMadeAsTheProcessForks()
{
#if defined(ZR_THREAD_SANITIZER)
    QSKIP("ThreadSanitizer's own pthread_once knows nothing of forks: the child waits for its parent's making "
          "for ever");
#endif
    static ZrMadeOnce<const int> made;
    QSemaphore making;
    QSemaphore mayFinish;
    std::thread maker([&] {
        made.get([&] {
            making.release();
            mayFinish.acquire();
            return new int(1);
        });
    });
    making.acquire();
    const ChildRun run = runInChild([] {
        ::alarm(20);
        return QByteArray::number(made.get([] { return new int(2); }));
    });
    mayFinish.release();
    maker.join();
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, QByteArray("2"));
    QCOMPARE(made.get([] { return new int(3); }), 1);
}

// A fork waits until the listed lock another thread holds is free: the
// child finds it free.
void tst_ProcessEnd::listedLockHeldAsTheProcessForks()
{
    static std::mutex lock;
    static const bool listed = [] {
        ZrForkLocks::add(lock);
        return true;
    }();
    Q_UNUSED(listed);
    QSemaphore holding;
    std::thread holder([&holding] {
        const std::lock_guard<std::mutex> held(lock);
        holding.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    holding.acquire();
    const ChildRun run = runInChild([] {
        ::alarm(20);
        const std::lock_guard<std::mutex> taken(lock);
        return QByteArray("taken");
    });
    holder.join();
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, QByteArray("taken"));
}

#include "tst_processend.moc"

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == forkArgument)
        return forkAsAThreadWorks(QString::fromLocal8Bit(argv[2]).toInt() != 0, Ending(QString::fromLocal8Bit(argv[3]).toInt()));
    if (argc == 5 && QString::fromLocal8Bit(argv[1]) == forkChildrenArgument)
        return forkChildren(AsItForks(QString::fromLocal8Bit(argv[2]).toInt()), QString::fromLocal8Bit(argv[3]).toInt(),
                            QString::fromLocal8Bit(argv[4]));
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == childArgument)
        return endWithSteps(Ending(QString::fromLocal8Bit(argv[2]).toInt()), QString::fromLocal8Bit(argv[3]).toInt());
    QCoreApplication application(argc, argv);
    tst_ProcessEnd test;
    return QTest::qExec(&test, argc, argv);
}
