#include "endingchildren.h"
#include "sanitizers.h"
#include "testutil.h"
#include "zraviwriter.h"
#include "zrconfig.h"
#include "zrfileloader.h"
#include "zrfilestorage.h"
#include "zrfilestorages.h"
#include "zrlogger.h"
#include "zrmidiconverter.h"
#include "zrmidifile.h"
#include "zrprocessend.h"
#include "zrqueue.h"
#include "zrthreadpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Zr;

const QString childArgument = QStringLiteral("--exit-mid-work");
constexpr int churners = 3;
constexpr int roundsBeforeExit = 200;
constexpr int images = 200;
// Threads that go on loading as the process ends.
constexpr int loadingThreads = 16;
const QString closedReason = QStringLiteral("The file loader was closed as the process ends.");

// A named object that logs through whatever logger it has.
class Chatty : public ZrObject
{
public:
    using ZrObject::ZrObject;

    void say(const QString& message) { _writeLog(message, QtInfoMsg, ZR_SOURCE_POS); }
};

// Makes, renames, logs and destroys objects until the process ends.
class Churner : public ZrThreadWorkerIface
{
    Q_OBJECT

public:
    explicit Churner(std::atomic<int>& rounds)
        : m_rounds(rounds)
    {
    }

public slots:
    void process() override
    {
        for (int round = 0;; ++round) {
            Chatty first(QStringLiteral("Churn"));
            auto second = std::make_unique<Chatty>(QStringLiteral("Churn"));
            second->setName(QString());
            if (round % 8 == 0)
                first.say(QStringLiteral("round %1 of %2").arg(round).arg(second->name()));
            ++m_rounds;
        }
    }

private:
    std::atomic<int>& m_rounds;
};

QString imagePath(const QString& folder, int n)
{
    return QDir(folder).filePath(QStringLiteral("image%1.png").arg(n));
}

QList<QString> imagePaths(const QString& folder)
{
    QList<QString> paths;
    for (int n = 0; n < images; ++n)
        paths.append(imagePath(folder, n));
    return paths;
}

// Reached from the static pointers only: whatever the threads still hold
// when the process ends is no leak.
std::atomic<int> churned{0};
ZrThreadPool* pool = nullptr;
QCoreApplication* keptApplication = nullptr;

void waitForFirstImage(ZrFileLoader* loader)
{
    while (loader->loadedCount() == 0)
        QThread::yieldCurrentThread();
}

void startChurners()
{
    pool = new ZrThreadPool(QString(), churners);
    for (int n = 0; n < churners; ++n) {
        ZrThread* thread = pool->reserveThread();
        if (!thread)
            std::abort();
        thread->setWorker(new Churner(churned), true);
        thread->start();
    }
    while (churned.load() < roundsBeforeExit)
        QThread::yieldCurrentThread();
}

// Loads as the QImage type does, each after the first once the gate opened:
// loads are still queued after the first image, however the threads run.
// Never destroyed: loader threads pass the gate as the process ends.
ZrFileLoaderFunc imageLoader = nullptr;
std::atomic<bool> firstLoadBegun{false};
QSemaphore* const loadGate = new QSemaphore;

void gatedImageLoader(const QString& path, const QByteArray& content, const QMap<QString, QVariant>& parameters,
                      void*& data, QString& error)
{
    if (firstLoadBegun.exchange(true))
        loadGate->acquire();
    imageLoader(path, content, parameters, data, error);
}

// The child of the first cases: ends while the file loader works, the loads
// queued at once.
int endWhileLoadsQueue(Ending ending, const QString& folder)
{
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    const QString type = QStringLiteral("Gated");
    imageLoader = loader->loaderForType(QStringLiteral("QImage"));
    loader->registerLoaderType(type, &gatedImageLoader);
    loader->registerReleaserType(type, loader->releaserForType(QStringLiteral("QImage")));
    loader->load(imagePaths(folder), type, {});
    waitForFirstImage(loader);
    if (loader->loadingCount() == 0)
        return 4;
    loadGate->release(images);
    exitAsAsked(ending);
    return 0;
}

// The child of the next cases: ends while threads load one file after
// another and wait for it, as the process ends and after.
int endWhileThreadsLoad(Ending ending, const QString& folder)
{
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    const QList<QString> paths = imagePaths(folder);
    for (int t = 0; t < loadingThreads; ++t) {
        std::thread([loader, paths, t] {
            for (int n = t; n < paths.size(); n += loadingThreads) {
                loader->load(paths.at(n), QStringLiteral("QImage"), {});
                loader->waitForLoading(paths.at(n));
            }
        }).detach();
    }
    waitForFirstImage(loader);
    exitAsAsked(ending);
    return 0;
}

// Long enough that most loads still wait as the application object goes.
void slowLoader(const QString&, const QByteArray& content, const QMap<QString, QVariant>&,
                void*& data, QString&)
{
    QThread::msleep(20);
    data = new QByteArray(content);
}

void releaseBytes(void*& data)
{
    delete static_cast<QByteArray*>(data);
    data = nullptr;
}

// Loads dropped as the application object goes fail with the reason, and so
// does every load after: no wait on them hangs.
int dropLoadsWithTheApplication(std::unique_ptr<QCoreApplication> application,
                                const QString& folder)
{
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    const QString type = QStringLiteral("Slow");
    loader->registerLoaderType(type, &slowLoader);
    loader->registerReleaserType(type, &releaseBytes);
    const QList<QString> paths = imagePaths(folder);
    loader->load(paths, type, {});
    application.reset();
    if (loader->waitForLoading(paths) || loader->loadingCount() != 0)
        return 3;
    if (loader->loadedCount() + loader->errorCount() != images || loader->errorCount() == 0)
        return 4;
    for (const ZrFileLoaderItem& item : loader->filesItem(paths)) {
        if (item.state != FileLoaded && item.errorText != closedReason)
            return 5;
    }
    const QString later = QDir(folder).filePath(QStringLiteral("later.png"));
    if (loader->loadSynchrone(later, type, {}) || loader->fileItem(later).errorText != closedReason
        || loader->lastErrorStr()
                   != QStringLiteral("File: '%1' is not loaded! %2").arg(later, closedReason))
        return 6;
    return 0;
}

std::atomic<bool> hungLoadRuns{false};

void hungLoader(const QString&, const QByteArray&, const QMap<QString, QVariant>&, void*&,
                QString&)
{
    hungLoadRuns = true;
    for (;;)
        ::pause();
}

// The child of the last case: ends while a loader function never returns,
// telling when the end began and, from the exit handler that runs last, when
// it ended.
int endWhileALoadHangs(Ending ending, const QString& folder)
{
    std::atexit(&tellTheTime);
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    loader->registerLoaderType(QStringLiteral("Hung"), &hungLoader);
    loader->load(imagePath(folder, 0), QStringLiteral("Hung"), {});
    while (!hungLoadRuns)
        QThread::yieldCurrentThread();
    tellTheTime();
    exitAsAsked(ending);
    return 0;
}

class Item : public ZrQueueItemIface
{
public:
    QString serialize() const override { return QStringLiteral("item"); }
};

constexpr int queuedItems = 50;
std::atomic<std::thread::id> exitingThread{};
std::atomic<int> exitsFromLog{0};

// As a fatal-error handler does, ends the process from any line that the
// thread running the end logs.
class ExitingLogger : public ZrLoggerIface
{
public:
    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override
    {
        if (exitingThread.load() == std::this_thread::get_id()) {
            ++exitsFromLog;
            std::exit(0);
        }
        return true;
    }
    bool writeLog(QtMsgType type, const QMessageLogContext&, const QString& message) override
    {
        return writeLog(message, type, QString(), 0, QString());
    }
};

// The first step of the end: from then on the logger ends the process.
bool armExitingLogger(int)
{
    exitingThread = std::this_thread::get_id();
    return true;
}

void tellExitsFromLog()
{
    std::printf("%d\n", exitsFromLog.load());
    std::fflush(stdout);
}

