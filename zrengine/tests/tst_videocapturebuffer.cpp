/*
 * Checks the queue of frames in ZrVideoCaptureBuffer: first in, first out, bounded both by a
 * number of frames and by the bytes they take. A push beyond either bound is refused with false
 * and leaves the held frames alone, so the caller has to pop before it can push again. No threads
 * are involved; each case drives its own buffer.
 */
#include "testutil.h"
#include "zrvideograbber.h"

#include <QTest>

namespace {

using namespace Zr;

class TestVideoCaptureBuffer : public QObject
{
    Q_OBJECT

private slots:
    void capacityIsAtLeastOne_data();
    void capacityIsAtLeastOne();
    void framesLeaveInArrivalOrder();
    void fullBufferRefusesPush();
    void byteLimitBoundsWhatIsHeld();
};

void TestVideoCaptureBuffer::capacityIsAtLeastOne_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("expected");
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("negative") << -7 << 1;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("grabber's") << 5000 << 5000;
}

void TestVideoCaptureBuffer::capacityIsAtLeastOne()
{
    QFETCH(int, given);
    QFETCH(int, expected);
    ZrVideoCaptureBuffer buffer(given);
    QCOMPARE(buffer.capacity(), expected);
    // The lower bound of 1 applies to the setter as well as to the constructor.
    buffer.setCapacity(given);
    QCOMPARE(buffer.capacity(), expected);
}

void TestVideoCaptureBuffer::framesLeaveInArrivalOrder()
{
    ZrVideoCaptureBuffer buffer(5);
    const QList<QColor> colors{Qt::red, Qt::green, Qt::blue};
    for (const QColor& color : colors)
        QVERIFY(buffer.pushFrame(filledFrame(4, 4, color)));
    QCOMPARE(buffer.frameCount(), 3);
    QImage frame;
    for (const QColor& color : colors) {
        QVERIFY(buffer.popFrame(frame));
        // An empty string from imageDifference counts as a match.
        QCOMPARE(imageDifference(frame, filledFrame(4, 4, color)), QString());
    }
    QCOMPARE(buffer.frameCount(), 0);
    QVERIFY(!buffer.popFrame(frame));
}

void TestVideoCaptureBuffer::fullBufferRefusesPush()
{
    // A capacity of 0 becomes 1, so the second push already finds the buffer full.
    ZrVideoCaptureBuffer buffer(0);
    QImage source = filledFrame(2, 2, Qt::red);
    QVERIFY(buffer.pushFrame(source));
    QVERIFY(!buffer.pushFrame(filledFrame(2, 2, Qt::green)));
    QCOMPARE(buffer.frameCount(), 1);
    // The buffer holds its own copy.
    source.fill(Qt::black);
    QImage frame;
    QVERIFY(buffer.popFrame(frame));
    QCOMPARE(imageDifference(frame, filledFrame(2, 2, Qt::red)), QString());
    QVERIFY(buffer.pushFrame(filledFrame(2, 2, Qt::green)));
}

// Frames of 4x4 ARGB32 take 64 bytes each.
void TestVideoCaptureBuffer::byteLimitBoundsWhatIsHeld()
{
    ZrVideoCaptureBuffer buffer(5000);
    QCOMPARE(buffer.byteLimit(), ZrVideoCaptureBuffer::defaultByteLimit);
    buffer.setByteLimit(100);
    // The format is fixed because the limit counts bytes: 4 * 4 pixels of 4 bytes make 64.
    const QImage frame = filledFrame(4, 4, Qt::red).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(buffer.pushFrame(frame));
    // Two frames would take 128 bytes, more than the 100 allowed, though the capacity of 5000 is
    // far off.
    QVERIFY(!buffer.pushFrame(frame));
    QImage out;
    QVERIFY(buffer.popFrame(out));
    QVERIFY(buffer.pushFrame(frame));

    // A frame larger than the limit still passes through an empty buffer.
    buffer.setByteLimit(10);
    // Lowering the limit does not drop the frame already held: it can still be popped.
    QVERIFY(buffer.popFrame(out));
    QVERIFY(buffer.pushFrame(frame));
    QVERIFY(!buffer.pushFrame(frame));
    QCOMPARE(buffer.frameCount(), 1);
}

#include "tst_videocapturebuffer.moc"

} // namespace

QTEST_MAIN(TestVideoCaptureBuffer)
