/*
 * Tests the render queue, which calls the hooks of its items in name order and has to cope with
 * items that are renamed, removed or deleted, even from within a hook. The test items write their
 * hook calls to a shared log, which is compared with an exact sequence. WalkedQueue makes the
 * walks callable, and a window that is never shown supplies the collection passed to the hooks.
 * Tests that might hang run in a child process under an alarm. The threaded tests check that hooks
 * of one item do not run at the same time on two threads.
 */
#include "zropenglwindow.h"
#include "zrrenderqueue.h"

#include "callbacklogger.h"
#include "childrun.h"
#include "recordinglogger.h"
#include "sanitizers.h"

#include <QFile>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace Zr;

// Every hook call of every item, in order, as "<hook> <item name>".
class HookLog
{
public:
    void record(const QString& hook, const QString& item) { m_calls.append(hook + ' ' + item); }
    // Empties the log as it returns it, so that each check sees only the calls made since the last
    // one. Tests also use it to throw away the calls of their set-up.
    QStringList takeCalls() { return std::exchange(m_calls, QStringList()); }

private:
    QStringList m_calls;
};

// Logs each hook under the name the item has at that moment, so a renamed item appears under its
// new name. With readyOnInitialize false it stays uninitialised without reporting an error.
class RecordingItem : public ZrRenderQueueItem
{
public:
    RecordingItem(const QString& name, HookLog& log, bool readyOnInitialize = true,
                  QObject* parent = nullptr)
        : ZrRenderQueueItem(name, parent)
        , m_log(log)
        , m_readyOnInitialize(readyOnInitialize)
    {
    }

    // The collection of the latest hook call, to check that the queue passes on the one it was
    // given.
    ZrRenderCollection* lastCollection = nullptr;

protected:
    void initialize(ZrRenderCollection* rc) override
    {
        _record(QStringLiteral("initialize"), rc);
        // The queue goes by this flag: a visible item that leaves it false gets initialize again
        // in the next render walk instead of render.
        m_initialized = m_readyOnInitialize;
    }
    // Leaves m_initialized alone, so a test can tell that the queue does not clear it either.
    void tearDown(ZrRenderCollection* rc) override { _record(QStringLiteral("tearDown"), rc); }
    void render(ZrRenderCollection* rc) override { _record(QStringLiteral("render"), rc); }
    void painterRender(ZrRenderCollection* rc) override
    {
        _record(QStringLiteral("painterRender"), rc);
    }

private:
    void _record(const QString& hook, ZrRenderCollection* rc)
    {
        lastCollection = rc;
        m_log.record(hook, name());
    }

    HookLog& m_log;
    bool m_readyOnInitialize;
};

// Fails every initialisation with the messages given, in turn.
class FailingItem : public ZrRenderQueueItem
{
public:
    // The list must not be empty, as its size is the divisor that picks the message.
    FailingItem(const QString& name, const QStringList& failures)
        : ZrRenderQueueItem(name)
        , m_failures(failures)
    {
    }

    int attempts = 0;

protected:
    void initialize(ZrRenderCollection*) override
    {
        // With two messages, attempts 0, 1 and 2 give the first, the second and the first again.
        // After n attempts the last error is therefore number (n - 1) modulo the size. The item
        // never becomes initialised.
        _setLastError(m_failures.at(attempts % m_failures.size()), ZR_SOURCE_POS);
        ++attempts;
    }

private:
    QStringList m_failures;
};

// Runs an action once, from the hook it is armed for.
class ReentrantItem : public RecordingItem
{
public:
    using RecordingItem::RecordingItem;

