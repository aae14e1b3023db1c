/*
 * Checks how ZrObject names and registers its instances, keeps a last error and logs through a
 * replaceable logger, and how a queue, a queue pool, a thread pool and the utilities behave when
 * their logger interferes. Probe opens the protected members, and small loggers act from inside
 * writeLog: they linger, delete the object, end the process or call back into it. Cases that may
 * abort or end the process run in a child through runInChild, and the parent judges them by the
 * child's signal, output and files. Around each test function, init and cleanup compare the size
 * of the registry, so a test has to destroy the objects it makes.
 */
#include "childrun.h"
#include "endingchildren.h"
#include "filebytes.h"
#include "heldlogger.h"
#include "recordinglogger.h"
#include "sanitizers.h"
#include "testutil_queue.h"
#include "zrloggedlocker.h"
#include "zrlogger.h"
#include "zrobject.h"
#include "zrprocessend.h"
#include "zrqueue.h"
#include "zrthreadpool.h"
#include "zrutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Zr::ZrObject;

// Opens the protected parts of the base for the checks below.
class Probe : public ZrObject
{
public:
    using ZrObject::ZrObject;
    using ZrObject::_resetLastError;
    using ZrObject::_setLastError;
    using ZrObject::_writeLog;

    // The size is a snapshot taken under the registry's lock. Comparing it with an expected count
    // makes sense only while no other thread makes or destroys objects, so the threaded test reads
    // it after its threads have been waited for.
    static int registrySize()
    {
        QMutexLocker locker(&glb_locker);
        return int(glb_instances.size());
    }

    // Null means that the name is free, which the tests rely on as much as on the pointer itself.
    // The lock is gone when this returns, so the caller has to keep the object alive for as long
    // as it uses the pointer.
    static ZrObject* registered(const QString& name)
    {
        QMutexLocker locker(&glb_locker);
        return glb_instances.value(name, nullptr);
    }

    // What the engine's 3D objects do in their destructors.
    void dropOwnEntry()
    {
        // Afterwards the object still lives and still answers to its name, but the registry no
        // longer knows it, so another object can take the same name. entryStaysWithItsOwner builds
        // on this state.
        QMutexLocker locker(&glb_locker);
        glb_instances.remove(name());
    }
};

// Hides the static className() of the base. An unnamed object of this class is still expected to
// be called ZrObject plus a counter, so both classes count in one sequence.
class OtherClass : public ZrObject
{
public:
    using ZrObject::ZrObject;
    static const QString className() { return QStringLiteral("OtherClass"); }
};

// A derived class that takes over the log line of its own failures.
class OwnLog : public ZrObject
{
public:
    using ZrObject::ZrObject;
    using ZrObject::_setLastError;

    // One string for each line, the number of its type before the message: a critical "boom" is
    // kept as "2:boom".
    QStringList lines;

protected:
    bool _writeLog(const QString& message, QtMsgType type, const QString&, int,
                   const QString&) override
    {
        // The message is put in by the last arg(), so a marker such as %1 within it is not
        // replaced in turn.
        lines.append(QStringLiteral("%1:%2").arg(int(type)).arg(message));
        // Reports the line as not written. The last error has to be set all the same, which
        // derivedLogOverrideReceivesFailures checks.
        return false;
    }
};

// Counts the calls it is in; what is left of them when it is destroyed is
// added to a total kept outside it.
class GuardedLogger : public ZrLoggerIface
{
public:
    // Keeps a reference, so the counter has to outlive the logger: the destructor still adds to
    // it.
    explicit GuardedLogger(std::atomic<int>& callsAtDeath)
        : m_callsAtDeath(callsAtDeath)
    {
    }
    // Adds 0 when no thread is inside writeLog. Anything more means that the logger was destroyed
    // under a running call, for example 2 when two writers were still in the loop.
    ~GuardedLogger() override { m_callsAtDeath += m_inCall.load(); }

    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override
    {
        // Counted before the wait and uncounted after it, so the whole wait is the window in which
        // a destruction would be noticed.
        ++m_inCall;
        // Long enough for a replacement to come in between.
        for (int n = 0; n < 20; ++n)
            QThread::yieldCurrentThread();
        --m_inCall;
        return true;
    }
    bool writeLog(QtMsgType, const QMessageLogContext&, const QString&) override { return true; }

private:
    std::atomic<int>& m_callsAtDeath;
    std::atomic<int> m_inCall{0};
};

// Calls that fail and log it through the object's own logger.
enum class FailingCall {
    QueueUpdateOfUnknownItem,
    QueueEnqueueOfEmptyItem,
    QueueDequeueWithAllHandedOut,
    PoolRemoveOfUnknownName,
    PoolAddOverAFile,
    ThreadPoolReleaseOfForeignThread,
    ThreadPoolReserveTimeOut
};

// What the logger does at the first line: deletes the object or its parent,
// asks for its deletion later, or ends the process, whose end destroys the
// object kept in static storage.
enum class Deletion { Object, Parent, Later, ProcessEnd };

// Acts once, at the first line it is given.
class ActingLogger : public ZrLoggerIface
{
public:
    explicit ActingLogger(std::function<void()> act)
        : m_act(std::move(act))
    {
    }

    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override
    {
        // The action is taken out of m_act before it runs. A line logged while it runs, or any
        // later one, then finds m_act empty and does nothing, so the action cannot nest or repeat.
        if (const std::function<void()> act = std::exchange(m_act, nullptr))
            act();
        return true;
    }
    bool writeLog(QtMsgType, const QMessageLogContext&, const QString&) override { return true; }

private:
    // Empty once the first line has arrived.
    std::function<void()> m_act;
};

