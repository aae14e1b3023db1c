#include "filebytes.h"
#include "testutil_video.h"
#include "zrvideograbber.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <functional>

namespace {

using namespace Zr;

const qint64 loadTimeout = 5000;
// What a wait that cannot end is given before it times out.
const qint64 waitBound = 2000;

enum class Call { Grab, Load, SetMedia, Wait, DeleteLater };

class TestVideoGrabberReentry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void callMadeInsideACallIsRefused_data();
    void callMadeInsideACallIsRefused();
    void deleteLaterInsideACallWaitsForIt_data();
    void deleteLaterInsideACallWaitsForIt();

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

void TestVideoGrabberReentry::deleteLaterInsideACallWaitsForIt_data()
{
    QTest::addColumn<Call>("outer");
    QTest::newRow("grab") << Call::Grab;
    QTest::newRow("load") << Call::Load;
    QTest::newRow("wait") << Call::Wait;
}

// A slot run by a call of the grabber asks for its deletion: the grabber
// lives until the call has ended as it would have, and goes after it.
void TestVideoGrabberReentry::deleteLaterInsideACallWaitsForIt()
{
    QFETCH(Call, outer);
    auto* grabber = new ZrVideoGrabber;
    const QPointer<ZrVideoGrabber> alive(grabber);
    LeasedClip leased(m_clip.path, m_leasedPath);
    if (outer == Call::Load && !leased.error().isEmpty()) {
        delete grabber;
        QSKIP(qPrintable(QStringLiteral("No lease on this file system: %1").arg(leased.error())));
    }
    if (outer != Call::Load)
        QVERIFY2(grabber->loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber->lastErrorStr()));
    bool slotRan = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            grabber->deleteLater();
            leased.letGo();
            slotRan = true;
        },
        Qt::QueuedConnection);
    QSignalSpy frames(grabber, &ZrVideoGrabber::frameBuffered);
    const bool ended = callOuter(*grabber, outer);
    QVERIFY(slotRan);
    QVERIFY(alive);
    QVERIFY2(ended, qPrintable(grabber->lastErrorStr()));
    QCOMPARE(frames.size(), outer == Call::Grab ? 10 : 0);
    QTRY_VERIFY(alive.isNull());
}

#include "tst_videograbberreentry.moc"

} // namespace

QTEST_MAIN(TestVideoGrabberReentry)