    // Armed only after the item has been set up, so that the hook calls of the set-up do not set
    // the action off. A new action replaces one that has not run.
    void arm(const QString& hook, std::function<void()> action)
    {
        m_hook = hook;
        m_action = std::move(action);
    }

protected:
    void initialize(ZrRenderCollection* rc) override
    {
        // The call is logged first, since after the action the item may be gone and no member may
        // be touched. The other hooks keep the same order.
        RecordingItem::initialize(rc);
        _reenter(QStringLiteral("initialize"));
    }
    void tearDown(ZrRenderCollection* rc) override
    {
        RecordingItem::tearDown(rc);
        _reenter(QStringLiteral("tearDown"));
    }
    void render(ZrRenderCollection* rc) override
    {
        RecordingItem::render(rc);
        _reenter(QStringLiteral("render"));
    }
    void painterRender(ZrRenderCollection* rc) override
    {
        RecordingItem::painterRender(rc);
        _reenter(QStringLiteral("painterRender"));
    }

private:
    // Taken out first: the action may delete this item.
    void _reenter(const QString& hook)
    {
        // The exchange moves the action into a temporary that lives until the call is over, even
        // if the item does not. It also empties m_action, so a hook reached from within the action
        // does not run it again: an item that removes itself in tearDown gets a second tearDown,
        // and there it ends.
        if (hook == m_hook && m_action)
            std::exchange(m_action, {})();
    }

    QString m_hook;
    std::function<void()> m_action;
};

class WalkedQueue : public ZrRenderQueue
{
public:
    using ZrRenderQueue::initializeItems;
    using ZrRenderQueue::painterRenderItems;
    using ZrRenderQueue::renderItems;
    using ZrRenderQueue::tearDownItems;
};

// Notes whether another thread ran one of its other hooks while its render ran.
class WatchedRender : public ZrRenderQueueItem
{
public:
    WatchedRender()
        : ZrRenderQueueItem(QStringLiteral("Watched"))
    {
    }

    // Run by the first render only and taken out before the call, as in ReentrantItem.
    std::function<void()> duringRender;
    std::atomic<int> otherHooks{0};
    std::atomic<bool> overlapped{false};

protected:
    void initialize(ZrRenderCollection*) override
    {
        _other();
        m_initialized = true;
    }
    void tearDown(ZrRenderCollection*) override { _other(); }
    void render(ZrRenderCollection*) override
    {
        // Marks the render as running, and on which thread, for as long as the action takes.
        m_renderingOn = QThread::currentThreadId();
        if (duringRender)
            std::exchange(duringRender, {})();
        m_renderingOn = nullptr;
    }

private:
    void _other()
    {
        // Read once into a local, because the render may end between two reads.
        const Qt::HANDLE rendering = m_renderingOn;
        // A hook on the rendering thread itself is plain re-entry, such as a tearDown caused by a
        // remove within render, and does not count as an overlap.
        if (rendering && rendering != QThread::currentThreadId())
            overlapped = true;
        // Raised after the flag is set, so whoever sees the new count also sees an overlap that
        // was noticed.
        ++otherHooks;
    }

    std::atomic<Qt::HANDLE> m_renderingOn{nullptr};
};

// Counts the times two of its hooks ran at once.
class OverlapCountingItem : public ZrRenderQueueItem
{
public:
    using ZrRenderQueueItem::ZrRenderQueueItem;

    std::atomic<int> overlaps{0};

protected:
    void initialize(ZrRenderCollection*) override
    {
        _run();
        m_initialized = true;
    }
    void tearDown(ZrRenderCollection*) override { _run(); }
    void render(ZrRenderCollection*) override { _run(); }

private:
    void _run()
    {
        // The atomic increment returns the new count, so a result of 2 means that another thread
        // is inside a hook of this item.
        if (++m_running > 1)
            ++overlaps;
        // Gives other threads a chance to step in while the count is raised; without it the hooks
        // would be too short for an overlap to be likely.
        QThread::yieldCurrentThread();
        --m_running;
    }

    std::atomic<int> m_running{0};
};

// What a hook finds around it: item A, whose hook re-enters, and item B, both
// queued and children of one parent.
struct Scene
{
    // A reference to the fixture's own pointer, so an action can destroy the queue and the test
    // afterwards finds it null.
    std::unique_ptr<WalkedQueue>& queue;
    ZrRenderCollection* rc;
    HookLog& log;
    // Becomes null when an action deletes the parent, which turns the test's own delete at the end
    // into a no-op.
    QPointer<QObject> parent;
    ReentrantItem* a;
    RecordingItem* b;
};

using Reentry = std::function<void(Scene&)>;