// The object of the call, named "Doomed", under the parent and with the
// logger; the call returns whether it failed.
std::function<bool()> prepare(FailingCall call, QObject* parent, ZrLoggerIface* logger, const QString& folder,
                              QObject*& object)
{
    // deletedByItsLogger looks for this name in the text of the stop, so the two have to agree.
    const QString name = QStringLiteral("Doomed");
    switch (call) {
    case FailingCall::QueueUpdateOfUnknownItem:
    case FailingCall::QueueEnqueueOfEmptyItem:
    case FailingCall::QueueDequeueWithAllHandedOut: {
        auto* queue = new Zr::ZrQueue(name, 1, folder, parent);
        // The caller gets the plain QObject, to watch or to own; the typed pointer stays with the
        // returned function.
        object = queue;
        const TextItem item(QStringLiteral("item"));
        // Two items go in and one is handed out, so the queue still holds an item when the failing
        // dequeue comes.
        queue->enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type"));
        queue->enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type"));
        QString data;
        queue->dequeueItem(data);
        // Set after the preparation: ActingLogger acts at the first line it receives, and a line
        // from the calls above would use that up before the call under test.
        queue->setLogger(logger);
        if (call == FailingCall::QueueUpdateOfUnknownItem)
            return [queue] { return !queue->updateItem(QStringLiteral("unknown"), true); };
        if (call == FailingCall::QueueEnqueueOfEmptyItem)
            return [queue] { return !queue->enqueueItem(nullptr, QStringLiteral("id"), QStringLiteral("type")); };
        // The queue was made with 1 and has one item handed out that was not reported back, so
        // this second dequeue is to come back empty although an item is left.
        return [queue] {
            QString data;
            return queue->dequeueItem(data).isEmpty();
        };
    }
    case FailingCall::PoolRemoveOfUnknownName:
    case FailingCall::PoolAddOverAFile: {
        auto* pool = new Zr::ZrQueuePool(name, parent);
        object = pool;
        pool->setLogger(logger);
        // A removal says its failure in the log alone.
        if (call == FailingCall::PoolRemoveOfUnknownName) {
            // The true is fixed and tells nothing about the removal. That a line was logged shows
            // in what the logger did: if the object is asked for deletion, only the logger can
            // have asked.
            return [pool] {
                pool->remove(QStringLiteral("unknown"));
                return true;
            };
        }
        return [pool] {
            // /dev/null is a device and not a folder, so no folder can be made beneath it,
            // whatever rights the user of the test has.
            pool->add(QStringLiteral("jobs"), 0, QStringLiteral("/dev/null/jobs"));
            return pool->isThereError();
        };
    }
    case FailingCall::ThreadPoolReleaseOfForeignThread:
    case FailingCall::ThreadPoolReserveTimeOut: {
        auto* pool = new Zr::ZrThreadPool(name, 1, parent);
        object = pool;
        // The pool was made with 1 and this takes its thread, so a wait of 0 msec runs out with
        // nothing to hand over. The release case needs no more than a pool that does not know the
        // thread.
        pool->reserveThread();
        pool->setLogger(logger);
        if (call == FailingCall::ThreadPoolReserveTimeOut)
            return [pool] { return !pool->waitingForReserveThread(0); };
        return [pool] {
            // Lives on the stack of the call, so it was never handed out by the pool, and it
            // outlasts the refused release.
            Zr::ZrThread foreign;
            return !pool->releaseThread(&foreign);
        };
    }
    }
    // Reached only with a value outside the enumeration; calling the empty function would then
    // throw std::bad_function_call.
    return {};
}

// In a child: whether the call failed, and whether its object is gone once
// the deferred deletions are done.
QByteArray failWithActingLogger(FailingCall call, Deletion deletion, const QString& folder)
{
    // Lines that reach the process logger in the child go to the test's temporary folder and not
    // to the console.
    Zr::ZrLogger::globalInstance()->setConsoleOutput(false);
    Zr::ZrLogger::globalInstance()->setFilePath(folder);
    // Filled for ProcessEnd alone. std::exit destroys objects in static storage but not the locals
    // of functions still running, so the object has to be owned here for the end of the process to
    // reach it.
    static std::unique_ptr<QObject> kept;
    // Without a parent in the other cases, the object is destroyed by the action under test and by
    // nothing else.
    QObject* parent = deletion == Deletion::Parent ? new QObject : nullptr;
    // Becomes null when the object is destroyed, however that happens, so the last line can tell
    // "kept" from "gone" without touching freed memory.
    QPointer<QObject> object;
    // Captures by reference because object is still null here. It is filled after prepare returns
    // and before the failing call, which is when the action first reads it.
    ActingLogger logger([&] {
        switch (deletion) {
        case Deletion::Object:
            delete object.data();
            break;
        case Deletion::Parent:
            delete parent;
            break;
        case Deletion::Later:
            object->deleteLater();
            break;
        // std::exit does not unwind the stack: this logger and the failing call stay in place
        // while the static owner destroys the object, in the middle of that object's logger call.
        case Deletion::ProcessEnd:
            std::exit(0);
        }
    });
    QObject* made = nullptr;
    const std::function<bool()> fail = prepare(call, parent, &logger, folder, made);
    object = made;
    if (deletion == Deletion::ProcessEnd)
        kept.reset(made);
    // Just the Later case is expected to get past this line. Deleting the object or its parent
    // stops the process inside the call, and ProcessEnd leaves from within the logger.
    const bool failed = fail();
    // No event loop runs here to carry out what deleteLater() posted, so it is delivered by hand.
    // Without this step the result would read "failed kept" instead of "failed gone".
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QByteArray(failed ? "failed" : "succeeded") + (object ? " kept" : " gone");
}

