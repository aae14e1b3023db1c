/*
 * Treats the sprite pool as a named, ordered list of characters it owns, and checks adding,
 * replacing, removing, looking up and cloning. addCharacter() returns the new character, or null
 * with lastErrorStr() set, and its second argument decides whether an existing name is replaced.
 * The later tests are about locking: worker threads use one pool at once, and a logger or a
 * destroyed() slot calls back into the pool in the middle of a change. Those callbacks run in a
 * child process with an alarm, so a deadlock ends the child and not the whole run.
 */
#include "callbacklogger.h"
#include "childrun.h"
#include "testutil.h"
#include "zrsprite.h"
#include "zrspritespool.h"

#include <QTest>

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using namespace Zr;

class TestSpritesPool : public QObject
{
    Q_OBJECT

private slots:
    void addKeepsOrderAndRefusesDuplicate();
    void replaceKeepsPosition();
    void lookupIsCaseSensitive();
    void lookupFollowsEveryChange();
    void invalidNameIsRefused_data();
    void invalidNameIsRefused();
    void removeMissingOnlyWarns();
    void charactersGetThePoolLogger();
    void cloneIsDeep();
    void cloneOfEmptyPoolEmpties();
    void cloneFromNullOrItself();
    void globalInstance();
    void concurrentUse();
    void loggerListsThePool_data();
    void loggerListsThePool();
    void slotOnDestroyedCharacterListsThePool_data();
    void slotOnDestroyedCharacterListsThePool();
};

void TestSpritesPool::addKeepsOrderAndRefusesDuplicate()
{
    ZrSpritesPool pool;
    QVERIFY(pool.addCharacter(QStringLiteral("A"), false));
    ZrSprite* b = pool.addCharacter(QStringLiteral("B"), false);
    QVERIFY(b);
    QVERIFY(pool.addCharacter(QStringLiteral("C"), false));

    QCOMPARE(pool.addCharacter(QStringLiteral("B"), false), nullptr);
    QCOMPARE(pool.lastErrorStr(), QStringLiteral("Sprite charater name: 'B' already exists!"));
    QCOMPARE(pool.characterNames(), (QList<QString>{"A", "B", "C"}));
    QCOMPARE(pool.character(QStringLiteral("B")), b);

    pool.removeCharacter(QStringLiteral("B"));
    QCOMPARE(pool.characterNames(), (QList<QString>{"A", "C"}));
    QVERIFY(!pool.isExist(QStringLiteral("B")));
    pool.clearCharacters();
    QVERIFY(pool.characterNames().isEmpty());
}

// Replacing puts a new object at the old position: B stays between A and C but has neither its
// colour nor its frames.
void TestSpritesPool::replaceKeepsPosition()
{
    ZrSpritesPool pool;
    pool.addCharacter(QStringLiteral("A"), false);
    ZrSprite* old = pool.addCharacter(QStringLiteral("B"), false);
    pool.addCharacter(QStringLiteral("C"), false);
    old->setTransparentColor(Qt::red);
    old->addMovementFrame(QStringLiteral("Walk"), filledFrame(2, 2, Qt::blue));

    // The old character is destroyed by this call, so the pointer in old must not be used from
    // here on.
    ZrSprite* fresh = pool.addCharacter(QStringLiteral("B"), true);
    QVERIFY(fresh);
    QCOMPARE(pool.characterNames(), (QList<QString>{"A", "B", "C"}));
    QCOMPARE(pool.character(QStringLiteral("B")), fresh);
    QVERIFY(fresh->movementNames().isEmpty());
    QCOMPARE(fresh->transparentColor().rgba(), qRgba(255, 255, 255, 0));
}

void TestSpritesPool::lookupIsCaseSensitive()
{
    ZrSpritesPool pool;
    pool.addCharacter(QStringLiteral("Guy"), false);
    QCOMPARE(pool.character(QStringLiteral("guy")), nullptr);
    QVERIFY(!pool.isExist(QStringLiteral("GUY")));
    QVERIFY(pool.isExist(QStringLiteral("Guy")));
    // A lookup that finds nothing is an answer, not a failure, so no error is recorded.
    QVERIFY(!pool.isThereError());
}

