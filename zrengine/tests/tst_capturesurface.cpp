/*
 * Feeds hand-made video frames to the capture surface and checks what it emits. A generated
 * picture is copied into a frame, passed to setVideoFrame and compared, as it arrives through
 * frameCaptured, with a reference scaled by Qt. The static imageFromQVideoFrame is also called
 * directly, for a planar frame and for one that cannot be decoded.
 */
#include "testutil.h"
#include "zrqimagecapturevideosurface.h"

#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

namespace {

using namespace Zr;

// A frame whose pixels are those of the image, as a decoder would hand it over.
QVideoFrame frameFromImage(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(
        image.size(), QVideoFrameFormat::pixelFormatFromImageFormat(image.format())));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    // Rows are copied one at a time because the frame may pad its lines: 40 pixels take 160 bytes
    // in the image, and a longer line in the frame would shear a copy made in one block.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y),
                    size_t(image.bytesPerLine()));
    frame.unmap();
    return frame;
}

// A planar 4:2:0 frame of one colour, given as Y, U and V.
QVideoFrame flatYuvFrame(const QSize& size, uchar y, uchar u, uchar v)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    const uchar values[] = {y, u, v};
    for (int plane = 0; plane < frame.planeCount(); ++plane)
        std::memset(frame.bits(plane), values[plane], size_t(frame.mappedBytes(plane)));
    frame.unmap();
    return frame;
}

// Red follows x and green follows y, so a shifted, mirrored or channel-swapped picture differs
// from this one. The largest values are 234, 232 and 252, so no channel wraps past 255.
QImage knownImage()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, (x ^ y) * 4));
    return image;
}

class TestCaptureSurface : public QObject
{
    Q_OBJECT

private slots:
    void scalesEveryFrame_data();
    void scalesEveryFrame();
    void invalidFrameEmitsNothing();
    void planarFramesBecomeRgbImages();
    void unreadableFrameIsAFailure();
};

void TestCaptureSurface::scalesEveryFrame_data()
{
    QTest::addColumn<QSize>("scale");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("invalid scale keeps the size") << QSize() << QSize(40, 30);
    QTest::newRow("zero scale keeps the size") << QSize(0, 0) << QSize(40, 30);
    QTest::newRow("negative scale keeps the size") << QSize(-4, -1) << QSize(40, 30);
    // Each side is decided alone: one that is not positive falls back to the frame's own.
    QTest::newRow("width only keeps the height") << QSize(320, 0) << QSize(320, 30);
    QTest::newRow("height only keeps the width") << QSize(0, 100) << QSize(40, 100);
    QTest::newRow("both ignore the aspect ratio") << QSize(320, 200) << QSize(320, 200);
}

void TestCaptureSurface::scalesEveryFrame()
{
    QFETCH(QSize, scale);
    QFETCH(QSize, expected);
    ZrQImageCaptureVideoSurface surface;
    surface.setScale(scale);
    QCOMPARE(surface.scale(), scale);
    QList<QImage> captured;
    // Without a receiver object the lambda runs directly inside the emit, and it copies the image
    // there, so the test does not rely on the pointer afterwards.
    connect(&surface, &ZrQImageCaptureVideoSurface::frameCaptured,
            [&captured](qint64, QImage* image) { captured.append(*image); });

    surface.setVideoFrame(frameFromImage(knownImage()));

    QCOMPARE(captured.size(), 1);
    // The reference needs the same unsmoothed scaling, as smooth scaling would blend neighbouring
    // colours.
    const QImage reference =
        knownImage().scaled(expected, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QCOMPARE(imageDifference(captured.first(), reference), QString());
}

void TestCaptureSurface::invalidFrameEmitsNothing()
{
    ZrQImageCaptureVideoSurface surface;
    QSignalSpy spy(&surface, &ZrQImageCaptureVideoSurface::frameCaptured);
    // The valid frame shows that the spy does receive signals, so a count that stays at 1 speaks
    // for the second frame.
    surface.setVideoFrame(frameFromImage(knownImage()));
    surface.setVideoFrame(QVideoFrame());
    QCOMPARE(spy.size(), 1);
}

void TestCaptureSurface::planarFramesBecomeRgbImages()
{
    // BT.601 limited range: Y 81, U 90, V 240 is pure red.
    QImage image;
    QVERIFY(ZrQImageCaptureVideoSurface::imageFromQVideoFrame(
                flatYuvFrame(QSize(16, 8), 81, 90, 240), image)
                .isEmpty());
    QCOMPARE(image.size(), QSize(16, 8));
    // Red comes to about 1.164 * (81 - 16) + 1.596 * (240 - 128) = 254, with green and blue near
    // 0; the margins leave room for rounding.
    const QRgb centre = image.pixel(8, 4);
    QVERIFY2(qRed(centre) > 230 && qGreen(centre) < 25 && qBlue(centre) < 25,
             qPrintable(QString::number(centre, 16)));
}

void TestCaptureSurface::unreadableFrameIsAFailure()
{
    // A compressed still frame whose bytes are no JPEG.
    QVideoFrame frame(QVideoFrameFormat(QSize(8, 8), QVideoFrameFormat::Format_Jpeg));
    if (frame.map(QVideoFrame::WriteOnly)) {
        std::memset(frame.bits(0), 0x5a, size_t(frame.mappedBytes(0)));
        frame.unmap();
    }
    // Starts with pixels, so that the null check below proves that a failure clears the image.
    QImage image(2, 2, QImage::Format_RGB32);
    const QString error = ZrQImageCaptureVideoSurface::imageFromQVideoFrame(frame, image);
    QVERIFY2(error.startsWith(QStringLiteral("Couldn't ")), qPrintable(error));
    QVERIFY(image.isNull());

    ZrQImageCaptureVideoSurface surface;
    QSignalSpy spy(&surface, &ZrQImageCaptureVideoSurface::frameCaptured);
    surface.setVideoFrame(frame);
    QCOMPARE(spy.size(), 0);
}

#include "tst_capturesurface.moc"

} // namespace

QTEST_MAIN(TestCaptureSurface)