// Writes each line it is given to its file, then hands it back to the object
// it logs for, as a logger that keeps its lines in its object's queue does.
class ReenteringLogger : public ZrLoggerIface
{
public:
    explicit ReenteringLogger(int file)
        : m_file(file)
    {
    }
    // Has to be called before the first line arrives, since writeLog calls the function without
    // checking it and an empty std::function throws.
    void setReentry(std::function<void(const QString&)> reenter) { m_reenter = std::move(reenter); }

    bool writeLog(const QString& message, QtMsgType, const QString&, int, const QString&) override
    {
        const QByteArray line = message.toUtf8() + '\n';
        // Goes straight to the descriptor, with no buffer of the process in between, so the line
        // is in the file even if the process ends right after it. A short or failed write returns
        // before the reentry.
        if (::write(m_file, line.constData(), size_t(line.size())) != line.size())
            return false;
        // Comes after the write, so every line that the reentered call causes would show up in the
        // file as a further one. If such a line came back here each time, the calls would nest
        // without end.
        m_reenter(message);
        return true;
    }
    // Joins the other overload, so a line is written and handed back alike whichever way it comes.
    bool writeLog(QtMsgType type, const QMessageLogContext&, const QString& message) override
    {
        return writeLog(message, type, QString(), 0, QString());
    }

private:
    const int m_file;
    std::function<void(const QString&)> m_reenter;
};

// Whose failing call its logger makes again with the line of its failure.
enum class Reentered { QueueAsTheProcessEnds, ThreadPool, Utilities };

// Reached from the static pointers: the end and the exit handler use them.
ReenteringLogger* reenteringLogger = nullptr;
// Set in the queue case alone. Nothing in this test deletes it, as enqueueAfterTheEnd still uses
// it from an exit handler.
Zr::ZrQueue* endedQueue = nullptr;

// The failing call of the queue case, made by an exit handler. Its item type is 'type' while the
// logger's own call uses 'line', so the expected text tells which of the two was logged.
void enqueueAfterTheEnd()
{
    const TextItem item(QStringLiteral("late"));
    endedQueue->enqueueItem(&item, QStringLiteral("id"), QStringLiteral("type"));
}