// The walk of the queue that the row names, or the adding of item A.
void walkTheQueue(Scene& scene, const QString& walk)
{
    if (walk == QLatin1String("add"))
        scene.queue->add(scene.a, scene.rc);
    else if (walk == QLatin1String("initializeItems"))
        scene.queue->initializeItems(scene.rc);
    else if (walk == QLatin1String("renderItems"))
        scene.queue->renderItems(scene.rc);
    else if (walk == QLatin1String("painterRenderItems"))
        scene.queue->painterRenderItems(scene.rc);
    else
        scene.queue->tearDownItems(scene.rc);
}

// The application's message handler lists the queue beside each message, as
// an editor's log view does.
Scene* loggingScene = nullptr;

// Ignores the message and logs the keys, as in "log A+B". loggingScene has to be set before this
// handler is installed.
void listQueue(QtMsgType, const QMessageLogContext&, const QString&)
{
    loggingScene->log.record(QStringLiteral("log"),
                             loggingScene->queue->items().keys().join(QLatin1Char('+')));
}

// The state of the thread, as /proc tells it: 'S' while it sleeps.
char threadState(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    // Also the answer for a thread that has ended, whose file is gone.
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    // The state follows the name, which may hold any character.
    const QByteArray line = stat.readAll();
    // In "42 (worker) S 1" the state is two places after the closing bracket. Without a bracket
    // the index is -1 + 2 = 1, which the check below turns down.
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state >= 2 && state < line.size() ? line.at(state) : '?';
}

// A window that is never shown lends its render collection: the shader program
// never linked, so loading an item's matrix sends nothing.
class TestRenderQueue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addInitialisesOnce();
    void walksInNameOrder();
    void renderWalkPerState_data();
    void renderWalkPerState();
    void otherWalksPerState_data();
    void otherWalksPerState();
    void removeTearsDownOnce();
    void removeRenamedItem();
    void removeKeepsNamesakeOfRenamedItem();
    void itemsIsACopy();
    void destroyedQueueLeavesItems();
    void deletedItemLeavesTheQueue();
    void failingItemRetriedAtABoundedRate_data();
    void failingItemRetriedAtABoundedRate();
    void loggerListsTheQueue_data();
    void loggerListsTheQueue();
    void hookReentersTheQueue_data();
    void hookReentersTheQueue();
    void otherThreadWaitsForTheRender_data();
    void otherThreadWaitsForTheRender();
    void hooksOfAnItemNeverOverlap();

private:
    // The collection belongs to the window, so the pointer holds only until cleanup.
    ZrRenderCollection* _rc() { return &m_window->RC(); }

    HookLog m_log;
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    std::unique_ptr<WalkedQueue> m_queue;
};

// Every row gets a new window and queue, and logs cleared of anything a failed row left behind.
void TestRenderQueue::init()
{
    m_log.takeCalls();
    m_logger.clear();
    m_window = std::make_unique<ZrOpenGLWindow>();
    m_queue = std::make_unique<WalkedQueue>();
    m_queue->setLogger(&m_logger);
}

void TestRenderQueue::cleanup()
{
    // The queue goes before the window whose collection it has been handed.
    m_queue.reset();
    m_window.reset();
}

void TestRenderQueue::addInitialisesOnce()
{
    RecordingItem item(QStringLiteral("TestItem"), m_log);
    // Adding calls initialize at once, without waiting for a walk. The second add below is refused
    // with a warning and calls no hook.
    QVERIFY(m_queue->add(&item, _rc()));
    QCOMPARE(item.lastCollection, _rc());
    QVERIFY(!m_queue->add(&item, _rc()));
    QCOMPARE(m_log.takeCalls(), QStringList{QStringLiteral("initialize TestItem")});
    QCOMPARE(m_logger.messages(QtWarningMsg),
             QStringList{QStringLiteral("Item name: 'TestItem' is already exist in render queue!")});
    // The item lives on the stack, so it leaves the queue before it goes out of scope.
    m_queue->remove(&item, _rc());
}