// Adds, replacements, removals, clones and clears against a plain list of names.
void TestSpritesPool::lookupFollowsEveryChange()
{
    ZrSpritesPool pool;
    QList<QString> expected;
    for (int i = 0; i < 500; ++i) {
        // 7 and 200 have no common factor, so the names run through C0 to C199 and each comes back
        // after 200 steps.
        const QString name = QStringLiteral("C%1").arg(i * 7 % 200);
        switch (i % 5) {
        case 0:
        case 1:
            // expected grows only for a new name. Adding one that is present either replaces it in
            // place or is refused, and the list of names is the same after both.
            if (pool.addCharacter(name, i % 2 == 0) && !expected.contains(name))
                expected.append(name);
            break;
        case 2:
            pool.removeCharacter(name);
            expected.removeOne(name);
            break;
        case 3: {
            ZrSpritesPool copy;
            QVERIFY(copy.cloneFrom(&pool));
            QVERIFY(pool.cloneFrom(&copy));
            break;
        }
        default:
            if (i % 100 == 99) {
                pool.clearCharacters();
                expected.clear();
            }
            break;
        }
        QCOMPARE(pool.characterNames(), expected);
    }
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("C%1").arg(i);
        QCOMPARE(pool.isExist(name), expected.contains(name));
        ZrSprite* sprite = pool.character(name);
        QCOMPARE(sprite != nullptr, expected.contains(name));
        if (sprite)
            QCOMPARE(sprite->characterName(), name);
    }
}

void TestSpritesPool::invalidNameIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    const QString semicolon = QStringLiteral("Invalid character name: '%1'! Character name must "
                                             "contains least one character except smicolon.");
    const QString unsafe = QStringLiteral("Invalid character name: '%1'! Character name must start "
                                          "with a letter or '_' and contain only letters, digits, "
                                          "'_', '-' or '.'.");
    QTest::newRow("empty") << "" << semicolon.arg("");
    // The ';' is checked first: the name also breaks the character rule, yet gets the semicolon
    // message. In descriptor text ';' separates the parts, as ',' separates the fields.
    QTest::newRow("semicolon") << "Guy;1" << semicolon.arg("Guy;1");
    QTest::newRow("blank") << "Bad Guy" << unsafe.arg("Bad Guy");
    // Blanks are not trimmed here, unlike in descriptor text.
    QTest::newRow("leading blank") << " Guy" << unsafe.arg(" Guy");
    QTest::newRow("leading digit") << "1Guy" << unsafe.arg("1Guy");
    QTest::newRow("slash") << "sub/Guy" << unsafe.arg("sub/Guy");
    QTest::newRow("backslash") << "sub\\Guy" << unsafe.arg("sub\\Guy");
    QTest::newRow("parent folder") << "../Guy" << unsafe.arg("../Guy");
    QTest::newRow("comma") << "Guy,2" << unsafe.arg("Guy,2");
}

void TestSpritesPool::invalidNameIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, error);

    ZrSpritesPool pool;
    ZrSprite* kept = pool.addCharacter(QStringLiteral("Kept"), false);
    // Passing true does not skip the name check, and the pool is left as it was.
    QCOMPARE(pool.addCharacter(name, true), nullptr);
    QCOMPARE(pool.lastErrorStr(), error);
    QCOMPARE(pool.characterNames(), QList<QString>{"Kept"});
    QCOMPARE(pool.character(QStringLiteral("Kept")), kept);
}