// In a child: the call fails once, its logger writing the lines to the file
// and making the call again with each, and the process ends as asked.
void failUnderAReenteringLogger(Reentered reentered, Ending ending, const QString& folder, const QString& linesPath)
{
    Zr::ZrLogger::globalInstance()->setConsoleOutput(false);
    const int file = ::open(QFile::encodeName(linesPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Returning without the requested end leaves no line for the parent to read, so its comparison
    // of the lines fails.
    if (file < 0)
        return;
    // On the heap, as a logger in a local variable might be gone when the queue logs during the
    // end of the process.
    reenteringLogger = new ReenteringLogger(file);
    if (reentered == Reentered::ThreadPool) {
        auto* pool = new Zr::ZrThreadPool(QStringLiteral("Pool"), 1);
        pool->reserveThread();
        pool->setLogger(reenteringLogger);
        // Repeats the call with the same wait while the thread is still reserved, so it fails
        // again, inside the logging of the first failure.
        reenteringLogger->setReentry([pool](const QString&) { pool->waitingForReserveThread(0); });
        pool->waitingForReserveThread(0);
    } else if (reentered == Reentered::Utilities) {
        // The folder that holds the lines file: it exists but is no regular file, so the check
        // fails. It is also the path that the test puts in place of %1 in the expected text.
        const QString notAFile = QFileInfo(linesPath).path();
        Zr::ZrUtils::setLogger(reenteringLogger);
        reenteringLogger->setReentry([notAFile](const QString&) { Zr::ZrUtils::checkRegularFile(notAFile); });
        Zr::ZrUtils::checkRegularFile(notAFile);
    } else {
        // Exit handlers run in reverse order of registration. Registered first, this one comes
        // after those registered later, when the queue is to refuse items; while the queue still
        // took them, the enqueue would not fail and no line would be logged.
        std::atexit(&enqueueAfterTheEnd);
        Zr::ZrProcessEnd::runBeforeExitHandlersSoFar();
        endedQueue = new Zr::ZrQueue(QStringLiteral("Logged"), 1, folder);
        endedQueue->setLogger(reenteringLogger);
        // Hands the line back as an item of the same queue, which by then refuses this one too.
        // That second refusal must not reach the logger again.
        reenteringLogger->setReentry([](const QString& line) {
            const TextItem item(line);
            endedQueue->enqueueItem(&item, QStringLiteral("log"), QStringLiteral("line"));
        });
    }
    // The pool and the utilities have already failed by now; the queue's failure comes during this
    // end.
    exitAsAsked(ending);
}

class tst_Object : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyNamesCountFromZero();
    void takenNamesGetACounter();
    void freedNamesAreReused();
    void renaming();
    void requestedDigitsAreNotParsed();
    void entryStaysWithItsOwner();
    void countersPastFiveDigits();
    void countersStayFirstFree();
    void registryAcrossThreads();

    void freshObjectState();
    void lastErrorIsLoggedAtCritical();
    void derivedLogOverrideReceivesFailures();
    void noLoggerMeansTheProcessLogger();
    void loggerReplacedWhileOthersLog();
    void loggerReplacedUnderAHeldCall();
    void loggerReplacedFromItsOwnCall();
    void linesUnderALockWaitForItsRelease_data();
    void linesUnderALockWaitForItsRelease();
    void objectDeletedByAnEarlierLinesLogger();
    void deletedByItsLogger_data();
    void deletedByItsLogger();
    void loggerMakingItsObjectsFailingCallAgain_data();
    void loggerMakingItsObjectsFailingCallAgain();

private:
    // Size of the registry as the current test function began. Tests count from it and not from 0,
    // so objects that outlive single tests do not disturb them.
    int m_baseline = 0;
};

void tst_Object::init()
{
    m_baseline = Probe::registrySize();
}

// Runs when the locals of the test function are gone, so objects on its stack have already left
// the registry. An entry too many or too few shows here, right after the test that caused it.
void tst_Object::cleanup()
{
    QCOMPARE(Probe::registrySize(), m_baseline);
}

void tst_Object::emptyNamesCountFromZero()
{
    Probe first;
    OtherClass second;
    // The braces matter: with QString() in their place this would declare a function and make no
    // object.
    Probe third(QString{});
    QCOMPARE(first.name(), QStringLiteral("ZrObject00000"));
    QCOMPARE(second.name(), QStringLiteral("ZrObject00001"));
    QCOMPARE(third.name(), QStringLiteral("ZrObject00002"));
    QCOMPARE(Probe::registered(QStringLiteral("ZrObject00001")), &second);
}

// The first to ask gets the plain name, and later ones count from 00001, whatever their class.
// Unnamed objects differ in starting at 00000. Case matters, so "font" does not collide with
// "Font".
void tst_Object::takenNamesGetACounter()
{
    Probe font(QStringLiteral("Font"));
    Probe font1(QStringLiteral("Font"));
    OtherClass font2(QStringLiteral("Font"));
    Probe lower(QStringLiteral("font"));
    QCOMPARE(font.name(), QStringLiteral("Font"));
    QCOMPARE(font1.name(), QStringLiteral("Font00001"));
    QCOMPARE(font2.name(), QStringLiteral("Font00002"));
    QCOMPARE(lower.name(), QStringLiteral("font"));
}

// The lowest free counter is given, not the highest plus one: with Font and Font00002 still alive,
// the gap at Font00001 is filled.
void tst_Object::freedNamesAreReused()
{
    Probe font(QStringLiteral("Font"));
    auto font1 = std::make_unique<Probe>(QStringLiteral("Font"));
    Probe font2(QStringLiteral("Font"));
    QCOMPARE(font1->name(), QStringLiteral("Font00001"));
    font1.reset();
    QVERIFY(!Probe::registered(QStringLiteral("Font00001")));
    Probe again(QStringLiteral("Font"));
    QCOMPARE(again.name(), QStringLiteral("Font00001"));
    QCOMPARE(Probe::registered(QStringLiteral("Font00002")), &font2);
}

void tst_Object::renaming()
{
    Probe font(QStringLiteral("Font"));
    // The object's own entry still counts as taken while the new name is sought, so asking for the
    // present name moves it on to Font00001. The entry for Font is gone afterwards. setName
    // returns the name really given, which can differ from the request.
    QCOMPARE(font.setName(QStringLiteral("Font")), QStringLiteral("Font00001"));
    QCOMPARE(font.name(), QStringLiteral("Font00001"));
    QVERIFY(!Probe::registered(QStringLiteral("Font")));

    Probe unnamed;
    QCOMPARE(unnamed.name(), QStringLiteral("ZrObject00000"));
    // An empty name is handled as at construction: ZrObject00000 belongs to the object above, so
    // this one gets 00001.
    QCOMPARE(font.setName(QString()), QStringLiteral("ZrObject00001"));
    QVERIFY(!Probe::registered(QStringLiteral("Font00001")));
    QCOMPARE(Probe::registered(QStringLiteral("ZrObject00001")), &font);

    Probe newFont(QStringLiteral("Font"));
    QCOMPARE(newFont.name(), QStringLiteral("Font"));
}

// The digits at the end of a request belong to the base name. The second object therefore gets
// "Font00001" followed by "00001", and not Font00002.
void tst_Object::requestedDigitsAreNotParsed()
{
    Probe first(QStringLiteral("Font00001"));
    Probe second(QStringLiteral("Font00001"));
    QCOMPARE(second.name(), QStringLiteral("Font0000100001"));
}

void tst_Object::entryStaysWithItsOwner()
{
    auto leaving = std::make_unique<Probe>(QStringLiteral("Tile"));
    leaving->dropOwnEntry();
    Probe successor(QStringLiteral("Tile"));
    QCOMPARE(successor.name(), QStringLiteral("Tile"));

    // The destructor may remove an entry only if it points to the object itself. Going by the name
    // alone, it would drop the successor's entry, and the next object would get plain "Tile" a
    // second time.
    leaving.reset();
    QCOMPARE(Probe::registered(QStringLiteral("Tile")), &successor);
    Probe next(QStringLiteral("Tile"));
    QCOMPARE(next.name(), QStringLiteral("Tile00001"));
}

void tst_Object::countersPastFiveDigits()
{
    std::vector<std::unique_ptr<Probe>> made;
    // Makes 100001 objects: index 0 gets plain "Tree" and index n gets counter n, so the last
    // index is the first that needs six digits.
    for (int i = 0; i <= 100000; ++i)
        made.push_back(std::make_unique<Probe>(QStringLiteral("Tree")));
    // Five digits are the least width and not a limit: 99999 is followed by 100000, neither cut
    // nor started over.
    QCOMPARE(made[99999]->name(), QStringLiteral("Tree99999"));
    QCOMPARE(made[100000]->name(), QStringLiteral("Tree100000"));

    // Freed counters come back lowest first, whatever their length.
    made[100000].reset();
    made[12].reset();
    Probe first(QStringLiteral("Tree"));
    Probe second(QStringLiteral("Tree"));
    QCOMPARE(first.name(), QStringLiteral("Tree00012"));
    QCOMPARE(second.name(), QStringLiteral("Tree100000"));
}

// Objects come and go under a few names, some asked for with counter-like
// digits; each new name must be the first free one, found by trying every
// candidate in the registry as it stands.
void tst_Object::countersStayFirstFree()
{
    // Some requests are spelled like names that a counter produces. "Rock1" with counter 00001
    // gives "Rock100001", which is also asked for directly, and "Rock" with counter 2 gives
    // "Rock00002". Such an entry has to be skipped no matter which request made it.
    const QStringList requests{QStringLiteral("Rock"), QStringLiteral("Rock"), QString(),
                               QStringLiteral("Rock00002"), QStringLiteral("Rock100001"),
                               QStringLiteral("Rock1"), QStringLiteral("Rock100002"),
                               QStringLiteral("Rock00001")};
    const auto expectedName = [](const QString& request) {
        const QString base = request.isEmpty() ? ZrObject::className() : request;
        // The unnamed sequence begins at 00000 and a named one at the bare name; from the second
        // try on, both use counters from 1, padded to at least five digits.
        QString candidate = request.isEmpty() ? base + QStringLiteral("00000") : request;
        for (qint64 n = 1; Probe::registered(candidate); ++n)
            candidate = base + QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
        return candidate;
    };

    // A fixed seed repeats the same steps in every run, so a failure can be reproduced.
    QRandomGenerator random(3);
    std::vector<std::unique_ptr<Probe>> alive;
    for (int step = 0; step < 3000; ++step) {
        // Two steps in five destroy an object. A quarter of the others rename one, so about 0.45
        // objects are made per step against 0.40 destroyed: the number alive grows slowly while
        // gaps keep opening.
        if (!alive.empty() && random.bounded(5) < 2) {
            alive.erase(alive.begin() + random.bounded(int(alive.size())));
            continue;
        }
        const QString request = requests.at(random.bounded(int(requests.size())));
        // Worked out before the call, which changes the registry that the search reads.
        const QString expected = expectedName(request);
        if (random.bounded(4) == 0 && !alive.empty()) {
            Probe& renamed = *alive.at(random.bounded(int(alive.size())));
            // The object's own entry counts as taken while it is renamed.
            QCOMPARE(renamed.setName(request), expected);
        } else {
            alive.push_back(std::make_unique<Probe>(request));
            QCOMPARE(alive.back()->name(), expected);
        }
    }
}

void tst_Object::registryAcrossThreads()
{
    constexpr int threadCount = 4;
    constexpr int perThread = 60;
    // Sized before the threads start, and thread t touches made[t] alone, so the lists need no
    // lock. What the threads share is the registry.
    std::vector<std::vector<std::unique_ptr<Probe>>> made(threadCount);

    // Starts all the threads before it waits for the first, so that their work on the registry
    // overlaps.
    auto runAll = [](std::vector<std::unique_ptr<QThread>>& threads) {
        for (auto& thread : threads)
            thread->start();
        for (auto& thread : threads)
            QVERIFY(thread->wait(60000));
    };

    std::vector<std::unique_ptr<QThread>> builders;
    for (int t = 0; t < threadCount; ++t) {
        builders.emplace_back(QThread::create([&made, t] {
            for (int i = 0; i < perThread; ++i) {
                made[t].push_back(std::make_unique<Probe>(QStringLiteral("Shared")));
                made[t].push_back(std::make_unique<Probe>());
                // Short-lived objects come and go meanwhile.
                Probe passing(QStringLiteral("Shared"));
            }
        }));
    }
    runAll(builders);

    QSet<QString> names;
    for (const auto& list : made) {
        for (const auto& object : list) {
            names.insert(object->name());
            QCOMPARE(Probe::registered(object->name()), object.get());
        }
    }
    // 4 threads times 60 rounds times 2 kept objects make 480 different names; a name given twice
    // would make the set smaller. The passing objects are gone and do not count.
    QCOMPARE(names.size(), threadCount * perThread * 2);
    QCOMPARE(Probe::registrySize(), m_baseline + threadCount * perThread * 2);

    // The objects are destroyed on other threads than the ones that made them, again all at once.
    std::vector<std::unique_ptr<QThread>> destroyers;
    for (int t = 0; t < threadCount; ++t)
        destroyers.emplace_back(QThread::create([&made, t] { made[t].clear(); }));
    runAll(destroyers);

    QCOMPARE(Probe::registrySize(), m_baseline);
    Probe after(QStringLiteral("Shared"));
    QCOMPARE(after.name(), QStringLiteral("Shared"));
}

void tst_Object::freshObjectState()
{
    Probe object(QStringLiteral("Fresh"));
    QVERIFY(!object.isThereError());
    QVERIFY(object.lastErrorStr().isEmpty());
    QVERIFY(!object.logger());
    QVERIFY(object.descHint().isEmpty());
    QVERIFY(object.desc().isEmpty());
    QCOMPARE(ZrObject::className(), QStringLiteral("ZrObject"));

    object.setDesc(QStringLiteral("hint"), QStringLiteral("long"));
    QCOMPARE(object.descHint(), QStringLiteral("hint"));
    QCOMPARE(object.desc(), QStringLiteral("long"));
    // With a single argument it is the long text that is set, not the hint.
    object.setDesc(QStringLiteral("longer"));
    object.setDescHint(QStringLiteral("short"));
    QCOMPARE(object.descHint(), QStringLiteral("short"));
    QCOMPARE(object.desc(), QStringLiteral("longer"));
}

void tst_Object::lastErrorIsLoggedAtCritical()
{
    RecordingLogger logger;
    Probe object;
    object.setLogger(&logger);
    QCOMPARE(object.logger(), &logger);

    // The '%2' has to come through untouched, both in the last error and in the log: the message
    // is text and not a format.
    object._setLastError(QStringLiteral("Couldn't load '%2'!"), QStringLiteral("a.cpp"), 12,
                         QStringLiteral("bool A::load()"));
    QVERIFY(object.isThereError());
    QCOMPARE(object.lastErrorStr(), QStringLiteral("Couldn't load '%2'!"));

    // An empty message clears the error state but is still logged, as the second critical entry.
    object._setLastError(QString(), QStringLiteral("b.cpp"), 7, QStringLiteral("void B::f()"));
    QVERIFY(!object.isThereError());

    object._setLastError(QStringLiteral("again"), ZR_SOURCE_POS);
    object._resetLastError();
    QVERIFY(!object.isThereError());
    QVERIFY(object._writeLog(QStringLiteral("info"), QtInfoMsg, QString(), 0, QString()));

    const QList<RecordingLogger::Entry> entries = logger.entries();
    // Three calls of _setLastError and one of _writeLog make four entries; _resetLastError logs
    // nothing.
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries[0].message, QStringLiteral("Couldn't load '%2'!"));
    QCOMPARE(entries[0].type, QtCriticalMsg);
    QCOMPARE(entries[0].file, QStringLiteral("a.cpp"));
    QCOMPARE(entries[0].line, 12);
    QCOMPARE(entries[0].function, QStringLiteral("bool A::load()"));
    QCOMPARE(entries[1].message, QString());
    QCOMPARE(entries[1].type, QtCriticalMsg);
    QVERIFY(entries[2].file.endsWith(QLatin1String("tst_object.cpp")));
    QVERIFY(entries[2].function.contains(QLatin1String("lastErrorIsLoggedAtCritical")));
    QCOMPARE(entries[3].type, QtInfoMsg);
}

