#include "filebytes.h"
#include "sanitizers.h"
#include "testutil_video.h"
#include "zrvideograbber.h"

#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <functional>
#include <utility>

namespace {

using namespace Zr;

const qint64 loadTimeout = 5000;
// What a wait that cannot end is given before it times out.
const qint64 waitBound = 2000;
// A deadlock is a wait that never ends: bounded, it fails the test instead.
const int deadlockBound = 20000;

enum class Call { Grab, Load, SetMedia, Wait, DeleteLater };
// What a slot run inside a call deletes, at once or later.
enum class Deletion { GrabberLater, Grabber, ParentLater, Parent };
// What runs that slot: the call's events, or a signal of the grab; a frame
// slot on the reader's thread and a progress slot, one deleting while the
// other waits for it.
enum class Slot {
    Queued,
    Progress,
    FrameQueued,
    FrameDirect,
    FrameDirectAwaited,
    ProgressAwaited
};

class TestVideoGrabberReentry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void callMadeInsideACallIsRefused_data();
    void callMadeInsideACallIsRefused();
    void deletionInsideACall_data();
    void deletionInsideACall();
    void readerSlotWaitsForTheGrabbingThread_data();
    void readerSlotWaitsForTheGrabbingThread();

private:
    // Starts the outer call on a grabber ready for it; false when it failed.
    bool callOuter(ZrVideoGrabber& grabber, Call outer);
    bool callInner(ZrVideoGrabber& grabber, Call outer, Call inner);

    TestClip m_clip;
    QString m_leasedPath;
};

void TestVideoGrabberReentry::initTestCase()
{
    m_clip = makeTestClip();
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    m_leasedPath = QStringLiteral("leased.avi");
}

bool TestVideoGrabberReentry::callOuter(ZrVideoGrabber& grabber, Call outer)
{
    switch (outer) {
    case Call::Grab:
        return grabber.grab();
    case Call::Load:
        return grabber.loadFromFile(m_leasedPath, loadTimeout);
    case Call::Wait:
        // Nothing starts playing: the wait ends at its bound.
        return !grabber.waitingForState(QMediaPlayer::PlayingState, 100);
    default:
        return false;
    }
}

bool TestVideoGrabberReentry::callInner(ZrVideoGrabber& grabber, Call outer, Call inner)
{
    switch (inner) {
    case Call::Grab:
        return grabber.grab();
    case Call::Load:
        return grabber.loadFromFile(m_clip.path, loadTimeout);
    case Call::SetMedia:
        return grabber.setMedia(QUrl::fromLocalFile(m_clip.path), nullptr, loadTimeout);
    case Call::Wait:
        // For the end of the outer call, which cannot come while this waits.
        return outer == Call::Grab
            ? grabber.waitingForState(QMediaPlayer::StoppedState, waitBound)
            : grabber.waitingForMediaStatus(QMediaPlayer::LoadedMedia, waitBound);
    default:
        return false;
    }
}

void TestVideoGrabberReentry::callMadeInsideACallIsRefused_data()
{
    QTest::addColumn<Call>("outer");
    QTest::addColumn<Call>("inner");
    QTest::addColumn<bool>("fromReader");
    QTest::addColumn<QString>("refusal");
    const QList<std::pair<Call, const char*>> inners{{Call::Grab, "grab"},
                                                     {Call::Load, "load"},
                                                     {Call::SetMedia, "setMedia"},
                                                     {Call::Wait, "wait"}};
    const QString grabRunning = QStringLiteral("Video grabber is busy: a grab is running!");
    for (const auto& [inner, name] : inners) {
        QTest::addRow("%s in a grab", name) << Call::Grab << inner << false << grabRunning;
        QTest::addRow("%s in a load", name)
            << Call::Load << inner << false
            << QStringLiteral("Video grabber is busy: a load is running!");
    }
    // A slot connected directly to frameBuffered.
    QTest::newRow("grab from the reader") << Call::Grab << Call::Grab << true << grabRunning;
    QTest::newRow("load from the reader") << Call::Grab << Call::Load << true << grabRunning;
}