void TestRenderQueue::walksInNameOrder()
{
    // Added in an order that differs from the expected one. Names compare by character code, so
    // capitals come before small letters and "Testalpha" follows "TestZeta".
    RecordingItem zeta(QStringLiteral("TestZeta"), m_log);
    RecordingItem alpha(QStringLiteral("TestAlpha"), m_log);
    RecordingItem lower(QStringLiteral("Testalpha"), m_log);
    m_queue->add(&zeta, _rc());
    m_queue->add(&alpha, _rc());
    m_queue->add(&lower, _rc());
    m_log.takeCalls();
    m_queue->renderItems(_rc());
    QCOMPARE(m_log.takeCalls(),
             (QStringList{QStringLiteral("render TestAlpha"), QStringLiteral("render TestZeta"),
                          QStringLiteral("render Testalpha")}));
    for (RecordingItem* item : {&zeta, &alpha, &lower})
        m_queue->remove(item, _rc());
}

void TestRenderQueue::renderWalkPerState_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("becomesReady");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("visible, initialised") << true << true
                                          << QStringList{"render TestItem", "render TestItem"};
    // An item that is not ready and reports no error is tried again in every walk. One that
    // reports errors is held back, as failingItemRetriedAtABoundedRate shows.
    QTest::newRow("visible, never ready")
            << true << false << QStringList{"initialize TestItem", "initialize TestItem"};
    // An invisible item is not even initialised by the render walk.
    QTest::newRow("invisible, never ready") << false << false << QStringList();
    QTest::newRow("invisible, initialised") << false << true << QStringList();
}

void TestRenderQueue::renderWalkPerState()
{
    QFETCH(bool, visible);
    QFETCH(bool, becomesReady);
    QFETCH(QStringList, expected);

    RecordingItem item(QStringLiteral("TestItem"), m_log, becomesReady);
    item.setVisible(visible);
    m_queue->add(&item, _rc());
    // Adding initialises an invisible item too.
    QCOMPARE(m_log.takeCalls(), QStringList{QStringLiteral("initialize TestItem")});
    // Two walks, to show that the first does not change what the second does.
    m_queue->renderItems(_rc());
    m_queue->renderItems(_rc());
    QCOMPARE(m_log.takeCalls(), expected);
    m_queue->remove(&item, _rc());
}

void TestRenderQueue::otherWalksPerState_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QStringList>("expected");

    // The initialising and tear-down walks pay no heed to visibility or readiness; only the
    // painter's walk needs both.
    const QStringList allButPainter = {"initialize TestItem", "tearDown TestItem"};
    QTest::newRow("visible, initialised")
            << true << true
            << QStringList{"painterRender TestItem", "initialize TestItem", "tearDown TestItem"};
    QTest::newRow("visible, not ready") << true << false << allButPainter;
    QTest::newRow("invisible, initialised") << false << true << allButPainter;
}

void TestRenderQueue::otherWalksPerState()
{
    QFETCH(bool, visible);
    QFETCH(bool, ready);
    QFETCH(QStringList, expected);

    RecordingItem item(QStringLiteral("TestItem"), m_log, ready);
    m_queue->add(&item, _rc());
    item.setVisible(visible);
    m_log.takeCalls();
    m_queue->painterRenderItems(_rc());
    m_queue->initializeItems(_rc());
    m_queue->tearDownItems(_rc());
    QCOMPARE(m_log.takeCalls(), expected);
    // Neither the second initialize nor the tear-down walk changes the item's own flag, and the
    // item stays in the queue.
    QCOMPARE(item.isInitialized(), ready);
    QCOMPARE(m_queue->items().size(), 1);
    m_queue->remove(&item, _rc());
}

void TestRenderQueue::removeTearsDownOnce()
{
    RecordingItem item(QStringLiteral("TestItem"), m_log);
    m_queue->add(&item, _rc());
    m_log.takeCalls();
    m_queue->remove(&item, _rc());
    // Removing an item that is no longer queued does nothing and logs nothing.
    m_queue->remove(&item, _rc());
    QCOMPARE(m_log.takeCalls(), QStringList{QStringLiteral("tearDown TestItem")});
    QVERIFY(m_queue->items().isEmpty());
    QVERIFY(m_logger.entries().isEmpty());
}