void tst_Object::derivedLogOverrideReceivesFailures()
{
    OwnLog object;
    object._setLastError(QStringLiteral("boom"), ZR_SOURCE_POS);
    // 2 is the value of QtCriticalMsg, the type under which failures arrive.
    QCOMPARE(object.lines, QStringList{QStringLiteral("2:boom")});
    QCOMPARE(object.lastErrorStr(), QStringLiteral("boom"));
}

void tst_Object::noLoggerMeansTheProcessLogger()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString previous = QDir::currentPath();
    // The process logger is expected to put its file in the current folder, so the test moves into
    // a temporary one, where the file can be found and is removed with it.
    QVERIFY(QDir::setCurrent(dir.path()));

    RecordingLogger logger;
    Probe object;
    object.setLogger(&logger);
    // Setting null takes the recording logger out again, so it must not see the failure that
    // follows.
    object.setLogger(nullptr);
    QVERIFY(!object.logger());
    object._setLastError(QStringLiteral("routed to the process log"), ZR_SOURCE_POS);
    QVERIFY(logger.entries().isEmpty());

    // Moves back before the temporary folder is removed at the end of the test.
    QDir::setCurrent(previous);
    const QByteArray content = fileBytes(dir.filePath(QStringLiteral("zroutput_0000.log")));
    QVERIFY(content.contains("CRITICAL - routed to the process log "));
    QVERIFY(content.contains("tst_object.cpp"));
}

