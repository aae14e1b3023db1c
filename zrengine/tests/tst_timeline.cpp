/*
 * Checks ZrTimeline, a clock that counts up or down from a fixed start and tells its time both
 * exactly and in steps of 5 ms. SteppedTimeline replaces the two functions that measure elapsed
 * time, so a test moves time by calling advance and gets the same numbers on each run. A change of
 * direction makes the current time the new start and begins measuring afresh, and most cases check
 * what follows from that. Only the last case uses the shared instance and its real clock.
 */
#include "zrtimeline.h"

#include <QTest>

namespace {

using namespace Zr;

// Equal to 2^62 - 1, about half the largest qint64, which leaves ample room to count both ways.
constexpr qint64 kStart = 4611686018427387903LL;

// A timeline whose counter the test moves by hand.
class SteppedTimeline : public ZrTimeline
{
public:
    void advance(qint64 milliseconds) { m_now += milliseconds; }

protected:
    // Time since the mark. A restart moves the mark and leaves m_now alone, so elapsed time drops
    // to 0 while the hand-moved counter runs on.
    qint64 _elapsed() const override { return m_now - m_mark; }
    void _restartElapsed() override { m_mark = m_now; }

private:
    qint64 m_now = 0;
    qint64 m_mark = 0;
};

class TestTimeline : public QObject
{
    Q_OBJECT

private slots:
    void elapsedTimes_data();
    void elapsedTimes();
    void directionChangeIsContinuous();
    void gridStartsAtTheChange();
    void sameDirectionChangesNothing();
    void twoReversalsRestoreDirection();
    void restartKeepsDirection();
    void globalInstance();
};

void TestTimeline::elapsedTimes_data()
{
    QTest::addColumn<bool>("countingDown");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("exact");
    // Rounded to a multiple of 5, with a remainder of 2 already going up: 6 gives 5, 7 gives 10.
    // Counting down rounds the elapsed time first and then subtracts it, so 7 gives -10.
    QTest::addColumn<qint64>("quantised");

    QTest::newRow("up 0") << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("up 5") << false << qint64(5) << qint64(5) << qint64(5);
    QTest::newRow("up 6, remainder 1 down") << false << qint64(6) << qint64(6) << qint64(5);
    QTest::newRow("up 7, remainder 2 up") << false << qint64(7) << qint64(7) << qint64(10);
    QTest::newRow("up 8") << false << qint64(8) << qint64(8) << qint64(10);
    QTest::newRow("up 9") << false << qint64(9) << qint64(9) << qint64(10);
    QTest::newRow("up 11") << false << qint64(11) << qint64(11) << qint64(10);
    QTest::newRow("up 12") << false << qint64(12) << qint64(12) << qint64(15);
    QTest::newRow("down 0") << true << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("down 6") << true << qint64(6) << qint64(-6) << qint64(-5);
    QTest::newRow("down 7") << true << qint64(7) << qint64(-7) << qint64(-10);
    QTest::newRow("down 12") << true << qint64(12) << qint64(-12) << qint64(-15);
}

void TestTimeline::elapsedTimes()
{
    QFETCH(bool, countingDown);
    QFETCH(qint64, elapsed);
    QFETCH(qint64, exact);
    QFETCH(qint64, quantised);

    SteppedTimeline timeline;
    QCOMPARE(timeline.exactTime(), kStart);
    QCOMPARE(timeline.time(), kStart);
    // Set before any time has passed, so the count in either direction starts at kStart.
    timeline.setDirection(countingDown);
    timeline.advance(elapsed);
    QCOMPARE(timeline.exactTime(), kStart + exact);
    QCOMPARE(timeline.time(), kStart + quantised);
    // The raw flag: true while counting down.
    QCOMPARE(timeline.isForwardDirection(), countingDown);
    QCOMPARE(timeline.resolution(), 5);
}

void TestTimeline::directionChangeIsContinuous()
{
    SteppedTimeline timeline;
    timeline.advance(10);
    const qint64 atChange = timeline.exactTime();
    QCOMPARE(atChange, kStart + 10);
    timeline.setDirection(true);
    QCOMPARE(timeline.exactTime(), atChange);
    QCOMPARE(timeline.timeWhenStarted(), atChange);
    timeline.advance(4);
    // Down 4 from the change at 10 gives 6; the 9 up that follow the next change end at 15, which
    // is atChange + 5.
    QCOMPARE(timeline.exactTime(), atChange - 4);

    timeline.reverseDirection();
    QVERIFY(!timeline.isForwardDirection());
    QCOMPARE(timeline.exactTime(), atChange - 4);
    timeline.advance(9);
    QCOMPARE(timeline.exactTime(), atChange + 5);
}

void TestTimeline::gridStartsAtTheChange()
{
    SteppedTimeline timeline;
    timeline.advance(3);
    timeline.setDirection(true);
    timeline.advance(7);
    // Quantised from start + 3, not from start.
    QCOMPARE(timeline.time(), kStart + 3 - 10);
    QCOMPARE(timeline.exactTime(), kStart + 3 - 7);
}

void TestTimeline::sameDirectionChangesNothing()
{
    SteppedTimeline timeline;
    timeline.advance(7);
    // Counting up is the initial direction, so this call must not move the start.
    timeline.setDirection(false);
    QCOMPARE(timeline.timeWhenStarted(), kStart);
    QCOMPARE(timeline.exactTime(), kStart + 7);
    timeline.advance(1);
    // Eight elapsed round to 10. Had the call above begun a new count at 7, only 1 would have
    // elapsed and the result would be kStart + 7.
    QCOMPARE(timeline.time(), kStart + 10);
}

void TestTimeline::twoReversalsRestoreDirection()
{
    SteppedTimeline timeline;
    timeline.advance(20);
    timeline.reverseDirection();
    // No time passes between the two reversals, so the second must keep the 20 taken over by the
    // first.
    timeline.reverseDirection();
    QVERIFY(!timeline.isForwardDirection());
    QCOMPARE(timeline.exactTime(), kStart + 20);
    timeline.advance(2);
    QCOMPARE(timeline.exactTime(), kStart + 22);
}

void TestTimeline::restartKeepsDirection()
{
    SteppedTimeline timeline;
    timeline.setDirection(true);
    timeline.advance(20);
    // Goes back to the initial start, not to the time of the last direction change, and leaves the
    // flag as it is.
    timeline.restart();
    QVERIFY(timeline.isForwardDirection());
    QCOMPARE(timeline.exactTime(), kStart);
    QCOMPARE(timeline.timeWhenStarted(), kStart);
    timeline.advance(3);
    QCOMPARE(timeline.exactTime(), kStart - 3);
}

void TestTimeline::globalInstance()
{
    ZrTimeline* timeline = ZrTimeline::globalInstance();
    QVERIFY(timeline);
    QCOMPARE(ZrTimeline::globalInstance(), timeline);
    QCOMPARE(timeline->name(), QStringLiteral("ZrTimelineGlobal"));
    QCOMPARE(ZrTimeline::className(), QStringLiteral("ZrTimeline"));
    QVERIFY(!timeline->isForwardDirection());
    // Real time has passed by an unknown amount, so only a lower bound can be checked.
    QVERIFY(timeline->exactTime() >= kStart);
    // Holds because no test here turns the shared timeline round, which would move its grid off
    // kStart.
    QCOMPARE((timeline->time() - kStart) % 5, qint64(0));
}

#include "tst_timeline.moc"

} // namespace

QTEST_GUILESS_MAIN(TestTimeline)