// Found by pointer under the name it was added with, so it is never deleted
// while still in the queue.
void TestRenderQueue::removeRenamedItem()
{
    RecordingItem item(QStringLiteral("TestOld"), m_log);
    m_queue->add(&item, _rc());
    item.setName(QStringLiteral("TestNew"));
    m_log.takeCalls();
    m_queue->remove(&item, _rc());
    // The log shows the new name although the queue held the item under the old one.
    QCOMPARE(m_log.takeCalls(), QStringList{QStringLiteral("tearDown TestNew")});
    QVERIFY(m_queue->items().isEmpty());
}

void TestRenderQueue::removeKeepsNamesakeOfRenamedItem()
{
    RecordingItem renamed(QStringLiteral("TestFirst"), m_log);
    RecordingItem other(QStringLiteral("TestSecond"), m_log);
    m_queue->add(&renamed, _rc());
    m_queue->add(&other, _rc());
    // The registry gives the renamed item a name of its own; the queue still
    // holds it as TestFirst, and TestSecond stays the other item's key.
    renamed.setName(QStringLiteral("TestSecond"));
    QCOMPARE(renamed.name(), QStringLiteral("TestSecond00001"));
    m_log.takeCalls();
    // Looking the item up by its present name would find nothing, and by the name it asked for
    // would take out the other item.
    m_queue->remove(&renamed, _rc());
    QCOMPARE(m_queue->items().keys(), QStringList{QStringLiteral("TestSecond")});
    QCOMPARE(m_queue->items().value(QStringLiteral("TestSecond")), &other);
    m_queue->remove(&other, _rc());
}

void TestRenderQueue::itemsIsACopy()
{
    RecordingItem item(QStringLiteral("TestItem"), m_log);
    m_queue->add(&item, _rc());
    QMap<QString, ZrRenderQueueItem*> copy = m_queue->items();
    // Clearing the returned map must leave the queue's own untouched.
    copy.clear();
    QCOMPARE(m_queue->items().size(), 1);
    m_queue->remove(&item, _rc());
}

void TestRenderQueue::destroyedQueueLeavesItems()
{
    RecordingItem item(QStringLiteral("TestItem"), m_log);
    m_queue->add(&item, _rc());
    m_log.takeCalls();
    // Destroying the queue calls no hook, not even tearDown, and does not delete the items it
    // held.
    m_queue.reset();
    QVERIFY(m_log.takeCalls().isEmpty());
    QCOMPARE(item.name(), QStringLiteral("TestItem"));
}

void TestRenderQueue::deletedItemLeavesTheQueue()
{
    auto doomed = std::make_unique<RecordingItem>(QStringLiteral("TestDoomed"), m_log);
    RecordingItem kept(QStringLiteral("TestKept"), m_log);
    m_queue->add(doomed.get(), _rc());
    m_queue->add(&kept, _rc());
    // Deleted without being removed first. The queue has to drop the entry by itself, or the walks
    // below would call into freed memory.
    doomed.reset();
    m_log.takeCalls();
    m_queue->renderItems(_rc());
    m_queue->renderItems(_rc());
    QCOMPARE(m_log.takeCalls(),
             (QStringList{QStringLiteral("render TestKept"), QStringLiteral("render TestKept")}));
    QCOMPARE(m_queue->items().keys(), QStringList{QStringLiteral("TestKept")});

    // Added again under a new name and removed once, it is still watched.
    auto renamed = std::make_unique<RecordingItem>(QStringLiteral("TestOldName"), m_log);
    m_queue->add(renamed.get(), _rc());
    renamed->setName(QStringLiteral("TestNewName"));
    m_queue->add(renamed.get(), _rc());
    // If this one removal ended the watching while an entry was left, the walk after the deletion
    // would reach a deleted item.
    m_queue->remove(renamed.get(), _rc());
    renamed.reset();
    m_log.takeCalls();
    m_queue->renderItems(_rc());
    QCOMPARE(m_log.takeCalls(), QStringList{QStringLiteral("render TestKept")});
    m_queue->remove(&kept, _rc());
}

void TestRenderQueue::failingItemRetriedAtABoundedRate_data()
{
    QTest::addColumn<QStringList>("failures");
    QTest::newRow("one failure") << QStringList{QStringLiteral("Texture is missing!")};
    // Alternating messages, so that each one differs from the error just before it.
    QTest::newRow("two failures in turn")
            << QStringList{QStringLiteral("Step failed!"), QStringLiteral("Item failed!")};
}