// A slot run by a grab or a load, or by the frame reader, calls the grabber
// again: the call is refused, and the outer one ends as it would have.
void TestVideoGrabberReentry::callMadeInsideACallIsRefused()
{
    QFETCH(Call, outer);
    QFETCH(Call, inner);
    QFETCH(bool, fromReader);
    QFETCH(QString, refusal);
    ZrVideoGrabber grabber;
    LeasedClip leased(m_clip.path, m_leasedPath);
    if (outer == Call::Load && !leased.error().isEmpty())
        QSKIP(qPrintable(QStringLiteral("No lease on this file system: %1").arg(leased.error())));
    if (outer == Call::Grab)
        QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));

    std::atomic<bool> innerRan{false};
    bool innerResult = true;
    QString innerError;
    const std::function<void()> slot = [&] {
        if (innerRan.exchange(true))
            return;
        innerResult = callInner(grabber, outer, inner);
        innerError = grabber.lastErrorStr();
        leased.letGo();
    };
    if (fromReader)
        connect(&grabber, &ZrVideoGrabber::frameBuffered, &grabber, slot, Qt::DirectConnection);
    else
        QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection);
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QVERIFY2(callOuter(grabber, outer), qPrintable(grabber.lastErrorStr()));
    QVERIFY(innerRan);
    QVERIFY(!innerResult);
    QCOMPARE(innerError, refusal);
    if (outer == Call::Load)
        QVERIFY2(grabber.grab(), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(frames.size(), 10);
}

void TestVideoGrabberReentry::deletionInsideACall_data()
{
    QTest::addColumn<Call>("outer");
    QTest::addColumn<Slot>("slot");
    QTest::addColumn<Deletion>("deletion");
    QTest::addColumn<bool>("inside");
    const QList<std::pair<Deletion, const char*>> deletions{
        {Deletion::GrabberLater, "deletes it later"},
        {Deletion::Grabber, "deletes it"},
        {Deletion::ParentLater, "deletes its parent later"},
        {Deletion::Parent, "deletes its parent"}};
    const QList<std::pair<Call, const char*>> calls{
        {Call::Grab, "grab"}, {Call::Load, "load"}, {Call::Wait, "wait"}};
    for (const auto& [deletion, deletionName] : deletions) {
        const bool now = deletion == Deletion::Grabber || deletion == Deletion::Parent;
        // Qt carries out a parent's deleteLater() inside the call when an
        // event of the call's asked for it; asked for outside any event, once
        // the call has returned to the loop it came from.
        const bool fromEvent = deletion == Deletion::ParentLater;
        for (const auto& [outer, outerName] : calls)
            QTest::addRow("%s, a slot %s", outerName, deletionName)
                << outer << Slot::Queued << deletion << (now || fromEvent);
        QTest::addRow("grab, a progress slot %s", deletionName)
            << Call::Grab << Slot::Progress << deletion << now;
        QTest::addRow("grab, a queued frame slot %s", deletionName)
            << Call::Grab << Slot::FrameQueued << deletion << (now || fromEvent);
        QTest::addRow("grab, a frame slot on the reader's thread %s", deletionName)
            << Call::Grab << Slot::FrameDirect << deletion << now;
        QTest::addRow("grab, a frame slot on the reader's thread %s while a progress slot "
                      "waits for it", deletionName)
            << Call::Grab << Slot::FrameDirectAwaited << deletion << now;
        QTest::addRow("grab, a progress slot %s while a frame slot on the reader's thread "
                      "waits for it", deletionName)
            << Call::Grab << Slot::ProgressAwaited << deletion << now;
    }
}