// The child of the cases whose logger ends the process again from the end's
// steps: the loader fails its queued loads, the queue pool closes and the
// stores' folders go, each logging through it.
int endWhileTheLoggerExits(Ending ending, const QString& folder)
{
    std::atexit(&tellExitsFromLog);
    ZrProcessEnd::addStep(&armExitingLogger);
    ZrLoggerIface* logger = new ExitingLogger;
    ZrFileStorages* storages = ZrFileStorages::globalInstace();
    storages->setLogger(logger);
    if (!storages->addArchive(QStringLiteral("V"), QStringLiteral("images.zip"), QStringLiteral("X"), false, true))
        return 3;
    ZrQueuePool* queues = ZrQueuePool::globalInstance();
    queues->setLogger(logger);
    queues->add(QStringLiteral("jobs"), 1, QStringLiteral("jobs"));
    ZrQueue* queue = queues->queue(QStringLiteral("jobs"));
    queue->setLogger(logger);
    const Item item;
    for (int n = 0; n < queuedItems; ++n) {
        if (!queue->enqueueItem(&item, QString::number(n), QStringLiteral("type")))
            return 4;
    }
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    loader->setLogger(logger);
    loader->registerLoaderType(QStringLiteral("Slow"), &slowLoader);
    loader->registerReleaserType(QStringLiteral("Slow"), &releaseBytes);
    loader->load(imagePaths(folder), QStringLiteral("Slow"), {});
    exitAsAsked(ending);
    return 0;
}

QSemaphore endBegun;
std::thread lateThread;

// A loader of its own, whose release a subclass may call.
class OwnLoader : public ZrFileLoader
{
public:
    using ZrFileLoader::releaseStorageFile;
};

QString saidOrDone(ZrObject& object, const QString& done)
{
    return object.isThereError() ? object.lastErrorStr() : done;
}

void letTheLateCallRun()
{
    endBegun.release();
    lateThread.join();
}

// What a call of the libraries made on a thread once the end began says:
// its last error, or what it did.
std::function<QString()> lateCall(const QString& scenario, const QString& folder)
{
    const QString image = imagePath(folder, 0);
    if (scenario == QLatin1String("late store add")) {
        return [folder] {
            ZrFileStorages* storages = ZrFileStorages::globalInstace();
            return storages->addFolder(QStringLiteral("V"), folder) ? QStringLiteral("added")
                                                                   : storages->lastErrorStr();
        };
    }
    if (scenario == QLatin1String("late store read")) {
        return [image] {
            QString path = image;
            ZrFileStorages* storages = ZrFileStorages::globalInstace();
            return storages->content(path).isEmpty() ? storages->lastErrorStr()
                                                     : QStringLiteral("read");
        };
    }
    if (scenario == QLatin1String("late queue")) {
        static ZrQueue* const queue = new ZrQueue(QStringLiteral("Late"), 1, folder);
        return [] {
            const Item item;
            return queue->enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type"))
                           ? QStringLiteral("queued")
                           : queue->lastErrorStr();
        };
    }
    if (scenario == QLatin1String("late AVI open")) {
        static ZrAviWriter* const writer = new ZrAviWriter;
        writer->setFilename(QDir(folder).filePath(QStringLiteral("late.avi")));
        return [] { return writer->open() ? QStringLiteral("opened") : writer->lastErrorStr(); };
    }
    if (scenario.startsWith(QLatin1String("late AVI frame"))) {
        static ZrAviWriter* const writer = new ZrAviWriter;
        // A folder taken away fails the close that the end makes.
        const bool folderGoes = scenario.endsWith(QLatin1String("folder gone"));
        const QString recordFolder = folderGoes ? QStringLiteral("gone") : QStringLiteral(".");
        writer->setFilename(folderGoes ? QStringLiteral("gone/late.avi") : QStringLiteral("late.avi"));
        writer->setResolution(QSize(64, 64));
        const QImage frame(image);
        if (frame.isNull() || !QDir().mkpath(recordFolder) || !writer->open()
            || (folderGoes && !QDir(recordFolder).removeRecursively()))
            return {};
        return [frame] {
            const QString added = writer->addFrame(frame, QStringLiteral("JPG"), -1)
                                          ? QStringLiteral("added")
                                          : writer->lastErrorStr();
            const QString closed = writer->close() ? QStringLiteral("closed") : writer->lastErrorStr();
            return added + QStringLiteral(", ") + closed;
        };
    }
    if (scenario == QLatin1String("late MIDI")) {
        ZrMIDIFile midi;
        midi.setResolution(96);
        midi.createNoteEvents(midi.createTrack(), 0, 96, 0, 60, 100, 0);
        if (!midi.save(QStringLiteral("late.mid")))
            return {};
        static ZrMIDIConverter* const converter = new ZrMIDIConverter;
        converter->setFilename(QStringLiteral("late.mid"));
        return [] {
            return converter->possibleChannels().isEmpty() ? converter->lastErrorStr()
                                                           : QStringLiteral("converted");
        };
    }
    if (scenario == QLatin1String("late store file added")) {
        static ZrFileStorage* const store = new ZrFileStorage(QStringLiteral("V"), QString());
        return [image] {
            return store->addFile(QStringLiteral("V/late.png"), image) ? QStringLiteral("added")
                                                                       : store->lastErrorStr();
        };
    }
    if (scenario == QLatin1String("late store files listed")) {
        static ZrFileStorage* const store = new ZrFileStorage(QStringLiteral("V"), QString());
        return [] {
            const qsizetype listed = store->files().size();
            return QStringLiteral("listed %1 ").arg(listed) + store->lastErrorStr();
        };
    }
    const auto lateQueuePoolCall = [folder](const std::function<QString(ZrQueuePool&)>& call) {
        ZrQueuePool* pool = ZrQueuePool::globalInstance();
        pool->add(QStringLiteral("jobs"), 1, QDir(folder).filePath(QStringLiteral("jobs")));
        return [pool, call] { return call(*pool); };
    };
    if (scenario == QLatin1String("late queue looked up")) {
        return lateQueuePoolCall([](ZrQueuePool& pool) {
            return pool.queue(QStringLiteral("jobs")) ? QStringLiteral("found") : pool.lastErrorStr();
        });
    }
    if (scenario == QLatin1String("late queues listed")) {
        return lateQueuePoolCall([](ZrQueuePool& pool) {
            const qsizetype listed = pool.queues().size();
            return QStringLiteral("listed %1 ").arg(listed) + pool.lastErrorStr();
        });
    }
    if (scenario == QLatin1String("late queue asked for")) {
        return lateQueuePoolCall([](ZrQueuePool& pool) {
            return pool.contains(QStringLiteral("jobs")) ? QStringLiteral("contained") : pool.lastErrorStr();
        });
    }
    if (scenario == QLatin1String("late queue removed")) {
        return lateQueuePoolCall([](ZrQueuePool& pool) {
            pool.remove(QStringLiteral("jobs"));
            return saidOrDone(pool, QStringLiteral("removed"));
        });
    }
    if (scenario == QLatin1String("late queues removed")) {
        return lateQueuePoolCall([](ZrQueuePool& pool) {
            pool.removeAll();
            return saidOrDone(pool, QStringLiteral("removed"));
        });
    }
    if (scenario == QLatin1String("late queue added from configuration")) {
        static ZrConfig* const config = new ZrConfig;
        return lateQueuePoolCall([](ZrQueuePool& pool) {
            pool.addFromConfig(QStringLiteral("Late"), config);
            return saidOrDone(pool, QStringLiteral("added"));
        });
    }
    if (scenario == QLatin1String("late wait for a load")) {
        ZrFileLoader* loader = ZrFileLoader::globalInstance();
        return [loader, image] {
            loader->waitForLoading(image);
            return saidOrDone(*loader, QStringLiteral("waited"));
        };
    }
    if (scenario == QLatin1String("late file item")) {
        ZrFileLoader* loader = ZrFileLoader::globalInstance();
        return [loader, image] {
            const QString told = loader->fileItem(image).errorText;
            return told + QLatin1Char(' ') + loader->lastErrorStr();
        };
    }
    if (scenario == QLatin1String("late loader type registered")) {
        ZrFileLoader* loader = ZrFileLoader::globalInstance();
        return [loader] {
            loader->registerLoaderType(QStringLiteral("Late"), &slowLoader);
            return saidOrDone(*loader, QStringLiteral("registered"));
        };
    }
    if (scenario == QLatin1String("late loader type looked up")) {
        ZrFileLoader* loader = ZrFileLoader::globalInstance();
        return [loader] {
            return loader->loaderForType(QStringLiteral("QImage")) ? QStringLiteral("found") : loader->lastErrorStr();
        };
    }
    if (scenario == QLatin1String("late release")) {
        static OwnLoader* const loader = new OwnLoader;
        return [image] {
            loader->releaseStorageFile(image);
            return saidOrDone(*loader, QStringLiteral("released"));
        };
    }
    if (scenario == QLatin1String("late load")) {
        return [image] {
            ZrFileLoader* loader = ZrFileLoader::globalInstance();
            return loader->loadSynchrone(image, QStringLiteral("QImage"), {})
                           ? QStringLiteral("loaded")
                           : loader->lastErrorStr();
        };
    }
    return {};
}