void TestRenderQueue::failingItemRetriedAtABoundedRate()
{
    QFETCH(QStringList, failures);
    RecordingLogger itemLog;
    FailingItem item(QStringLiteral("TestFailing"), failures);
    item.setLogger(&itemLog);
    QElapsedTimer timer;
    timer.start();
    m_queue->add(&item, _rc());
    // These walks are over quickly. With a try in every walk the count would reach 201, while
    // after 1500 ms the bound below is 3.
    for (int frame = 0; frame < 200; ++frame)
        m_queue->renderItems(_rc());
    // One attempt on adding, then at most one a second.
    QVERIFY2(item.attempts <= 2 + timer.elapsed() / 1000, qPrintable(QString::number(item.attempts)));
    // The comma expression walks the queue at each poll and then tests the count. It waits for one
    // attempt more than there are messages, so that at least one message has been repeated.
    QTRY_VERIFY_WITH_TIMEOUT((m_queue->renderItems(_rc()), item.attempts > failures.size()), 20000);
    // Each message is logged once, however often it comes back.
    QCOMPARE(itemLog.messages(QtCriticalMsg), failures);
    // The last error does follow every attempt, including those whose message is not logged again.
    QCOMPARE(item.lastErrorStr(), failures.at((item.attempts - 1) % failures.size()));
    m_queue->remove(&item, _rc());
}

void TestRenderQueue::loggerListsTheQueue_data()
{
    QTest::addColumn<bool>("failingItem");

    QTest::newRow("an item added twice") << false;
    QTest::newRow("an item failing to initialise") << true;
}

// In a child: a logger that waits for a lock its own thread holds never
// returns, and the alarm ends the child. The items touch no OpenGL.
void TestRenderQueue::loggerListsTheQueue()
{
    QFETCH(bool, failingItem);

    const ChildRun run = runInChild([&] {
        ::alarm(30);
        // Lists the queue's items beside each line, as an editor's log view does.
        CallbackLogger logger(
            [this] { return m_queue->items().keys().join(QLatin1Char(',')).toUtf8() + '\n'; });
        // Both the queue and the failing item log here, so either kind of message makes the logger
        // list the queue.
        m_queue->setLogger(&logger);
        RecordingItem item(QStringLiteral("A"), m_log);
        FailingItem failing(QStringLiteral("B"), {QStringLiteral("No buffer.")});
        failing.setLogger(&logger);
        // A first add that fails ends the job with a text that matches neither expected output.
        if (!m_queue->add(&item, _rc()))
            return QByteArray("not added");
        if (failingItem)
            m_queue->add(&failing, _rc());
        else
            m_queue->add(&item, _rc());
        return logger.answers;
    });
    QCOMPARE(run.signal, 0);
    // The failing item is already listed when its error is logged, so it enters the queue before
    // its initialize hook runs.
    QCOMPARE(run.output, failingItem ? QByteArray("A,B\n") : QByteArray("A\n"));
}