// A slot run by a call of the grabber deletes it or its parent. Asked for
// later of the grabber itself, the grabber lives until the call has ended
// as it would have, and goes after it; a deletion that takes effect inside
// the call fails it, saying why, and the call touches nothing of the
// grabber any more.
void TestVideoGrabberReentry::deletionInsideACall()
{
    QFETCH(Call, outer);
    QFETCH(Slot, slot);
    QFETCH(Deletion, deletion);
    QFETCH(bool, inside);
#if defined(ZR_THREAD_SANITIZER)
    // During a grab the reader emits the grabber's signals on its own thread.
    const bool fromReader = slot == Slot::FrameDirect || slot == Slot::FrameDirectAwaited;
    if (outer == Call::Grab && deletion == Deletion::GrabberLater)
        QSKIP("deleteLater() sets a flag of the grabber sharing its word with the one that the "
              "reader's emission reads unlocked, both inside Qt");
    if (outer == Call::Grab && inside && fromReader)
        QSKIP("A slot on the reader's thread deletes an object of another thread, which Qt forbids");
    if (outer == Call::Grab && inside && slot != Slot::ProgressAwaited)
        QSKIP("Deleted on its own thread, the grabber frees what the reader's emission may still "
              "read inside Qt after its slots: the grabber does not order that yet");
#endif
    auto* parent = new QObject;
    const QPointer<QObject> parentAlive(parent);
    auto* grabber = new ZrVideoGrabber(QString(), parent);
    const QPointer<ZrVideoGrabber> alive(grabber);
    LeasedClip leased(m_clip.path, m_leasedPath);
    if (outer == Call::Load && !leased.error().isEmpty()) {
        delete parent;
        QSKIP(qPrintable(QStringLiteral("No lease on this file system: %1").arg(leased.error())));
    }
    if (outer != Call::Load)
        QVERIFY2(grabber->loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber->lastErrorStr()));
    std::atomic<bool> slotRan{false};
    QSemaphore framesRead;
    QSemaphore progressWaiting;
    bool progressWaited = false;
    bool readerWaited = false;
    bool awaitedSlotRan = false;
    // Goes first, with the slots' calls still queued.
    QObject receiver;
    const std::function<void()> deleting = [&] {
        if (slotRan.exchange(true))
            return;
        switch (deletion) {
        case Deletion::GrabberLater:
            grabber->deleteLater();
            break;
        case Deletion::Grabber:
            delete grabber;
            break;
        case Deletion::ParentLater:
            parent->deleteLater();
            // The file opens in a later event of the call: the deletion is
            // then carried out inside it, however fast the opening ends.
            QMetaObject::invokeMethod(&receiver, [&leased] { leased.letGo(); }, Qt::QueuedConnection);
            return;
        case Deletion::Parent:
            delete parent;
            break;
        }
        leased.letGo();
    };
    switch (slot) {
    case Slot::Queued:
        QMetaObject::invokeMethod(&receiver, deleting, Qt::QueuedConnection);
        break;
    case Slot::Progress:
        connect(grabber, &ZrVideoGrabber::percentChanged, &receiver, deleting, Qt::DirectConnection);
        break;
    case Slot::FrameQueued:
        connect(grabber, &ZrVideoGrabber::frameBuffered, &receiver, deleting, Qt::QueuedConnection);
        // The first frame's slot is queued before the grab runs its events.
        connect(grabber, &ZrVideoGrabber::frameBuffered, &receiver, [&] { framesRead.release(); },
                Qt::DirectConnection);
        connect(grabber, &ZrVideoGrabber::percentChanged, &receiver, [&] {
            framesRead.acquire();
            framesRead.release();
        }, Qt::DirectConnection);
        break;
    case Slot::FrameDirect:
        connect(grabber, &ZrVideoGrabber::frameBuffered, &receiver, deleting, Qt::DirectConnection);
        break;
    case Slot::FrameDirectAwaited:
        // The reader's slot deletes while the progress slot waits for it.
        connect(grabber, &ZrVideoGrabber::frameBuffered, &receiver, [&] {
            if (!std::exchange(readerWaited, true))
                progressWaiting.tryAcquire(1, deadlockBound);
            deleting();
            framesRead.release();
        }, Qt::DirectConnection);
        connect(grabber, &ZrVideoGrabber::percentChanged, &receiver, [&] {
            if (std::exchange(progressWaited, true))
                return;
            progressWaiting.release();
            awaitedSlotRan = framesRead.tryAcquire(1, deadlockBound);
        }, Qt::DirectConnection);
        break;
    case Slot::ProgressAwaited:
        // The progress slot deletes while the reader's slot waits for it.
        connect(grabber, &ZrVideoGrabber::percentChanged, &receiver, [&] {
            if (std::exchange(progressWaited, true))
                return;
            framesRead.tryAcquire(1, deadlockBound);
            deleting();
            progressWaiting.release();
        }, Qt::DirectConnection);
        connect(grabber, &ZrVideoGrabber::frameBuffered, &receiver, [&] {
            if (std::exchange(readerWaited, true))
                return;
            framesRead.release();
            awaitedSlotRan = progressWaiting.tryAcquire(1, deadlockBound);
        }, Qt::DirectConnection);
        break;
    }
    const bool survives = !inside;
    const QString callName = outer == Call::Grab ? QStringLiteral("a grab")
        : outer == Call::Load                    ? QStringLiteral("a load")
                                                 : QStringLiteral("a wait");
    if (!survives)
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("Video grabber was destroyed during %1!").arg(callName)));
    QSignalSpy frames(grabber, &ZrVideoGrabber::frameBuffered);
    const bool ended = callOuter(*grabber, outer);
    QVERIFY(slotRan);
    if (survives) {
        QVERIFY(alive);
        QVERIFY2(ended, qPrintable(grabber->lastErrorStr()));
        QCOMPARE(frames.size(), outer == Call::Grab ? 10 : 0);
        QTRY_VERIFY(alive.isNull());
    } else {
        QVERIFY(alive.isNull());
        // A wait that failed ended as one that timed out would.
        if (outer != Call::Wait)
            QVERIFY(!ended);
    }
    delete parentAlive.data();
    if (slot == Slot::FrameDirectAwaited || slot == Slot::ProgressAwaited)
        QVERIFY2(awaitedSlotRan, "the deleting slot waited for the slot waiting for it");
}