void TestSpritesPool::removeMissingOnlyWarns()
{
    RecordingLogger logger;
    ZrSpritesPool pool;
    pool.setLogger(&logger);
    pool.addCharacter(QStringLiteral("A"), false);
    // Refused on purpose, to leave an error text that the removal below must not change.
    pool.addCharacter(QStringLiteral("A"), false);
    const QString before = pool.lastErrorStr();

    pool.removeCharacter(QStringLiteral("B"));
    QCOMPARE(pool.lastErrorStr(), before);
    QCOMPARE(pool.characterNames(), QList<QString>{"A"});
    const auto entries = logger.entries();
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries.last().message, QStringLiteral("Sprite charater name: 'B' does not exist!"));
    QCOMPARE(entries.last().type, QtWarningMsg);
}

// A character gets the logger that the pool has at the time it is added, so code that wants the
// characters' messages sets the logger first.
void TestSpritesPool::charactersGetThePoolLogger()
{
    RecordingLogger logger;
    ZrSpritesPool pool;
    QCOMPARE(pool.addCharacter(QStringLiteral("A"), false)->logger(), nullptr);
    pool.setLogger(&logger);
    ZrSprite* sprite = pool.addCharacter(QStringLiteral("B"), false);
    QCOMPARE(sprite->logger(), &logger);

    sprite->selectMovement(QStringLiteral("Nope"));
    const auto entries = logger.entries();
    QCOMPARE(entries.last().message, QStringLiteral("Sprite movement: 'Nope' does not exist!"));
    QCOMPARE(entries.last().type, QtCriticalMsg);
}

void TestSpritesPool::cloneIsDeep()
{
    RecordingLogger logger;
    ZrSpritesPool source;
    source.setLogger(&logger);
    // The order is not alphabetical, so a clone that sorted its names would fail.
    for (const char* name : {"Guy", "Bat", "Ant"}) {
        ZrSprite* sprite = source.addCharacter(QString::fromLatin1(name), false);
        sprite->setTransparentColor(QColor(1, 2, 3, 0));
        sprite->addMovementFrame(QStringLiteral("Walk"), filledFrame(2, 2, Qt::green));
        sprite->addMovementFrame(QStringLiteral("Walk"), filledFrame(2, 2, Qt::blue));
    }
    source.character(QStringLiteral("Bat"))->selectMovement(QStringLiteral("Walk"));
    // Bat is stepped on before cloning, yet the clone keeps only the selected movement and starts
    // at frame 0.
    source.character(QStringLiteral("Bat"))->nextFrame();

    ZrSpritesPool clone;
    // Must be gone afterwards: cloning replaces what the target holds and does not merge.
    clone.addCharacter(QStringLiteral("Stale"), false);
    QVERIFY(clone.cloneFrom(&source));
    QCOMPARE(clone.characterNames(), (QList<QString>{"Guy", "Bat", "Ant"}));

    ZrSprite* copy = clone.character(QStringLiteral("Bat"));
    ZrSprite* original = source.character(QStringLiteral("Bat"));
    QVERIFY(copy != original);
    QCOMPARE(copy->logger(), nullptr);
    QCOMPARE(copy->transparentColor().rgba(), qRgba(1, 2, 3, 0));
    QCOMPARE(copy->selectedMovement(), QStringLiteral("Walk"));
    QCOMPARE(copy->currentFrameIdx(), 0);
    QCOMPARE(copy->movement(QStringLiteral("Walk")).size(), 2);

    // Changes on either side stay on that side.
    copy->frame(QStringLiteral("Walk"), 0).fill(Qt::red);
    copy->addMovementFrame(QStringLiteral("Jump"), filledFrame(2, 2, Qt::red));
    clone.removeCharacter(QStringLiteral("Guy"));
    // frame() hands out the stored image itself. QImage shares pixel data until one side writes,
    // so this fill() must not reach the clone.
    original->frame(QStringLiteral("Walk"), 1).fill(Qt::yellow);

    QCOMPARE(original->frame(QStringLiteral("Walk"), 0).pixel(0, 0), QColor(Qt::green).rgba());
    QCOMPARE(original->movementNames(), QList<QString>{"Walk"});
    QCOMPARE(copy->frame(QStringLiteral("Walk"), 1).pixel(0, 0), QColor(Qt::blue).rgba());
    QCOMPARE(source.characterNames(), (QList<QString>{"Guy", "Bat", "Ant"}));
}