// The child of the cases whose call begins once the end began, on a thread
// let go by the exit handler that runs last: it prints what the call said.
int callAsTheProcessEnds(const QString& scenario, const QString& folder)
{
    std::atexit(&letTheLateCallRun);
    ZrLogger::globalInstance()->setConsoleOutput(false);
    const std::function<QString()> call = lateCall(scenario, folder);
    if (!call)
        return 2;
    lateThread = std::thread([call] {
        endBegun.acquire();
        std::printf("%s\n", qPrintable(call()));
        std::fflush(stdout);
    });
    return 0;
}

// What the children of the cases of objects in static storage keep: items
// 1 to 20 in a queue of five in memory, so that cache files are written, of
// which the first three are served; frames of an AVI file.
constexpr int keptItems = 20;
constexpr uint keptInMemory = 5;
constexpr int servedItems = 3;
constexpr int keptFrames = 10;
// The child's folder, set before any of the forms below is made.
QString keptFolder;

QString keptQueueFolder()
{
    return QDir(keptFolder).filePath(QStringLiteral("jobs"));
}

QString recordingPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("record.avi"));
}

class NumberedItem : public ZrQueueItemIface
{
public:
    explicit NumberedItem(int number)
        : m_number(number)
    {
    }
    QString serialize() const override { return QString::number(m_number); }

private:
    int m_number;
};

// The forms an application keeps a queue in.
ZrQueue& functionStaticQueue()
{
    static ZrQueue queue(QStringLiteral("Kept"), keptInMemory, keptQueueFolder());
    return queue;
}

Q_GLOBAL_STATIC(ZrQueue, globalStaticQueue, QStringLiteral("Kept"), keptInMemory, keptQueueFolder())

// Made as the program starts: it goes after every object of static storage
// made later, as one at namespace scope does.
std::optional<ZrQueue> namespaceQueue;

ZrQueue& functionStaticPoolQueue()
{
    static ZrQueuePool pool(QStringLiteral("Kept"));
    if (!pool.contains(QStringLiteral("jobs")))
        pool.add(QStringLiteral("jobs"), keptInMemory, keptQueueFolder());
    return *pool.queue(QStringLiteral("jobs"));
}

ZrQueue* keptQueue(const QString& scenario)
{
    if (scenario == QLatin1String("function's static queue"))
        return &functionStaticQueue();
    if (scenario == QLatin1String("global static queue"))
        return globalStaticQueue();
    if (scenario == QLatin1String("namespace queue"))
        return &namespaceQueue.emplace(QStringLiteral("Kept"), keptInMemory, keptQueueFolder());
    if (scenario == QLatin1String("function's static pool"))
        return &functionStaticPoolQueue();
    if (scenario == QLatin1String("leaked queue, forked child exits")) {
        static ZrQueue* const leaked = new ZrQueue(QStringLiteral("Kept"), keptInMemory, keptQueueFolder());
        return leaked;
    }
    return nullptr;
}

QImage recordedFrame()
{
    QImage frame(64, 64, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    return frame;
}

// Left open as the process ends. A forked child that exits in the middle
// has a copy of the recording that is its parent's to finish.
int recordInStaticStorage(Ending ending, bool forkMidway)
{
    static ZrAviWriter writer;
    writer.setFilename(recordingPath(keptFolder));
    writer.setResolution(QSize(64, 64));
    if (!writer.open())
        return 3;
    const auto record = [] {
        for (int n = 0; n < keptFrames; ++n) {
            if (!writer.addFrame(recordedFrame(), QStringLiteral("JPG"), -1))
                return false;
        }
        return true;
    };
    if (!record())
        return 4;
    if (forkMidway) {
        int failure = 0;
        forkAnEndingChild(Ending::ExitWithApplication, failure);
        if (failure != 0)
            return failure;
        if (!record())
            return 4;
    }
    std::printf("%d\n", forkMidway ? 2 * keptFrames : keptFrames);
    std::fflush(stdout);
    exitAsAsked(ending);
    return 0;
}

QString logPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("kept.log"));
}

// Its lines are all in its file once the process ended.
int logInStaticStorage(Ending ending)
{
    static ZrLogger logger;
    logger.setConsoleOutput(false);
    logger.setFile(logPath(keptFolder));
    for (int n = 0; n < keptItems; ++n) {
        if (!logger.writeLog(QStringLiteral("kept line %1").arg(n), QtInfoMsg, QStringLiteral(__FILE__), __LINE__,
                             QString()))
            return 3;
    }
    std::printf("%d\n", keptItems);
    std::fflush(stdout);
    exitAsAsked(ending);
    return 0;
}