void TestVideoGrabberReentry::readerSlotWaitsForTheGrabbingThread_data()
{
    QTest::addColumn<bool>("deletes");
    QTest::newRow("the last frame's slot, as the grab ends") << false;
    QTest::newRow("the first frame's slot, once it deleted the grabber") << true;
}

// A slot of the reader's thread waits for a call run by the grabbing
// thread's events, as a blocking queued connection does: the grab runs
// them until its reader has ended, also once that slot deleted the grabber.
void TestVideoGrabberReentry::readerSlotWaitsForTheGrabbingThread()
{
    QFETCH(bool, deletes);
#if defined(ZR_THREAD_SANITIZER)
    if (deletes)
        QSKIP("A slot on the reader's thread deletes an object of another thread, which Qt forbids");
#endif
    auto* grabber = new ZrVideoGrabber;
    const QPointer<ZrVideoGrabber> alive(grabber);
    QVERIFY2(grabber->loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber->lastErrorStr()));
    const int waitingFrame = deletes ? 0 : 9;
    QSemaphore grabEnding;
    QSemaphore answered;
    QObject receiver;
    // After the last progress the grab runs no events of its own.
    connect(grabber, &ZrVideoGrabber::percentChanged, &receiver,
            [&](qint64, qint64, qint64, int percent) {
                if (percent == 100)
                    grabEnding.release();
            }, Qt::DirectConnection);
    bool slotAnswered = false;
    connect(grabber, &ZrVideoGrabber::frameBuffered, &receiver, [&](int frameId) {
        if (frameId != waitingFrame)
            return;
        if (deletes)
            delete grabber;
        else
            grabEnding.tryAcquire(1, deadlockBound);
        QMetaObject::invokeMethod(&receiver, [&] { answered.release(); }, Qt::QueuedConnection);
        slotAnswered = answered.tryAcquire(1, deadlockBound);
    }, Qt::DirectConnection);
    if (deletes)
        QTest::ignoreMessage(QtWarningMsg, "Video grabber was destroyed during a grab!");
    const bool grabbed = grabber->grab();
    QCOMPARE(grabbed, !deletes);
    QCOMPARE(alive.isNull(), deletes);
    delete alive.data();
    QVERIFY2(slotAnswered, "the grab waited for its reader without running its events");
}

#include "tst_videograbberreentry.moc"

} // namespace

QTEST_MAIN(TestVideoGrabberReentry)