void TestSpritesPool::cloneOfEmptyPoolEmpties()
{
    ZrSpritesPool empty;
    ZrSpritesPool pool;
    pool.addCharacter(QStringLiteral("A"), false);
    QVERIFY(pool.cloneFrom(&empty));
    QVERIFY(pool.characterNames().isEmpty());
}

void TestSpritesPool::cloneFromNullOrItself()
{
    ZrSpritesPool pool;
    ZrSprite* a = pool.addCharacter(QStringLiteral("A"), false);
    // Cloning from itself has to leave everything alone; clearing the target first would also
    // empty the source.
    QVERIFY(pool.cloneFrom(&pool));
    QCOMPARE(pool.character(QStringLiteral("A")), a);

    // A null source is refused before the target is cleared, so A stays.
    QVERIFY(!pool.cloneFrom(nullptr));
    QCOMPARE(pool.lastErrorStr(), QStringLiteral("Couldn't clone Sprite pool from a null pool!"));
    QCOMPARE(pool.characterNames(), QList<QString>{"A"});
}

void TestSpritesPool::globalInstance()
{
    ZrSpritesPool* pool = ZrSpritesPool::globalInstance();
    QVERIFY(pool);
    QCOMPARE(ZrSpritesPool::globalInstance(), pool);
    QCOMPARE(pool->name(), QStringLiteral("ZrSpritesPoolGlobal"));
    QCOMPARE(ZrSpritesPool::className(), QStringLiteral("ZrSpritesPool"));
    QCOMPARE(ZrSprite::className(), QStringLiteral("ZrSprite"));
}

// Each worker owns its own names and touches only those characters; the shared name is
// replaced and looked up by all of them, whose pointers are never followed.
void TestSpritesPool::concurrentUse()
{
    RecordingLogger logger;
    ZrSpritesPool pool;
    pool.setLogger(&logger);
    pool.addCharacter(QStringLiteral("Shared"), false);

    constexpr int kWorkers = 8;
    constexpr int kRounds = 300;
    // Workers only count failures. A failing QVERIFY would return from the lambda only, so the
    // check is made on the test's own thread.
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < kWorkers; ++w) {
        // pool and failures are captured by reference and must outlive the threads, hence the
        // wait() below; w is copied because it changes with the loop.
        threads.emplace_back(QThread::create([&pool, &failures, w] {
            for (int round = 0; round < kRounds; ++round) {
                // Five names per worker, so from the sixth round on a name comes back and is
                // replaced if it is still there.
                const QString own = QStringLiteral("W%1_%2").arg(QString::number(w),
                                                                 QString::number(round % 5));
                ZrSprite* sprite = pool.addCharacter(own, true);
                if (!sprite || pool.character(own) != sprite) {
                    ++failures;
                    continue;
                }
                sprite->addMovementFrame(QStringLiteral("Walk"), filledFrame(1, 1, Qt::red));
                if (pool.addCharacter(own, false) != nullptr)
                    ++failures;
                pool.addCharacter(QStringLiteral("Shared"), true);
                pool.character(QStringLiteral("Shared"));
                // Shared is replaced all the time but never removed, so no thread may catch the
                // list without it.
                if (!pool.isExist(own) || !pool.characterNames().contains(QStringLiteral("Shared")))
                    ++failures;
                if (round % 3 == 0) {
                    pool.removeCharacter(own);
                    if (pool.character(own) != nullptr)
                        ++failures;
                }
            }
        }));
    }
    for (auto& thread : threads)
        thread->start();
    // Two minutes, in milliseconds: threads that block each other make the test fail instead of
    // waiting forever.
    for (auto& thread : threads)
        QVERIFY(thread->wait(120000));

    QCOMPARE(failures.load(), 0);
    const QList<QString> names = pool.characterNames();
    QCOMPARE(names.count(QStringLiteral("Shared")), 1);
    // Two racing adds of one name must not leave it in the list twice.
    for (const QString& name : names)
        QCOMPARE(names.count(name), 1);
}