// The replaced logger is destroyed as soon as setLogger returns.
void tst_Object::loggerReplacedWhileOthersLog()
{
    constexpr int writers = 4;
    constexpr int replacements = 300;
    std::atomic<int> callsAtDeath{0};
    std::atomic<bool> done{false};
    Probe object;
    auto current = std::make_unique<GuardedLogger>(callsAtDeath);
    object.setLogger(current.get());
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&] {
            while (!done.load())
                object._writeLog(QStringLiteral("line"), QtInfoMsg, ZR_SOURCE_POS);
        });
    }
    int otherLoggers = 0;
    // Each round destroys the former logger by the move into current, right after setLogger
    // returned. setLogger therefore has to wait until no writer is left inside that logger;
    // returning earlier, it would let callsAtDeath rise above 0.
    for (int n = 0; n < replacements; ++n) {
        auto next = std::make_unique<GuardedLogger>(callsAtDeath);
        object.setLogger(next.get());
        // Adds 1 for a mismatch and leaves the check for later: a failing QCOMPARE would return
        // from here with the writers still running, and destroying a std::thread that was not
        // joined terminates the process.
        otherLoggers += object.logger() != next.get();
        current = std::move(next);
    }
    done = true;
    for (std::thread& thread : threads)
        thread.join();
    // Taken out before the last logger is destroyed, so the object does not keep a pointer to it.
    object.setLogger(nullptr);
    current.reset();
    QCOMPARE(callsAtDeath.load(), 0);
    QCOMPARE(otherLoggers, 0);
}