// An expected text has the hook calls in order, then after the bar the keys left in the queue.
void TestRenderQueue::hookReentersTheQueue_data()
{
    QTest::addColumn<QString>("walk");
    QTest::addColumn<QString>("hook");
    QTest::addColumn<Reentry>("reentry");
    QTest::addColumn<QString>("expected");

    const Reentry removeSelf = [](Scene& s) { s.queue->remove(s.a, s.rc); };
    // The item is gone after the add that was still initialising it; B was queued beforehand.
    QTest::newRow("removes itself on being added")
            << "add" << "initialize" << removeSelf
            << "initialize A,tearDown A | B";
    QTest::newRow("removes itself in initialize")
            << "initializeItems" << "initialize" << removeSelf
            << "initialize A,tearDown A,initialize B | B";
    QTest::newRow("removes itself in render")
            << "renderItems" << "render" << removeSelf << "render A,tearDown A,render B | B";
    QTest::newRow("removes itself in painterRender")
            << "painterRenderItems" << "painterRender" << removeSelf
            << "painterRender A,tearDown A,painterRender B | B";
    // The walk calls tearDown, whose action removes the item, and the removal calls tearDown once
    // more.
    QTest::newRow("removes itself in tearDown")
            << "tearDownItems" << "tearDown" << removeSelf
            << "tearDown A,tearDown A,tearDown B | B";
    // The walk has yet to reach B when it is removed, and must skip it.
    QTest::newRow("removes the other item")
            << "renderItems" << "render"
            << Reentry([](Scene& s) { s.queue->remove(s.b, s.rc); })
            << "render A,tearDown B | A";
    // AB sorts between A and B but is not rendered in this walk: it is only initialised, by being
    // added.
    QTest::newRow("adds an item, walked from the next walk on")
            << "renderItems" << "render"
            << Reentry([](Scene& s) {
                   s.queue->add(new RecordingItem(QStringLiteral("AB"), s.log, true, s.parent),
                                s.rc);
               })
            << "render A,initialize AB,render B | A,AB,B";
    // Deletion calls no tearDown, and the walk goes on to B after the item has vanished under it.
    QTest::newRow("deletes itself in render")
            << "renderItems" << "render" << Reentry([](Scene& s) { delete s.a; })
            << "render A,render B | B";
    QTest::newRow("deletes itself in initialize")
            << "initializeItems" << "initialize" << Reentry([](Scene& s) { delete s.a; })
            << "initialize A,initialize B | B";
    // This also deletes A, whose render is still running, and leaves the queue empty.
    QTest::newRow("deletes its parent, and so the other item")
            << "renderItems" << "render" << Reentry([](Scene& s) { delete s.parent; })
            << "render A | ";
    // The walk has to stop without touching the queue again, so B is not rendered.
    QTest::newRow("deletes the queue")
            << "renderItems" << "render" << Reentry([](Scene& s) { s.queue.reset(); })
            << "render A | no queue";
    QTest::newRow("logs to a handler that lists the queue")
            << "renderItems" << "render"
            << Reentry([](Scene&) { qWarning("Rendered."); })
            << "render A,log A+B,render B | A,B";
}

// In a child: a hook that waits for a lock its own thread holds never
// returns, and the alarm ends the child. The items touch no OpenGL.
void TestRenderQueue::hookReentersTheQueue()
{
    QFETCH(QString, walk);
    QFETCH(QString, hook);
    QFETCH(Reentry, reentry);
    QFETCH(QString, expected);

    const ChildRun run = runInChild([&] {
        ::alarm(30);
        Scene scene{m_queue, _rc(), m_log, new QObject, nullptr, nullptr};
        scene.a = new ReentrantItem(QStringLiteral("A"), m_log, true, scene.parent);
        scene.b = new RecordingItem(QStringLiteral("B"), m_log, true, scene.parent);
        // B is added first, so that the row that adds A as its walk finds another item in the
        // queue.
        m_queue->add(scene.b, _rc());
        if (walk != QLatin1String("add"))
            m_queue->add(scene.a, _rc());
        // Drops the initialize calls of the set-up, which the expected texts leave out.
        m_log.takeCalls();
        loggingScene = &scene;
        const QtMessageHandler testsHandler = qInstallMessageHandler(listQueue);
        // Armed last, after the set-up's own hook calls. Both captured references outlive the
        // walk.
        scene.a->arm(hook, [&scene, &reentry] { reentry(scene); });
        walkTheQueue(scene, walk);
        // Put back before the scene goes, as the handler uses it through loggingScene.
        qInstallMessageHandler(testsHandler);
        // Taken before the parent is deleted, because that would empty the queue of A and B.
        const QStringList left = m_queue ? m_queue->items().keys() : QStringList{"no queue"};
        delete scene.parent;
        return (m_log.takeCalls().join(QLatin1Char(',')) + " | " + left.join(QLatin1Char(',')))
                .toUtf8();
    });
    QCOMPARE(run.signal, 0);
    QCOMPARE(QString::fromUtf8(run.output), expected);
}

