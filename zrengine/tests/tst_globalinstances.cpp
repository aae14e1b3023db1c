/*
 * Checks that process-wide objects are made once when several threads reach them at the same
 * moment. The test writes small images and forks a child for each try; the child runs the table of
 * races in order and sends the first problem back through a pipe as text, where empty text with a
 * clean exit means success. In each race the threads are released together, record the address
 * they got, and are joined before the results are compared. The parent must not reach any of these
 * objects itself, since a forked child would inherit them ready-made.
 */
#include "zr3dmotionstorage.h"
#include "zrconfig.h"
#include "zrfileloader.h"
#include "zrfilestorages.h"
#include "zrobjfactory.h"
#include "zrqueue.h"
#include "zrspritespool.h"
#include "zrtexturestorage.h"
#include "zrtimeline.h"
#include "zrvaostorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Zr;

constexpr int threadCount = 8;
// Each try is a fresh process, in which no instance exists yet.
constexpr int tries = 3;

// What one thread does first with a process-wide object, and what is true
// once every thread is done. Problems come back as text, empty when none.
// The races run in this order, so that none of the objects is made by
// another one's race before its own.
struct Race
{
    const char* name;
    // Runs on a racing thread and returns the address it got. `problem` arrives empty and belongs
    // to that thread alone, so it can be written without a lock.
    const void* (*reach)(int thread, const QString& folder, QString& problem);
    // Runs once after the join, and only if no thread reported a problem and all addresses agree.
    QString (*afterwards)(const QString& folder);
};

QString queueName(int thread)
{
    return QStringLiteral("queue%1").arg(thread);
}

QString imagePath(const QString& folder, int thread)
{
    // The test saves the images under these paths before the fork, so the loader race finds a real
    // file for each thread number.
    return QDir(folder).filePath(QStringLiteral("image%1.png").arg(thread));
}

// A QObject reached first from a worker must not belong to it.
QString threadProblem(const QObject* object)
{
    // A QObject belongs to the thread that constructs it unless it is moved, so an instance made
    // by a worker passes only if it ends up on the application's thread.
    return object->thread() == QCoreApplication::instance()->thread()
            ? QString()
            : QStringLiteral("%1 lives on the thread that made it").arg(object->objectName());
}

QString typesProblem(const QStringList& types)
{
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    for (const QString& type : types) {
        // Asked straight after an instance was obtained, this catches a thread that was handed the
        // object while another was still registering its types.
        if (!loader->loaderForType(type))
            return QStringLiteral("type %1 is not registered yet").arg(type);
    }
    return QString();
}

QString none(const QString&)
{
    return QString();
}

// `Object` must derive from QObject. The address is returned even when there is a problem; runRace
// looks at the problem first.
template<typename Object>
const void* reachQObject(Object* object, QString& problem)
{
    problem = threadProblem(object);
    return object;
}

const Race races[] = {
    {"config",
     [](int, const QString&, QString&) -> const void* { return ZrConfig::globalInstance(); },
     none},
    {"queue pool",
     [](int thread, const QString& folder, QString& problem) -> const void* {
         ZrQueuePool* pool = ZrQueuePool::globalInstance();
         // Each thread adds a different name, queue0 to queue7, so an insertion lost between
         // concurrent calls shows up as a missing name afterwards.
         pool->add(queueName(thread), 0, QDir(folder).filePath(queueName(thread)));
         return reachQObject(pool, problem);
     },
     [](const QString&) {
         for (int thread = 0; thread < threadCount; ++thread) {
             if (!ZrQueuePool::globalInstance()->contains(queueName(thread)))
                 return QStringLiteral("%1 is missing from the pool").arg(queueName(thread));
         }
         return QString();
     }},
    {"file storages",
     [](int, const QString&, QString& problem) -> const void* {
         return reachQObject(ZrFileStorages::globalInstace(), problem);
     },
     none},
    {"file loader",
     [](int thread, const QString& folder, QString& problem) -> const void* {
         ZrFileLoader* loader = ZrFileLoader::globalInstance();
         problem = typesProblem({QStringLiteral("QImage"), QStringLiteral("QImages"),
                                 QStringLiteral("QFont")});
         loader->load(imagePath(folder, thread), QStringLiteral("QImage"), {});
         if (problem.isEmpty())
             problem = threadProblem(loader);
         return loader;
     },
     [](const QString& folder) {
         for (int thread = 0; thread < threadCount; ++thread) {
             const QString path = imagePath(folder, thread);
             // The result of the concurrent loads is judged here: an entry lost or overwritten in
             // the race would not report the type it was loaded with.
             if (ZrFileLoader::globalInstance()->fileItem(path).fileType != QLatin1String("QImage"))
                 return QStringLiteral("%1 is unknown to the loader").arg(path);
         }
         return QString();
     }},
    {"timeline",
     [](int, const QString&, QString& problem) -> const void* {
         return reachQObject(ZrTimeline::globalInstance(), problem);
     },
     none},
    {"texture storage",
     [](int, const QString&, QString& problem) -> const void* {
         return reachQObject(ZrTextureStorage::globalInstance(), problem);
     },
     none},
    {"VAO storage",
     [](int, const QString&, QString& problem) -> const void* {
         return reachQObject(ZrVAOStorage::globalInstance(), problem);
     },
     none},
    {"object factory",
     [](int, const QString&, QString& problem) -> const void* {
         ZrObjFactory* factory = ZrObjFactory::globalInstance();
         // The factory has to be reached before this check: typesProblem asks only the loader, so
         // the types must already be there once the factory is returned.
         problem = typesProblem({QStringLiteral("Zr3DWavefrontObj"), QStringLiteral("Zr3DBsp"),
                                 QStringLiteral("ZrGlImages")});
         if (problem.isEmpty())
             problem = threadProblem(factory);
         return factory;
     },
     none},
    {"sprites pool",
     [](int, const QString&, QString& problem) -> const void* {
         return reachQObject(ZrSpritesPool::globalInstance(), problem);
     },
     none},
    {"motion storage",
     [](int, const QString&, QString& problem) -> const void* {
         Zr3DMotionStorage* storage = Zr3DMotionStorage::globalInstance();
         problem = typesProblem({QStringLiteral("Zr3DMovementTXT")});
         if (problem.isEmpty())
             problem = threadProblem(storage);
         return storage;
     },
     none},
};