// Its settings read through a link that its statics keep.
int configureInStaticStorage(Ending ending)
{
    static ZrConfig config;
    const QString path = QDir(keptFolder).filePath(QStringLiteral("kept.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("[Kept]\nItems=20\n") <= 0)
        return 3;
    file.close();
    if (!config.load(path))
        return 4;
    std::printf("%s\n", qPrintable(config.getStrValue(QStringLiteral("Kept/Items"), QString())));
    std::fflush(stdout);
    exitAsAsked(ending);
    return 0;
}

// Reached from the static pointer: the thread that records never lets it go.
ZrAviWriter* recording = nullptr;
QSemaphore recordingBegun;

void tellFramesRecorded()
{
    std::printf("%llu\n", static_cast<unsigned long long>(recording->frameCount()));
    std::fflush(stdout);
}

// A thread records until its frames are refused as the process ends, then
// closes its file.
int recordOnAThreadAsTheProcessEnds(Ending ending)
{
    std::atexit(&tellFramesRecorded);
    recording = new ZrAviWriter;
    recording->setFilename(recordingPath(keptFolder));
    recording->setResolution(QSize(64, 64));
    if (!recording->open())
        return 3;
    std::thread([] {
        const QImage frame = recordedFrame();
        for (int n = 0; recording->addFrame(frame, QStringLiteral("JPG"), -1); ++n) {
            if (n == 5)
                recordingBegun.release();
        }
        recording->close();
    }).detach();
    recordingBegun.acquire();
    exitAsAsked(ending);
    return 0;
}

// The child of the cases of objects in static storage.
int keepInStaticStorage(const QString& scenario, Ending ending)
{
    if (scenario.startsWith(QLatin1String("static AVI writer")))
        return recordInStaticStorage(ending, scenario.contains(QLatin1String("forked")));
    if (scenario == QLatin1String("recording thread"))
        return recordOnAThreadAsTheProcessEnds(ending);
    if (scenario == QLatin1String("static logger"))
        return logInStaticStorage(ending);
    if (scenario == QLatin1String("static configuration"))
        return configureInStaticStorage(ending);
    ZrQueue* queue = keptQueue(scenario);
    if (!queue)
        return 2;
    for (int n = 1; n <= keptItems; ++n) {
        const NumberedItem item(n);
        if (!queue->enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type")))
            return 3;
    }
    // What the parent holds is the parent's to write: had the child written
    // it, the items served afterwards would come back.
    if (scenario.contains(QLatin1String("forked"))) {
        const pid_t child = ::fork();
        if (child == 0)
            std::exit(0);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 5;
    }
    QString data;
    for (int n = 0; n < servedItems; ++n) {
        const QString uuid = queue->dequeueItem(data);
        if (uuid.isEmpty() || !queue->updateItem(uuid, true))
            return 4;
    }
    exitAsAsked(ending);
    return 0;
}

// What the children of the cases of ends on any thread and of forked
// children put: producer p's items p:1, p:2, ... in a queue of 20 in memory.
constexpr int producers = 8;
constexpr uint racedInMemory = 20;
constexpr int allItems = 3000;
constexpr int itemsBeforeFork = 100;
constexpr int itemsAfterFork = 200;
// The last item each producer had accepted, and how many items were taken
// off the queue.
std::array<std::atomic<int>, producers> accepted{};
std::atomic<int> removedItems{0};
std::atomic<bool> stopWorking{false};

class ProducedItem : public ZrQueueItemIface
{
public:
    ProducedItem(int producer, int number)
        : m_text(QStringLiteral("%1:%2").arg(producer).arg(number))
    {
    }
    QString serialize() const override { return m_text; }

private:
    QString m_text;
};

// "k0 k1 ... k7 removed"
void tellAccepted()
{
    for (const std::atomic<int>& last : accepted)
        std::printf("%d ", last.load());
    std::printf("%d\n", removedItems.load());
    std::fflush(stdout);
}

// Puts the producer's items until one is refused, or up to the last if any,
// and then ends the process if asked.
void produce(ZrQueue& queue, int producer, int last, bool exitAtLast)
{
    for (int n = 1; last == 0 || n <= last; ++n) {
        const ProducedItem item(producer, n);
        if (!queue.enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type")))
            return;
        accepted[producer] = n;
    }
    if (exitAtLast)
        std::exit(0);
}

int acceptedInAll()
{
    int sum = 0;
    for (const std::atomic<int>& last : accepted)
        sum += last;
    return sum;
}

ZrQueue& queueMadeLate()
{
    static ZrQueue queue(QStringLiteral("Late"), racedInMemory, keptQueueFolder());
    return queue;
}

// Threads enqueue, dequeue and remove as the process forks.
int forkWhileThreadsWork(Ending ending)
{
    constexpr int threads = 4;
    ZrQueue queue(QStringLiteral("Kept"), racedInMemory, keptQueueFolder());
    // Detached: a forked child has none of them to join.
    static QSemaphore stopped;
    for (int p = 0; p < threads; ++p) {
        std::thread([&queue, p] {
            QString data;
            for (int n = 1; !stopWorking; ++n) {
                const ProducedItem item(p, n);
                if (!queue.enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type")))
                    break;
                accepted[p] = n;
                const QString uuid = queue.dequeueItem(data);
                if (!uuid.isEmpty() && queue.updateItem(uuid, true))
                    ++removedItems;
            }
            stopped.release();
        }).detach();
    }
    while (acceptedInAll() < 400)
        QThread::yieldCurrentThread();
    int failure = 0;
    if (forkAnEndingChild(ending, failure))
        return 0;
    stopWorking = true;
    stopped.acquire(threads);
    tellAccepted();
    return failure;
}

// A queue in static storage the child of a fork has a copy of.
int forkWithAStaticQueue(ZrQueue& queue, Ending ending)
{
    const auto put = [&queue](int from, int to) {
        for (int n = from; n <= to; ++n) {
            const ProducedItem item(0, n);
            if (!queue.enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type")))
                return false;
            accepted[0] = n;
        }
        return true;
    };
    if (!put(1, itemsBeforeFork))
        return 3;
    int failure = 0;
    if (forkAnEndingChild(ending, failure))
        return 0;
    if (!put(itemsBeforeFork + 1, itemsBeforeFork + itemsAfterFork))
        return 4;
    tellAccepted();
    return failure;
}

// The child of the cases whose process ends on a thread other than main, or
// forks.
int endOnAnyThreadOrFork(const QString& scenario, Ending ending)
{
    if (scenario == QLatin1String("fork while working"))
        return forkWhileThreadsWork(ending);
    if (scenario == QLatin1String("fork static queue"))
        return forkWithAStaticQueue(functionStaticQueue(), ending);
    if (scenario == QLatin1String("fork static pool"))
        return forkWithAStaticQueue(functionStaticPoolQueue(), ending);
    std::atexit(&tellAccepted);
    if (scenario == QLatin1String("all items")) {
        ZrQueue queue(QStringLiteral("Kept"), racedInMemory, keptQueueFolder());
        for (int n = 1; n <= allItems; ++n) {
            const ProducedItem item(0, n);
            if (!queue.enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type")))
                return 3;
            accepted[0] = n;
        }
        exitAsAsked(ending);
        return 0;
    }
    if (scenario == QLatin1String("producers")) {
        static ZrQueue* const queue = new ZrQueue(QStringLiteral("Kept"), racedInMemory, keptQueueFolder());
        for (int p = 0; p < producers; ++p)
            std::thread([p] { produce(*queue, p, 0, false); }).detach();
        while (acceptedInAll() < allItems)
            QThread::yieldCurrentThread();
        exitAsAsked(ending);
        return 0;
    }
    if (scenario == QLatin1String("producers, main leaves first")) {
        // The last producer to end ends the process.
        static ZrQueue* const queue = new ZrQueue(QStringLiteral("Kept"), racedInMemory, keptQueueFolder());
        for (int p = 0; p < producers; ++p)
            std::thread([p] { produce(*queue, p, allItems / producers, false); }).detach();
        ::pthread_exit(nullptr);
    }
    if (scenario == QLatin1String("static queue made late")) {
        // Every place of the queue's calls has ended once before the static
        // queue is made.
        {
            ZrQueue first(QStringLiteral("First"), 0, QDir(keptFolder).filePath(QStringLiteral("first")));
            const ProducedItem item(0, 0);
            QString data;
            if (!first.enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type"))
                || !first.updateItem(first.dequeueItem(data), true))
                return 3;
        }
        ZrQueue& queue = queueMadeLate();
        for (int p = 0; p < producers; ++p)
            std::thread([&queue, p] { produce(queue, p, p == 0 ? 300 : 0, p == 0); }).detach();
        for (;;)
            ::pause();
    }
    return 2;
}

// The children of the cases of work kept in static storage tell when the end
// began, then what they took, and last, from the exit handler that runs
// last, when the process ended.
const QStringList workKeptScenarios = {QStringLiteral("worker thread"), QStringLiteral("worker QThread"),
                                       QStringLiteral("pool called late"), QStringLiteral("made late beside a slow member"),
                                       QStringLiteral("AVI writers")};

std::atomic<int> callsMade{0};

// Puts producer 0's items until it is told to stop, a call every pause;
// refused ones are left out.
void putUntilStopped(ZrQueue& queue, std::chrono::microseconds pause)
{
    for (int next = 1; !stopWorking; ++callsMade) {
        const ProducedItem item(0, next);
        if (queue.enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type")))
            accepted[0] = next++;
        std::this_thread::sleep_for(pause);
    }
}

// The most common worker an application keeps in static storage: its thread
// puts items until the object goes, whose destructor stops and joins it.
class KeptWorker
{
public:
    KeptWorker(ZrQueue& queue, bool asQThread)
    {
        const auto work = [&queue] { putUntilStopped(queue, std::chrono::microseconds(200)); };
        if (asQThread) {
            m_qthread.reset(QThread::create(work));
            m_qthread->start();
        } else {
            m_thread = std::thread(work);
        }
    }
    ~KeptWorker()
    {
        stopWorking = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_qthread)
            m_qthread->wait();
    }
    KeptWorker(const KeptWorker&) = delete;
    KeptWorker& operator=(const KeptWorker&) = delete;

private:
    std::thread m_thread;
    std::unique_ptr<QThread> m_qthread;
};

// Made first, the queue goes after the worker that feeds it.
int joinAWorkerAsItsStaticGoes(bool asQThread)
{
    static ZrQueue queue(QStringLiteral("Kept"), racedInMemory, keptQueueFolder());
    static const KeptWorker worker(queue, asQThread);
    while (accepted[0] < 50)
        QThread::yieldCurrentThread();
    return 0;
}

// The queue the pool handed out to the producer.
QPointer<ZrQueue> handedOut;

// An exit handler made before the pool, so run after the pool went: the
// producer goes on calling the queue the pool handed out.
void letTheProducerCallAfterThePoolWent()
{
    if (!handedOut) {
        std::fprintf(stderr, "the pool freed the queue it handed out\n");
        return;
    }
    const int before = callsMade;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (callsMade < before + 20) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the producer made no call after the pool went\n");
            return;
        }
        QThread::yieldCurrentThread();
    }
}

int callAQueueAfterItsPoolWent()
{
    std::atexit(&letTheProducerCallAfterThePoolWent);
    ZrQueue& queue = functionStaticPoolQueue();
    handedOut = &queue;
    std::thread([&queue] { putUntilStopped(queue, std::chrono::microseconds(100)); }).detach();
    while (accepted[0] < 50)
        QThread::yieldCurrentThread();
    return 0;
}

std::atomic<int> acceptedElsewhere{0};

// Made while other threads' calls end: the end registers again meanwhile,
// before the destructor of what holds it is registered.
struct SlowToMake
{
    SlowToMake()
    {
        const int from = acceptedElsewhere;
        while (acceptedElsewhere < from + 50)
            QThread::yieldCurrentThread();
    }
};

struct KeptBesideASlowMember
{
    ZrQueue queue{QStringLiteral("Kept"), racedInMemory, keptQueueFolder()};
    SlowToMake slow;
};

int makeAStaticLateBesideASlowMember()
{
    static ZrQueue* const elsewhere = new ZrQueue(QStringLiteral("Elsewhere"), racedInMemory,
                                                  QDir(keptFolder).filePath(QStringLiteral("elsewhere")));
    for (int p = 0; p < 2; ++p) {
        std::thread([] {
            for (int n = 1;; ++n) {
                const ProducedItem item(0, n);
                if (!elsewhere->enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type")))
                    return;
                ++acceptedElsewhere;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }).detach();
    }
    static KeptBesideASlowMember kept;
    for (int p = 0; p < 4; ++p)
        std::thread([p] { produce(kept.queue, p, 0, false); }).detach();
    while (acceptedInAll() < 400)
        QThread::yieldCurrentThread();
    return 0;
}

constexpr int writers = 2;
std::array<std::atomic<int>, writers> framesTaken{};

QString numberedRecordingPath(const QString& folder, int writer)
{
    return QDir(folder).filePath(QStringLiteral("record%1.avi").arg(writer));
}

void tellFramesTaken()
{
    std::printf("%d %d\n", framesTaken[0].load(), framesTaken[1].load());
    std::fflush(stdout);
}

// A thread for each writer records its own file, a frame every 2 ms, until
// its frames are refused as the process ends or it is told to stop, as the
// object goes that an application keeps its threads in.
class KeptRecorders
{
public:
    explicit KeptRecorders(std::array<ZrAviWriter, writers>& recordings)
    {
        for (int w = 0; w < writers; ++w) {
            m_threads[w] = std::thread([&recordings, w] {
                QImage frame(32, 16, QImage::Format_RGB32);
                frame.fill(Qt::darkCyan);
                while (!stopWorking && recordings[w].addFrame(frame, QStringLiteral("JPG"), -1)) {
                    ++framesTaken[w];
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
        }
    }
    ~KeptRecorders()
    {
        stopWorking = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    KeptRecorders(const KeptRecorders&) = delete;
    KeptRecorders& operator=(const KeptRecorders&) = delete;

private:
    std::array<std::thread, writers> m_threads;
};

int recordOnTwoThreadsInStaticStorage()
{
    std::atexit(&tellFramesTaken);
    static std::array<ZrAviWriter, writers> recordings;
    for (int w = 0; w < writers; ++w) {
        recordings[w].setFilename(numberedRecordingPath(keptFolder, w));
        recordings[w].setResolution(QSize(32, 16));
        if (!recordings[w].open())
            return 3;
    }
    static const KeptRecorders recorders(recordings);
    while (framesTaken[0] < 20 || framesTaken[1] < 20)
        QThread::yieldCurrentThread();
    return 0;
}

int endWithWorkInStaticStorage(const QString& scenario, Ending ending)
{
    std::atexit(&tellTheTime);
    int failure = 0;
    if (scenario == QLatin1String("AVI writers")) {
        failure = recordOnTwoThreadsInStaticStorage();
    } else {
        std::atexit(&tellAccepted);
        if (scenario.startsWith(QLatin1String("worker")))
            failure = joinAWorkerAsItsStaticGoes(scenario.endsWith(QLatin1String("QThread")));
        else if (scenario == QLatin1String("pool called late"))
            failure = callAQueueAfterItsPoolWent();
        else
            failure = makeAStaticLateBesideASlowMember();
    }
    if (failure != 0)
        return failure;
    tellTheTime();
    exitAsAsked(ending);
    return 0;
}

int childMain(int argc, char** argv)
{
    const QString scenario = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    const Ending ending = Ending(QString::fromLocal8Bit(argv[4]).toInt());
    if (scenario.startsWith(QLatin1String("late "))) {
        const QCoreApplication application(argc, argv);
        return callAsTheProcessEnds(scenario, folder);
    }
    std::unique_ptr<QCoreApplication> application;
    if (ending != Ending::ReturnWithoutApplication)
        application = std::make_unique<QCoreApplication>(argc, argv);
    ZrLogger::globalInstance()->setConsoleOutput(false);
    if (scenario == QLatin1String("drop"))
        return dropLoadsWithTheApplication(std::move(application), folder);
    // exit() leaves it alive.
    if (endsWithExit(ending))
        keptApplication = application.release();
    if (scenario == QLatin1String("churn")) {
        startChurners();
        return 0;
    }
    if (scenario == QLatin1String("churn and load")) {
        startChurners();
        return endWhileLoadsQueue(ending, folder);
    }
    if (scenario == QLatin1String("queued"))
        return endWhileLoadsQueue(ending, folder);
    if (scenario == QLatin1String("threads"))
        return endWhileThreadsLoad(ending, folder);
    if (scenario == QLatin1String("hung"))
        return endWhileALoadHangs(ending, folder);
    if (scenario == QLatin1String("exiting logger"))
        return endWhileTheLoggerExits(ending, folder);
    keptFolder = folder;
    if (workKeptScenarios.contains(scenario))
        return endWithWorkInStaticStorage(scenario, ending);
    if (scenario == QLatin1String("all items") || scenario.startsWith(QLatin1String("producers"))
        || scenario == QLatin1String("static queue made late") || scenario.startsWith(QLatin1String("fork ")))
        return endOnAnyThreadOrFork(scenario, ending);
    return keepInStaticStorage(scenario, ending);
}

// The frames ffprobe counts in the recording, -1 when it finds none.
int framesOnDisk(const QString& path)
{
    bool probed = false;
    const QByteArray counted = runProgram(QStringLiteral("ffprobe"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                           QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                           QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                                           QStringLiteral("-of"), QStringLiteral("csv=p=0"), path},
                                          QFileInfo(path).path(), &probed);
    return probed ? counted.trimmed().toInt() : -1;
}

// Each producer's items left in the folder's queue are served in its order
// with none missing, up to the last it told of, or past it where it raced
// the end: all of them but as many of the oldest as were taken off the
// queue. Empty when they are, else what is wrong.
QString servedInOrder(const QString& folder, const QList<QByteArray>& told, bool racing)
{
    if (told.size() != producers + 1)
        return QStringLiteral("told %1").arg(QString::fromLocal8Bit(told.join(' ')));
    ZrQueue queue(QStringLiteral("Check"), 0, QDir(folder).filePath(QStringLiteral("jobs")));
    std::array<QList<int>, producers> served;
    QString data;
    for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data)) {
        const QStringList parts = data.split(QLatin1Char(':'));
        if (parts.size() != 2 || !queue.updateItem(uuid, true))
            return QStringLiteral("served '%1'").arg(data);
        served.at(size_t(parts.at(0).toInt())).append(parts.at(1).toInt());
    }
    int lastInAll = 0;
    int servedInAll = 0;
    for (int p = 0; p < producers; ++p) {
        const QList<int>& numbers = served.at(size_t(p));
        for (qsizetype n = 1; n < numbers.size(); ++n) {
            if (numbers.at(n) != numbers.at(n - 1) + 1)
                return QStringLiteral("producer %1: %2 after %3").arg(p).arg(numbers.at(n)).arg(numbers.at(n - 1));
        }
        const int toldLast = told.at(p).toInt();
        const int last = numbers.isEmpty() ? toldLast : numbers.last();
        if (racing ? last < toldLast : last != toldLast)
            return QStringLiteral("producer %1: last %2, told %3").arg(p).arg(last).arg(toldLast);
        lastInAll += last;
        servedInAll += int(numbers.size());
    }
    if (servedInAll != lastInAll - told.last().toInt())
        return QStringLiteral("%1 served of %2").arg(servedInAll).arg(lastInAll - told.last().toInt());
    return QString();
}

class tst_ExitMidWork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endMidWork_data();
    void endMidWork();
    void hungLoadHoldsTheEndTenSecondsAtMost();
    void endGoesOnWhenALoggerExitsFromIt_data();
    void endGoesOnWhenALoggerExitsFromIt();
    void callsBegunAsTheProcessEndsAreRefused_data();
    void callsBegunAsTheProcessEndsAreRefused();
    void objectsInStaticStorageEndWhole_data();
    void objectsInStaticStorageEndWhole();
    void itemsEndWholeOnAnyThreadAndAcrossForks_data();
    void itemsEndWholeOnAnyThreadAndAcrossForks();
    void workKeptInStaticStorageEndsWhole_data();
    void workKeptInStaticStorageEndsWhole();

private:
    QTemporaryDir m_folder;
    // An archive of one image, made by zip.
    QByteArray m_archive;
    // Started first: they mostly wait, while the other cases run.
    std::vector<std::unique_ptr<QProcess>> m_hungChildren;
};

void tst_ExitMidWork::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QImage image(64, 64, QImage::Format_RGB32);
    for (int n = 0; n < images; ++n) {
        image.fill(QColor::fromHsv(n % 360, 255, 255));
        QVERIFY(image.save(imagePath(m_folder.path(), n)));
    }
    bool zipped = false;
    m_archive = runProgram(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-"), QStringLiteral("image0.png")},
                           m_folder.path(), &zipped);
    QVERIFY(zipped);
    for (const Ending ending : {Ending::ReturnWithApplication, Ending::ExitWithApplication,
                                Ending::ExitOnAnotherThread, Ending::ReturnWithoutApplication}) {
        m_hungChildren.push_back(std::make_unique<QProcess>());
        m_hungChildren.back()->setWorkingDirectory(m_folder.path());
        m_hungChildren.back()->start(QCoreApplication::applicationFilePath(),
                                     {childArgument, QStringLiteral("hung"), m_folder.path(),
                                      QString::number(int(ending))});
    }
}

// Before the loader stopped in time, most children of the loading cases
// crashed, six in ten of those whose threads load as main returns; loads
// dropped as the application object went hung every child.
void tst_ExitMidWork::endMidWork_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("runs");
    QTest::newRow("pooled threads, main returns without an application object")
            << "churn" << int(Ending::ReturnWithoutApplication) << 3;
    QTest::newRow("pooled threads and loads queued, main returns")
            << "churn and load" << int(Ending::ReturnWithApplication) << 3;
    QTest::newRow("loads queued, exit()") << "queued" << int(Ending::ExitWithApplication) << 3;
    QTest::newRow("loads queued, main returns without an application object")
            << "queued" << int(Ending::ReturnWithoutApplication) << 3;
    QTest::newRow("threads loading, main returns")
            << "threads" << int(Ending::ReturnWithApplication) << 6;
    QTest::newRow("threads loading, exit()") << "threads" << int(Ending::ExitWithApplication) << 3;
    QTest::newRow("threads loading, exit() on another thread")
            << "threads" << int(Ending::ExitOnAnotherThread) << 4;
    QTest::newRow("pooled threads and loads queued, exit() on another thread")
            << "churn and load" << int(Ending::ExitOnAnotherThread) << 3;
    QTest::newRow("threads loading, main returns without an application object")
            << "threads" << int(Ending::ReturnWithoutApplication) << 3;
    QTest::newRow("loads queued as the application object goes")
            << "drop" << int(Ending::ReturnWithApplication) << 2;
}

void tst_ExitMidWork::endMidWork()
{
    QFETCH(QString, scenario);
    QFETCH(int, ending);
    QFETCH(int, runs);
#if defined(ZR_THREAD_SANITIZER)
    // Qt's thread-safe translate() reads the application object's pointer,
    // which its destructor clears with no order: the threads are the
    // child's own, and their loads translate as they fail.
    if (scenario == QLatin1String("threads") && ending == int(Ending::ReturnWithApplication))
        QSKIP("The threads' translations race with the application object's end inside Qt");
#endif
    const QString failure = runChildrenAtOnce({childArgument, scenario, m_folder.path(), QString::number(ending)},
                                              runs, m_folder.path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// However the process ends, a loader function that never returns holds its
// end once, ten seconds, not once for each way the end is told of.
void tst_ExitMidWork::hungLoadHoldsTheEndTenSecondsAtMost()
{
    for (size_t run = 0; run < m_hungChildren.size(); ++run) {
        QProcess& child = *m_hungChildren[run];
        QVERIFY2(child.waitForFinished(60000), qPrintable(QStringLiteral("run %1 hangs").arg(run)));
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                         && errors.isEmpty(),
                 qPrintable(QStringLiteral("run %1: %2").arg(run).arg(errors)));
        const QList<QByteArray> times = child.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(times.size(), 2);
        const qint64 took = times.at(1).toLongLong() - times.at(0).toLongLong();
        // Ten seconds of waiting, and the rest of the end on a busy machine;
        // a second wait would take twenty.
        QVERIFY2(took >= 0 && took < 16000,
                 qPrintable(QStringLiteral("run %1 ended in %2 ms").arg(run).arg(took)));
    }
}

// Before the end went on from where it stood when a step's logger ended the
// process again on the thread that ran it, every such child hung.
void tst_ExitMidWork::endGoesOnWhenALoggerExitsFromIt_data()
{
    QTest::addColumn<int>("ending");
    QTest::newRow("exit()") << int(Ending::ExitWithApplication);
    QTest::newRow("exit() on another thread") << int(Ending::ExitOnAnotherThread);
    QTest::newRow("main returns without an application object") << int(Ending::ReturnWithoutApplication);
}

void tst_ExitMidWork::endGoesOnWhenALoggerExitsFromIt()
{
    QFETCH(int, ending);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile archive(folder.filePath(QStringLiteral("images.zip")));
    QVERIFY(archive.open(QIODevice::WriteOnly) && archive.write(m_archive) == m_archive.size());
    archive.close();
    QProcess child;
    child.setWorkingDirectory(folder.path());
    child.start(QCoreApplication::applicationFilePath(),
                {childArgument, QStringLiteral("exiting logger"), m_folder.path(), QString::number(ending)});
    QVERIFY2(child.waitForFinished(60000), "the child hangs");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
    QVERIFY(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().toInt() > 0);
    QCOMPARE(storeFolders(folder.filePath(QStringLiteral("X"))), QStringList());
    ZrQueue queue(QStringLiteral("Check"), 0, folder.filePath(QStringLiteral("jobs")));
    QString data;
    int served = 0;
    while (!queue.dequeueItem(data).isEmpty() && data == QLatin1String("item"))
        ++served;
    QCOMPARE(served, queuedItems);
}

// Before every call of the libraries that works with what the end destroys
// was refused once the end began, these calls ran on into destroyed statics.
void tst_ExitMidWork::callsBegunAsTheProcessEndsAreRefused_data()
{
    QTest::addColumn<QString>("scenario");
    // What the call says; %1 is the test's folder.
    QTest::addColumn<QString>("said");
    const QString refused = QStringLiteral("Refused as the process ends.");
    QTest::newRow("a store added") << "late store add"
                                   << "Couldn't add physical folder: '%1'! " + refused;
    QTest::newRow("a file read through the stores")
            << "late store read" << "Couldn't get content of file: '%1/image0.png'! " + refused;
    QTest::newRow("an item queued")
            << "late queue" << "Couldn't enqueue item of type: 'type'! " + refused;
    QTest::newRow("an AVI file opened")
            << "late AVI open" << "Couldn't open AVI file: '%1/late.avi'! Error: " + refused;
    QTest::newRow("an AVI frame added, the file then closed")
            << "late AVI frame"
            << "Couldn't add frame for AVI file: 'late.avi'! Error: " + refused + ", closed";
    QTest::newRow("an AVI frame added, the file's folder gone, the file then closed")
            << "late AVI frame, folder gone"
            << "Couldn't add frame for AVI file: 'gone/late.avi'! Error: " + refused
                       + ", Couldn't close AVI file: 'gone/late.avi'! Error: No such file or directory. The recording "
                         "is dropped, the file is left as it was!";
    QTest::newRow("a MIDI file converted")
            << "late MIDI" << "Couldn't open MIDI file: 'late.mid'! " + refused;
    QTest::newRow("a file loaded")
            << "late load" << "Couldn't load files of type: 'QImage'! " + refused;
    QTest::newRow("a file added to a store")
            << "late store file added" << "Couldn't add file: 'V/late.png'! " + refused;
    QTest::newRow("a store's files listed")
            << "late store files listed" << "listed 0 Couldn't list files of storage: 'V'! " + refused;
    QTest::newRow("a queue looked up") << "late queue looked up" << "Couldn't get queue: 'jobs'! " + refused;
    QTest::newRow("the queues listed") << "late queues listed" << "listed 0 Couldn't list queues! " + refused;
    QTest::newRow("a queue asked for") << "late queue asked for" << "Couldn't look up queue: 'jobs'! " + refused;
    QTest::newRow("a queue removed") << "late queue removed" << "Couldn't remove queue: 'jobs'! " + refused;
    QTest::newRow("the queues removed") << "late queues removed" << "Couldn't remove queues! " + refused;
    QTest::newRow("a queue added from configuration")
            << "late queue added from configuration" << "Couldn't add queue: 'Late'! " + refused;
    QTest::newRow("a wait for a load") << "late wait for a load" << "Couldn't wait for files! " + refused;
    QTest::newRow("a file's item")
            << "late file item" << refused + " Couldn't look up file: '%1/image0.png'! " + refused;
    QTest::newRow("a loader type registered")
            << "late loader type registered" << "Couldn't register loader for file type: 'Late'! " + refused;
    QTest::newRow("a loader type looked up")
            << "late loader type looked up" << "Couldn't look up loader of file type: 'QImage'! " + refused;
    QTest::newRow("a loaded file released")
            << "late release" << "Couldn't release file: '%1/image0.png'! " + refused;
}

void tst_ExitMidWork::callsBegunAsTheProcessEndsAreRefused()
{
    QFETCH(QString, scenario);
    QFETCH(QString, said);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::copy(imagePath(m_folder.path(), 0), imagePath(folder.path(), 0)));
    QProcess child;
    child.setWorkingDirectory(folder.path());
    child.start(QCoreApplication::applicationFilePath(),
                {childArgument, scenario, folder.path(), QString::number(int(Ending::ReturnWithApplication))});
    QVERIFY(child.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(),
             QString(said).replace(QLatin1String("%1"), folder.path()));
}

// Before the end wrote what live objects hold, each child of the queue cases
// crashed in the queue's destructor, its items lost or removed ones back,
// and most children of the recording thread left no file at all.
void tst_ExitMidWork::objectsInStaticStorageEndWhole_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("runs");
    QTest::newRow("a function's static queue")
            << "function's static queue" << int(Ending::ReturnWithApplication) << 1;
    QTest::newRow("a Q_GLOBAL_STATIC queue") << "global static queue" << int(Ending::ReturnWithApplication) << 1;
    QTest::newRow("a queue at namespace scope") << "namespace queue" << int(Ending::ReturnWithApplication) << 1;
    QTest::newRow("a function's static queue pool")
            << "function's static pool" << int(Ending::ReturnWithApplication) << 1;
    QTest::newRow("a function's static queue, exit() on another thread")
            << "function's static queue" << int(Ending::ExitOnAnotherThread) << 1;
    QTest::newRow("a function's static queue pool, main returns without an application object")
            << "function's static pool" << int(Ending::ReturnWithoutApplication) << 1;
    QTest::newRow("a queue never destroyed, a forked child exiting first")
            << "leaked queue, forked child exits" << int(Ending::ReturnWithApplication) << 1;
    QTest::newRow("a static AVI writer left open") << "static AVI writer" << int(Ending::ReturnWithApplication) << 1;
    QTest::newRow("a static AVI writer left open, a forked child exiting midway")
            << "static AVI writer, forked child exits" << int(Ending::ReturnWithApplication) << 1;
    QTest::newRow("a static logger") << "static logger" << int(Ending::ReturnWithApplication) << 1;
    QTest::newRow("a static configuration") << "static configuration" << int(Ending::ReturnWithApplication) << 1;
    QTest::newRow("a thread recording as main returns")
            << "recording thread" << int(Ending::ReturnWithApplication) << 6;
    QTest::newRow("a thread recording as main returns without an application object")
            << "recording thread" << int(Ending::ReturnWithoutApplication) << 6;
}

// Starts the runs of the scenario at once, each in a folder of its own
// named by its number; fewer when a folder cannot be made.
std::vector<std::unique_ptr<QProcess>> startRuns(const QTemporaryDir& folder, const QString& scenario,
                                                 int ending, int runs)
{
    std::vector<std::unique_ptr<QProcess>> children;
    for (int run = 0; run < runs; ++run) {
        const QString runFolder = folder.filePath(QString::number(run));
        if (!QDir().mkpath(runFolder))
            break;
        children.push_back(std::make_unique<QProcess>());
        children.back()->setWorkingDirectory(runFolder);
        children.back()->start(QCoreApplication::applicationFilePath(),
                               {childArgument, scenario, runFolder, QString::number(ending)});
    }
    return children;
}

// Waits for the run's child: empty when it ended normally with code 0 and
// wrote nothing to its standard error, else what went wrong.
QString endOfRun(QProcess& child, int run)
{
    if (!child.waitForFinished(60000))
        return QStringLiteral("run %1 hangs").arg(run);
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty())
        return QString();
    return QStringLiteral("run %1, code %2: %3").arg(run).arg(child.exitCode()).arg(errors);
}

// Each child ends whole: the items left are served once each, in order, by
// the next queue on the folder; the AVI file holds every frame taken, as
// ffprobe counts them; the log holds every line.
void tst_ExitMidWork::objectsInStaticStorageEndWhole()
{
    QFETCH(QString, scenario);
    QFETCH(int, ending);
    QFETCH(int, runs);
#if defined(ZR_THREAD_SANITIZER)
    // The recording thread's image writer translates its texts as main
    // destroys the application object, as in endMidWork.
    if (scenario == QLatin1String("recording thread") && ending == int(Ending::ReturnWithApplication))
        QSKIP("The recording thread's translations race with the application object's end inside Qt");
#endif
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::vector<std::unique_ptr<QProcess>> children = startRuns(folder, scenario, ending, runs);
    QCOMPARE(int(children.size()), runs);
    for (int run = 0; run < runs; ++run) {
        QProcess& child = *children[run];
        const QString unclean = endOfRun(child, run);
        QVERIFY2(unclean.isEmpty(), qPrintable(unclean));
        const QString runFolder = folder.filePath(QString::number(run));
        if (scenario.contains(QLatin1String("AVI")) || scenario.contains(QLatin1String("recording"))) {
            const int taken = child.readAllStandardOutput().trimmed().toInt();
            QVERIFY2(taken >= 5, qPrintable(QStringLiteral("run %1 took %2 frames").arg(run).arg(taken)));
            const int counted = framesOnDisk(recordingPath(runFolder));
            QVERIFY2(counted >= 0, qPrintable(QStringLiteral("run %1 left no AVI file").arg(run)));
            QCOMPARE(counted, taken);
            // Finished once: a forked child's copy that finished it too wrote
            // an index of its own into it.
            QFile recording(recordingPath(runFolder));
            QVERIFY(recording.open(QIODevice::ReadOnly));
            QCOMPARE(recording.readAll().count("idx1"), 1);
            continue;
        }
        if (scenario.contains(QLatin1String("configuration"))) {
            QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray::number(keptItems));
            continue;
        }
        if (scenario.contains(QLatin1String("logger"))) {
            // The logger numbers its files: "kept_0000.log".
            qsizetype lines = 0;
            for (const QString& name : QDir(runFolder).entryList({QStringLiteral("kept*.log")}, QDir::Files)) {
                QFile log(QDir(runFolder).filePath(name));
                QVERIFY(log.open(QIODevice::ReadOnly));
                lines += log.readAll().count("kept line");
            }
            QCOMPARE(lines, child.readAllStandardOutput().trimmed().toInt());
            continue;
        }
        ZrQueue queue(QStringLiteral("Check"), 0, QDir(runFolder).filePath(QStringLiteral("jobs")));
        QStringList served;
        QString data;
        for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data)) {
            served.append(data);
            queue.updateItem(uuid, true);
        }
        QStringList left;
        for (int n = servedItems + 1; n <= keptItems; ++n)
            left.append(QString::number(n));
        QCOMPARE(served, left);
    }
}

// Before the end ran first however the process ended, the items of the
// first cases came back out of order (the end's cache file named without its
// times), producers crashed as Qt's statics went, and the static queue made
// late was destroyed under its producers; before a forked child forgot its
// parent's threads it took ten seconds to end, and before it left its
// parent's queues alone their items came back twice.
void tst_ExitMidWork::itemsEndWholeOnAnyThreadAndAcrossForks_data()
{
    QTest::addColumn<QString>("scenario");
    // How the process ends, or for a fork how its child does.
    QTest::addColumn<int>("ending");
    // Whether producers may have put an item more than they told.
    QTest::addColumn<bool>("racing");
    // Whether the leak check can judge the child (withoutLeakCheck()).
    QTest::addColumn<bool>("leaksJudged");
    QTest::newRow("3,000 items, exit() on another thread")
            << "all items" << int(Ending::ExitOnAnotherThread) << false << true;
    QTest::newRow("producers at work, exit() on another thread")
            << "producers" << int(Ending::ExitOnAnotherThread) << true << true;
    QTest::newRow("producers at work, main leaves first and the last of them ends the process")
            << "producers, main leaves first" << int(Ending::ReturnWithoutApplication) << false << false;
    QTest::newRow("a function's static queue made after another queue worked, exit() on a producer")
            << "static queue made late" << int(Ending::ExitOnAnotherThread) << true << true;
    QTest::newRow("threads at work, a forked child exits")
            << "fork while working" << int(Ending::ExitWithApplication) << false << false;
    QTest::newRow("threads at work, a forked child returns from main")
            << "fork while working" << int(Ending::ReturnWithApplication) << false << false;
    QTest::newRow("a function's static queue, a forked child exits")
            << "fork static queue" << int(Ending::ExitWithApplication) << false << true;
    QTest::newRow("a function's static queue, a forked child returns from main")
            << "fork static queue" << int(Ending::ReturnWithoutApplication) << false << true;
    QTest::newRow("a function's static queue pool, a forked child exits")
            << "fork static pool" << int(Ending::ExitWithApplication) << false << true;
    QTest::newRow("a function's static queue pool, a forked child returns from main")
            << "fork static pool" << int(Ending::ReturnWithApplication) << false << true;
}

// Each producer's items left on disk are served in its order with none
// missing, up to the last it told of, or past it where it raced the end: all
// of them but as many of the oldest as were taken off the queue.
void tst_ExitMidWork::itemsEndWholeOnAnyThreadAndAcrossForks()
{
    QFETCH(QString, scenario);
    QFETCH(int, ending);
    QFETCH(bool, racing);
    QFETCH(bool, leaksJudged);
#if defined(ZR_ADDRESS_SANITIZER)
    // Its allocator's stack records take a lock that a thread may hold as the
    // process forks, and nothing hands it over: the child can hang in its
    // first allocation. The plain build and tst_processend's forked children
    // of a thread at work time this end.
    if (scenario == QLatin1String("fork while working"))
        QSKIP("AddressSanitizer's allocator can hang a child forked while threads allocate");
#endif
#if defined(ZR_THREAD_SANITIZER)
    // Its runtime's own thread never ends: no thread is the last.
    if (scenario.contains(QLatin1String("main leaves first")))
        QSKIP("ThreadSanitizer's background thread outlives every thread of the child");
#endif
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess child;
    child.setWorkingDirectory(folder.path());
    if (!leaksJudged)
        child.setProcessEnvironment(withoutLeakCheck());
    child.start(QCoreApplication::applicationFilePath(), {childArgument, scenario, folder.path(), QString::number(ending)});
    QVERIFY2(child.waitForFinished(60000), "the child hangs");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
    const QString failure =
            servedInOrder(folder.path(), child.readAllStandardOutput().trimmed().split(' '), racing);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Before a late call on an object still whole was refused rather than held,
// the static worker's join hung the end; before the pool kept the queues it
// handed out, the producer called a freed queue; before a writer's late
// frame was refused outside its lock, the end hung on that lock; before the
// destructor of an object in the program's static storage ran the end, a
// static made beside a slow member was destroyed under its producers.
void tst_ExitMidWork::workKeptInStaticStorageEndsWhole_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("ending");
    // Whether producers may have put an item more than they told.
    QTest::addColumn<bool>("racing");
    QTest::addColumn<int>("runs");
    QTest::newRow("a static worker's std::thread joined as it goes, exit()")
            << "worker thread" << int(Ending::ExitWithApplication) << false << 2;
    QTest::newRow("a static worker's QThread joined as it goes, main returns")
            << "worker QThread" << int(Ending::ReturnWithApplication) << false << 2;
    QTest::newRow("a static worker's std::thread joined as it goes, exit() on another thread")
            << "worker thread" << int(Ending::ExitOnAnotherThread) << false << 2;
    QTest::newRow("a static pool's queue called after the pool went, exit()")
            << "pool called late" << int(Ending::ExitWithApplication) << false << 2;
    QTest::newRow("a static made late beside a slow member, exit() on another thread")
            << "made late beside a slow member" << int(Ending::ExitOnAnotherThread) << true << 4;
    QTest::newRow("two static AVI writers recording on their threads, exit()")
            << "AVI writers" << int(Ending::ExitWithApplication) << false << 2;
    QTest::newRow("two static AVI writers recording on their threads, exit() on another thread")
            << "AVI writers" << int(Ending::ExitOnAnotherThread) << false << 2;
}

// Each child ends whole, and soon: the items left are served in order, each
// recording holds every frame taken, as ffprobe counts them.
void tst_ExitMidWork::workKeptInStaticStorageEndsWhole()
{
    QFETCH(QString, scenario);
    QFETCH(int, ending);
    QFETCH(bool, racing);
    QFETCH(int, runs);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::vector<std::unique_ptr<QProcess>> children = startRuns(folder, scenario, ending, runs);
    QCOMPARE(int(children.size()), runs);
    for (int run = 0; run < runs; ++run) {
        QProcess& child = *children[run];
        const QString unclean = endOfRun(child, run);
        QVERIFY2(unclean.isEmpty(), qPrintable(unclean));
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        // Some milliseconds; the end's ten seconds of waiting for work that
        // never ends would take more.
        const qint64 took = lines.at(2).toLongLong() - lines.at(0).toLongLong();
        QVERIFY2(took >= 0 && took < 5000, qPrintable(QStringLiteral("run %1 ended in %2 ms").arg(run).arg(took)));
        const QList<QByteArray> told = lines.at(1).split(' ');
        const QString runFolder = folder.filePath(QString::number(run));
        if (scenario == QLatin1String("AVI writers")) {
            QCOMPARE(told.size(), writers);
            for (int w = 0; w < writers; ++w) {
                QCOMPARE(framesOnDisk(numberedRecordingPath(runFolder, w)), told.at(w).toInt());
                QVERIFY(told.at(w).toInt() >= 20);
            }
            continue;
        }
        const QString failure = servedInOrder(runFolder, told, racing);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(failure)));
    }
}

#include "tst_exitmidwork.moc"

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && QString::fromLocal8Bit(argv[1]) == childArgument)
        return childMain(argc, argv);
    QCoreApplication application(argc, argv);
    tst_ExitMidWork test;
    return QTest::qExec(&test, argc, argv);
}