void TestRenderQueue::otherThreadWaitsForTheRender_data()
{
    QTest::addColumn<bool>("removedInRender");
    QTest::addColumn<QByteArray>("expected");

    // One initialize from adding the item and one tearDown from the other thread.
    QTest::newRow("removed by another thread") << false << QByteArray("2 hooks");
    // One initialize, one tearDown in the render and one initialize from the other thread.
    QTest::newRow("removed in render, added again by another thread")
            << true << QByteArray("3 hooks");
}

// In a child, which the alarm ends if the other thread's call never returns.
// The render makes that call on a thread of its own and returns once that
// thread sleeps, or has run the item's hook, which it must not do before
// then.
void TestRenderQueue::otherThreadWaitsForTheRender()
{
    QFETCH(bool, removedInRender);
    QFETCH(QByteArray, expected);

    const auto job = [this, removedInRender] {
        ::alarm(30);
        WatchedRender item;
        m_queue->add(&item, _rc());
        std::atomic<pid_t> other{0};
        std::thread otherThread;
        item.duringRender = [&] {
            // Runs on the rendering thread, so it must get through even though the render is under
            // way.
            if (removedInRender)
                m_queue->remove(&item, _rc());
            // Counted after the removal above, so that its tearDown is not taken for a hook of the
            // other thread.
            const int hooksBefore = item.otherHooks;
            otherThread = std::thread([&] {
                // Publishes the thread's number; until then it is 0 and the loop below has no
                // thread to look up.
                other = ::gettid();
                if (removedInRender)
                    m_queue->add(&item, _rc());
                else
                    m_queue->remove(&item, _rc());
            });
            // Either end will do: asleep means that the call is waiting, a higher count that the
            // hook has run. Without the second, a call that did not wait could finish unseen and
            // the loop would go on until the alarm.
            while (other == 0 || (threadState(other) != 'S' && item.otherHooks == hooksBefore))
                QThread::yieldCurrentThread();
        };
        m_queue->renderItems(_rc());
        // Joined only after the walk has returned. Within the render it would wait for a thread
        // that is itself waiting for the render to end.
        otherThread.join();
        ::alarm(0);
        return QByteArray::number(item.otherHooks.load()) + " hooks"
                + (item.overlapped ? ", one during the render" : "");
    };
#if defined(ZR_THREAD_SANITIZER)
    // Its runtime cannot follow a child that starts threads: the job runs
    // here, where the alarm ends the whole test.
    const ChildRun run{job(), 0};
#else
    const ChildRun run = runInChild(job);
#endif
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, expected);
}

// Each worker adds and removes an item of its own while this thread walks
// them all.
void TestRenderQueue::hooksOfAnItemNeverOverlap()
{
    constexpr int kWorkers = 4;
    constexpr int kRounds = 300;
    std::vector<std::unique_ptr<OverlapCountingItem>> items;
    std::vector<std::unique_ptr<QThread>> workers;
    std::atomic<int> finished{0};
    for (int w = 0; w < kWorkers; ++w) {
        items.push_back(std::make_unique<OverlapCountingItem>(QStringLiteral("TestW%1").arg(w)));
        // The pointer is captured by value, as a reference into the vector would be lost when it
        // grows. The item itself stays where it is on the heap.
        workers.emplace_back(QThread::create([this, item = items.back().get(), &finished] {
            for (int round = 0; round < kRounds; ++round) {
                m_queue->add(item, _rc());
                m_queue->remove(item, _rc());
            }
            // Raised after the last round, so that at kWorkers no worker has anything left to add
            // or remove.
            ++finished;
        }));
    }
    for (auto& worker : workers)
        worker->start();
    // Keeps all three walks going against the workers' 4 x 300 = 1200 pairs of add and remove.
    while (finished < kWorkers) {
        m_queue->renderItems(_rc());
        m_queue->initializeItems(_rc());
        m_queue->tearDownItems(_rc());
    }
    // The threads have to be finished before the items they use are checked and destroyed.
    for (auto& worker : workers)
        QVERIFY(worker->wait());
    for (const auto& item : items)
        QCOMPARE(item->overlaps.load(), 0);
    // Each add was matched by a remove on the same thread, so nothing may be left.
    QVERIFY(m_queue->items().isEmpty());
}

#include "tst_renderqueue.moc"

} // namespace

QTEST_MAIN(TestRenderQueue)