// In the child: the threads, released together, each reach the object once.
QString runRace(const Race& race, const QString& folder)
{
    // Counts down from 8 as threads arrive; the last one brings it to 0 and lets all of them go at
    // nearly the same instant.
    std::atomic<int> waiting{threadCount};
    // Sized before any thread starts and never resized, so each thread can write its own slot
    // unlocked; the joins make the writes visible here.
    std::vector<const void*> found(threadCount, nullptr);
    std::vector<QString> problems(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // `t` is copied because the loop changes it; the rest is captured by reference, which
        // holds because the threads are joined before these locals go.
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            found[size_t(t)] = race.reach(t, folder, problems[size_t(t)]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t) {
        if (!problems[size_t(t)].isEmpty())
            return problems[size_t(t)];
        if (found[size_t(t)] != found[0])
            return QStringLiteral("threads 0 and %1 got two instances").arg(t);
    }
    return race.afterwards(folder);
}

// In the child: every race, one after the other; the first problem found.
QString runRaces(const QString& folder)
{
    for (const Race& race : races) {
        const QString problem = runRace(race, folder);
        if (!problem.isEmpty())
            return QStringLiteral("%1: %2").arg(QLatin1String(race.name), problem);
    }
    return QString();
}

// Runs the races in a child process; their problem, or why the child failed.
QString racesInChild(const QString& folder)
{
    int channel[2];
    if (pipe(channel) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = fork();
    if (child < 0)
        return QStringLiteral("no child");
    if (child == 0) {
        close(channel[0]);
        const QByteArray problem = runRaces(folder).toUtf8();
        // An empty problem writes 0 bytes and counts as written. A short or failed write makes the
        // child exit with 1, so a cut-off text is not taken for the whole.
        const bool written = write(channel[1], problem.constData(), size_t(problem.size()))
                == problem.size();
        // The child ends here: no instance is torn down, no test output repeated.
        _exit(written ? 0 : 1);
    }
    // Without this the parent would itself hold the pipe open for writing, and the read below
    // would never see its end.
    close(channel[1]);
    QByteArray problem;
    char buffer[512];
    // Reads to the end before waiting for the child: a child blocked on a full pipe could not
    // exit. A read interrupted by a signal is tried again.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            problem.append(buffer, got);
        else if (errno != EINTR)
            break;
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A crash in a race ends the child by a signal and is caught here even if no text arrived. The
    // number shown is the raw wait status, so exit code 1 appears as 256 on Linux.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the child ended with status %1: %2")
                .arg(QString::number(status), QString::fromUtf8(problem));
    return QString::fromUtf8(problem);
}

class TestGlobalInstances : public QObject
{
    Q_OBJECT

private slots:
    void madeOnceWhoeverComesFirst();
};

void TestGlobalInstances::madeOnceWhoeverComesFirst()
{
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int attempt = 0; attempt < tries; ++attempt) {
        // The folders of a try are its own: a child leaves its queues' folders behind.
        const QString folder = root.filePath(QStringLiteral("try%1").arg(attempt));
        QVERIFY(QDir().mkpath(folder));
        for (int thread = 0; thread < threadCount; ++thread)
            QVERIFY(image.save(imagePath(folder, thread)));
        const QString problem = racesInChild(folder);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

#include "tst_globalinstances.moc"

} // namespace

// Provides the QCoreApplication whose thread threadProblem compares against; the forked child
// inherits it.
QTEST_GUILESS_MAIN(TestGlobalInstances)