// The replaced logger is destroyed as soon as setLogger returns, also while
// a call through it is held.
void tst_Object::loggerReplacedUnderAHeldCall()
{
    Probe object;
    QCOMPARE(callsInReplacedLogger([&object](ZrLoggerIface* logger) { object.setLogger(logger); },
                                   [&object] {
                                       object._writeLog(QStringLiteral("line"), QtInfoMsg,
                                                        ZR_SOURCE_POS);
                                   }),
             0);
}

// A logger that replaces itself while it logs: the replacement returns, and
// the next line goes to the new logger.
void tst_Object::loggerReplacedFromItsOwnCall()
{
    Probe object;
    // Waiting for running calls to finish, which the tests above demand of setLogger, would never
    // end here, because the running call is its own caller. That call has to be left out of the
    // wait.
    QVERIFY(replacedFromItsOwnCall([&object](ZrLoggerIface* logger) { object.setLogger(logger); },
                                   [&object] {
                                       object._writeLog(QStringLiteral("line"), QtInfoMsg,
                                                        ZR_SOURCE_POS);
                                   }));
}

void tst_Object::linesUnderALockWaitForItsRelease_data()
{
    QTest::addColumn<bool>("destroyed");

    QTest::newRow("the object lives on") << false;
    QTest::newRow("the object goes under the lock") << true;
}

// Written in order once the outer lock goes, through the object's logger,
// also when the object has gone meanwhile.
void tst_Object::linesUnderALockWaitForItsRelease()
{
    QFETCH(bool, destroyed);

    RecordingLogger logger;
    auto probe = std::make_unique<Probe>();
    probe->setLogger(&logger);
    QMutex outer;
    QMutex inner;
    {
        Zr::ZrLoggedLocker outerLocker(&outer);
        {
            // Releasing the inner lock must not write the line yet, as the thread still holds the
            // outer one. The check for an empty log at the end of the block covers both lines.
            Zr::ZrLoggedLocker innerLocker(&inner);
            probe->_setLastError(QStringLiteral("first"), QString(), 0, QString());
        }
        probe->_writeLog(QStringLiteral("second"), QtWarningMsg, QString(), 0, QString());
        // The waiting lines have lost their object now, so what they need, the logger included,
        // has to be kept apart from it.
        if (destroyed)
            probe.reset();
        QVERIFY(logger.entries().isEmpty());
    }
    QCOMPARE(logger.messages(QtCriticalMsg), QStringList{QStringLiteral("first")});
    QCOMPARE(logger.messages(QtWarningMsg), QStringList{QStringLiteral("second")});
    QCOMPARE(logger.entries().size(), 2);
    // messages() picks by type and cannot show the order between the two types, so the first entry
    // is looked at as well.
    QCOMPARE(logger.entries().first().message, QStringLiteral("first"));
}

// The logger of the first line deletes the second line's object: that line
// goes to the logger its object had, not through the freed object.
void tst_Object::objectDeletedByAnEarlierLinesLogger()
{
    RecordingLogger kept;
    auto doomed = std::make_unique<Probe>();
    doomed->setLogger(&kept);
    // Both lines wait for the locker's release and are then written in order. The first one runs
    // this action, so doomed is gone when the turn comes to the second, which still has to reach
    // kept.
    ActingLogger deleting([&doomed] { doomed.reset(); });
    Probe first;
    first.setLogger(&deleting);
    QMutex mutex;
    {
        Zr::ZrLoggedLocker locker(&mutex);
        first._writeLog(QStringLiteral("first"), QtWarningMsg, QString(), 0, QString());
        doomed->_writeLog(QStringLiteral("second"), QtWarningMsg, QString(), 0, QString());
    }
    // Shows that the deletion really happened, without which the next check would prove nothing.
    QVERIFY(!doomed);
    QCOMPARE(kept.messages(QtWarningMsg), QStringList{QStringLiteral("second")});
}

void tst_Object::deletedByItsLogger_data()
{
    QTest::addColumn<FailingCall>("call");
    QTest::addColumn<Deletion>("deletion");

    const std::pair<const char*, FailingCall> calls[] = {
            {"a queue's update of an unknown item", FailingCall::QueueUpdateOfUnknownItem},
            {"a queue's enqueue of an empty item", FailingCall::QueueEnqueueOfEmptyItem},
            {"a queue's dequeue with all handed out", FailingCall::QueueDequeueWithAllHandedOut},
            {"a queue pool's removal of an unknown name", FailingCall::PoolRemoveOfUnknownName},
            {"a queue pool's add over a file", FailingCall::PoolAddOverAFile},
            {"a thread pool's release of a foreign thread", FailingCall::ThreadPoolReleaseOfForeignThread},
            {"a thread pool's reserve wait that times out", FailingCall::ThreadPoolReserveTimeOut}};
    const std::pair<const char*, Deletion> deletions[] = {{"deletes it", Deletion::Object},
                                                          {"deletes its parent", Deletion::Parent},
                                                          {"asks to delete it later", Deletion::Later},
                                                          {"ends the process", Deletion::ProcessEnd}};
    // Crosses each of the 7 calls with each of the 4 deletions, which makes 28 rows.
    for (const auto& [callText, call] : calls) {
        for (const auto& [deletionText, deletion] : deletions)
            QTest::addRow("%s, whose logger %s", callText, deletionText) << call << deletion;
    }
}