void TestSpritesPool::loggerListsThePool_data()
{
    QTest::addColumn<QString>("failure");

    QTest::newRow("a name added twice") << QStringLiteral("add");
    QTest::newRow("a name removed that is not there") << QStringLiteral("remove");
}

// In a child: a logger that waits for a lock its own thread holds never
// returns, and the alarm ends the child.
void TestSpritesPool::loggerListsThePool()
{
    QFETCH(QString, failure);

    // The bytes returned by the lambda come back as run.output, and run.signal is the signal that
    // ended the child, 0 if none did.
    const ChildRun run = runInChild([&failure] {
        ::alarm(30);
        ZrSpritesPool pool;
        // Lists the pool's characters beside each line, as an editor's log view does.
        CallbackLogger logger(
            [&pool] { return pool.characterNames().join(QLatin1Char(',')).toUtf8() + '\n'; });
        // From here on the pool's messages call characterNames() on the same thread. The pool must
        // therefore not log while it holds a lock that characterNames() waits for.
        pool.setLogger(&logger);
        if (!pool.addCharacter(QStringLiteral("A"), false))
            return QByteArray("not added");
        if (failure == QLatin1String("add"))
            pool.addCharacter(QStringLiteral("A"), false);
        else
            pool.removeCharacter(QStringLiteral("B"));
        return logger.answers;
    });
    QCOMPARE(run.signal, 0);
    // One line means one message: the successful add logged nothing, and the failing call found
    // the pool with A in it.
    QCOMPARE(run.output, QByteArray("A\n"));
}

void TestSpritesPool::slotOnDestroyedCharacterListsThePool_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("expected");

    // The slot sees the pool after the change: the new A is already in its place when the old one
    // is destroyed.
    QTest::newRow("replaced") << QStringLiteral("replace") << QByteArray("A,B\n");
    QTest::newRow("removed") << QStringLiteral("remove") << QByteArray("B\n");
    QTest::newRow("cleared") << QStringLiteral("clear") << QByteArray("\n");
    // destroyed() reaches the slot from inside the pool's destructor, so the characters have to go
    // while the pool can still list its names, and by then the list is empty.
    QTest::newRow("the pool destroyed") << QStringLiteral("destroy") << QByteArray("\n");
}

// In a child: a slot that waits for a lock its own thread holds never
// returns, and the alarm ends the child.
void TestSpritesPool::slotOnDestroyedCharacterListsThePool()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, expected);

    const ChildRun run = runInChild([&change] {
        ::alarm(30);
        auto* pool = new ZrSpritesPool;
        QByteArray answers;
        // Only the first A is connected, so the slot writes one line. The direct connection runs
        // it on the thread that destroys A, in the middle of the pool's call, which is where a
        // held lock would block.
        QObject::connect(
                pool->addCharacter(QStringLiteral("A"), false), &QObject::destroyed, pool,
                [&] { answers += pool->characterNames().join(QLatin1Char(',')).toUtf8() + '\n'; },
                Qt::DirectConnection);
        pool->addCharacter(QStringLiteral("B"), false);
        if (change == QLatin1String("destroy")) {
            delete pool;
            return answers;
        }
        if (change == QLatin1String("replace"))
            pool->addCharacter(QStringLiteral("A"), true);
        else if (change == QLatin1String("remove"))
            pool->removeCharacter(QStringLiteral("A"));
        else
            pool->clearCharacters();
        // Copied before the pool is deleted, so that a signal sent only by the deletion does not
        // count as an answer.
        const QByteArray seen = answers;
        delete pool;
        return seen;
    });
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, expected);
}

#include "tst_spritespool.moc"

} // namespace

QTEST_MAIN(TestSpritesPool)