// In a child: the call would go on in its freed object once the logger
// returns, and the process stops there with Qt's advice; asked later, the
// deletion comes once the call returned its failure. A logger that ends the
// process never returns, and the end destroys the object as any other.
void tst_Object::deletedByItsLogger()
{
    QFETCH(FailingCall, call);
    QFETCH(Deletion, deletion);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString errorsPath = dir.filePath(QStringLiteral("errors"));
    const ChildRun run = runInChild([&] {
        // Qt Test's own handlers would report the stop as this test's.
        qInstallMessageHandler(nullptr);
        // With the default action an abort ends the child by SIGABRT, which the parent reads from
        // run.signal.
        std::signal(SIGABRT, SIG_DFL);
        // Standard error is turned into a file before the call, so the parent can read the text of
        // the stop after the child has died.
        QFile errors(errorsPath);
        if (!errors.open(QIODevice::WriteOnly) || ::dup2(errors.handle(), STDERR_FILENO) < 0)
            return QByteArray("no standard error");
        ::alarm(60);
        // A child that hangs is ended by the alarm after 60 seconds; its signal is neither SIGABRT
        // nor 0, so the checks below fail.
        return failWithActingLogger(call, deletion, dir.path());
    });
    const QByteArray errors = fileBytes(errorsPath);
    const QByteArray stop = "ZrObject: Do not delete object, 'Doomed', during a call of its logger! Use deleteLater().";
    switch (deletion) {
    case Deletion::Object:
    case Deletion::Parent:
        QVERIFY2(run.signal == SIGABRT && errors.contains(stop), errors.constData());
        // An abort may also come from the sanitizer, depending on its options. Its name must be
        // absent, so that the stop came before freed memory was used.
        QVERIFY2(!errors.contains("AddressSanitizer"), errors.constData());
        break;
    case Deletion::Later:
        QCOMPARE(run.signal, 0);
        // "failed" is the result of the call, which ran to its end; "gone" is the state after the
        // deferred deletions.
        QCOMPARE(run.output, QByteArray("failed gone"));
        break;
    case Deletion::ProcessEnd:
        QCOMPARE(run.signal, 0);
        // The child left through std::exit inside the logger and never returned a result, so there
        // is nothing to read.
        QCOMPARE(run.output, QByteArray());
        // The object was destroyed during its logger's call here too, but by the end of the
        // process, which must not be treated as a deletion by the logger.
        QVERIFY2(!errors.contains(stop), errors.constData());
        break;
    }
}

void tst_Object::loggerMakingItsObjectsFailingCallAgain_data()
{
    QTest::addColumn<Reentered>("reentered");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("failure");

    // Names 'type', the item type used by the exit handler; the logger's own enqueue would be
    // reported with 'line'.
    const QString refused = QStringLiteral("Couldn't enqueue item of type: 'type'! Refused as the process ends.");
    QTest::newRow("a queue's call after the end, exit()")
            << Reentered::QueueAsTheProcessEnds << Ending::ExitWithApplication << refused;
    QTest::newRow("a queue's call after the end, exit() on another thread")
            << Reentered::QueueAsTheProcessEnds << Ending::ExitOnAnotherThread << refused;
    QTest::newRow("a thread pool's reserve wait that times out")
            << Reentered::ThreadPool << Ending::ExitWithApplication
            << QStringLiteral("Couldn't reserve thread in time: 0 msec!");
    // The %1 stays open because the temporary folder does not exist yet; the test fills it in.
    QTest::newRow("a file check of the utilities")
            << Reentered::Utilities << Ending::ExitWithApplication
            << QStringLiteral("Couldn't open file: '%1'! It is not a regular file.");
}

// In a child, which ends: the failure is logged once, and the failure of the
// logger's own call is not logged again. Before, each failure logged made
// the next, until the stack overflowed.
void tst_Object::loggerMakingItsObjectsFailingCallAgain()
{
    QFETCH(Reentered, reentered);
    QFETCH(Ending, ending);
    QFETCH(QString, failure);
#if defined(ZR_THREAD_SANITIZER)
    // Its runtime keeps this process's threads in a forked child, where a
    // new thread may get the id of one of them.
    if (ending == Ending::ExitOnAnotherThread)
        QSKIP("ThreadSanitizer cannot follow a forked child that starts a thread");
#endif

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linesPath = dir.filePath(QStringLiteral("lines"));
    const ChildRun run = runInChild([&] {
        ::alarm(60);
        // The queue gets a folder of its own, apart from the lines file. The process normally ends
        // inside this call, so the return below is reached only when the lines file could not be
        // opened.
        failUnderAReenteringLogger(reentered, ending, dir.filePath(QStringLiteral("queue")), linesPath);
        return QByteArray();
    });
    // Calls nesting until the stack overflows would end the child by a signal, and so would the
    // alarm if they went on for too long.
    QCOMPARE(run.signal, 0);
    // Compares the whole file and not just a part, so a second logged failure would show as an
    // extra line. Texts without %1 pass through the replacement unchanged.
    QCOMPARE(QString::fromUtf8(fileBytes(linesPath)), QString(failure).replace(QLatin1String("%1"), dir.path())
                                                              + QLatin1Char('\n'));
}

#include "tst_object.moc"

} // namespace

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(tst_Object)
