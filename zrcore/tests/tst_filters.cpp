/*
 * Checks ZrImgFilters on images of a few pixels, small enough to work out the expected colours by
 * hand. setImage takes the image, the width of a frame around it and whether to keep a copy for
 * restore(). Pixels are then changed directly or by dithering, and image() gives the result
 * without the frame. Dithering maps each pixel to a palette colour and hands the error on to
 * neighbours still to be visited, which takes a frame of at least one pixel. Refused calls leave
 * the image as it was and are reported through isThereError.
 */
#include "zrimgfilters.h"

#include <QTest>

namespace {

using Zr::ZrDitherOnePixelParams;
using Zr::ZrImgFilters;

// Opens the protected single-pixel step to the tests.
class Filters : public ZrImgFilters
{
public:
    using ZrImgFilters::_onePixelDither;
};

// ARGB32 is also the format image() returns, so the two can be compared as whole images.
QImage filled(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

class TstFilters : public QObject
{
    Q_OBJECT

private slots:
    void workingImage();
    void pixelsAndSnapshots();
    void onePixelDither_data();
    void onePixelDither();
    void ditheringHandWorked();
    void ditheringKeepsPaletteImages();
    void ditheringAlpha();
    void refusals();
};

void TstFilters::workingImage()
{
    QImage source(4, 3, QImage::Format_RGB888);
    // Every pixel gets its own colour, so a swapped or shifted coordinate shows up in the
    // comparisons.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            source.setPixel(x, y, qRgb(60 * x, 80 * y, 7));

    ZrImgFilters filters;
    QCOMPARE(filters.className(), QStringLiteral("ZrImgFilters"));
    QVERIFY(filters.image().isNull());
    filters.setImage(source, 2, false);
    const QImage image = filters.image();
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(image, source.convertToFormat(QImage::Format_ARGB32));

    // The frame repeats the outer pixels: its corners are the image's corners.
    QCOMPARE(ZrColor(*filters.pixel(-2, -2)).rgba(), source.pixel(0, 0));
    // With 4 by 3 pixels and a frame of 2, valid coordinates run from -2 to 5 across and from -2
    // to 4 down.
    QCOMPARE(ZrColor(*filters.pixel(5, 4)).rgba(), source.pixel(3, 2));
    QCOMPARE(ZrColor(*filters.pixel(0, 0)).rgba(), source.pixel(0, 0));
    // Neighbours in a row are adjacent in memory, so a pixel pointer can be stepped along the row.
    QCOMPARE(filters.pixel(1, 0) - filters.pixel(0, 0), 1);
}

void TstFilters::pixelsAndSnapshots()
{
    ZrImgFilters filters;
    filters.setImage(filled(3, 2, qRgb(10, 20, 30)), 1, true);
    filters.setPixel(1, 1, ZrRgb(1, 2, 3, 4));
    // pixel() points into the working image itself, so a write through it shows in the next
    // image().
    filters.pixel(2, 0)->green = 99;
    QCOMPARE(filters.image().pixel(1, 1), qRgba(1, 2, 3, 4));
    QCOMPARE(filters.image().pixel(2, 0), qRgb(10, 99, 30));

    filters.sanpshot(QStringLiteral("edited"));
    filters.sanpshot(QString());
    filters.setPixel(0, 0, ZrRgb(5, 5, 5, 255));
    filters.restore(QStringLiteral("edited"));
    QCOMPARE(filters.image().pixel(0, 0), qRgb(10, 20, 30));
    QCOMPARE(filters.image().pixel(1, 1), qRgba(1, 2, 3, 4));

    // Writing after a restore must not reach the snapshot.
    filters.setPixel(0, 0, ZrRgb(6, 6, 6, 255));
    filters.restore(QStringLiteral("edited"));
    QCOMPARE(filters.image().pixel(0, 0), qRgb(10, 20, 30));

    // Without a name, restore() goes back to the copy that setImage kept because its last argument
    // was true.
    filters.restore();
    QCOMPARE(filters.image(), filled(3, 2, qRgb(10, 20, 30)));
    filters.setPixel(0, 0, ZrRgb(7, 7, 7, 255));
    // A null name, or one that was never stored, changes nothing and is not an error: the 7s
    // written just before remain.
    filters.restore(QString());
    filters.restore(QStringLiteral("nothing"));
    QCOMPARE(filters.image().pixel(0, 0), qRgb(7, 7, 7));
    QVERIFY(!filters.isThereError());
}

void TstFilters::onePixelDither_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("result");

    // The result is start + error * numerator / 16, here 100 + 43.75.
    QTest::newRow("143.75 truncated") << 100 << 100 << 7 << 143;
    // The sum is cut, not the share: 10 - 4.0625 = 5.9375 becomes 5, whereas cutting the share to
    // -4 first would give 6.
    QTest::newRow("negative truncates toward zero") << 10 << -13 << 5 << 5;
    QTest::newRow("clamped at 0") << 10 << -200 << 16 << 0;
    // 250 + 12.5 = 262.5 exceeds the range of a channel and must stop at 255 instead of wrapping
    // round.
    QTest::newRow("clamped at 255") << 250 << 200 << 1 << 255;
    QTest::newRow("no share") << 77 << 255 << 0 << 77;
}

void TstFilters::onePixelDither()
{
    QFETCH(int, start);
    QFETCH(int, error);
    QFETCH(int, numerator);
    QFETCH(int, result);

    Filters filters;
    filters.setImage(filled(1, 1, qRgb(start, start, start)), 1, false);
    // The three equal errors go to red, green and blue, so one grey value checks all the channels.
    filters._onePixelDither(ZrDitherOnePixelParams(0, 0, error, error, error, numerator, 16));
    QCOMPARE(filters.image().pixel(0, 0), qRgba(result, result, result, 255));
}

void TstFilters::ditheringHandWorked()
{
    // Grey 100 on black and white, shares 7, 3, 5 and 1 sixteenths:
    // (0,0) 100 -> black, error 100: (1,0) 143, (0,1) 131, (1,1) 106.
    // (1,0) 143 -> white, error -112: (0,1) 131 - 21 = 110, (1,1) 106 - 35 = 71.
    // (0,1) 110 -> black, error 110: (1,1) 71 + 48 = 119. (1,1) 119 -> black.
    ZrImgFilters filters;
    filters.setImage(filled(2, 2, qRgb(100, 100, 100)), 1, true);
    const ZrPalette palette = {ZrColor(0, 0, 0, 255), ZrColor(255, 255, 255, 255)};
    filters.dithering(palette);
    const QImage result = filters.image();
    QCOMPARE(result.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(result.pixel(1, 0), qRgb(255, 255, 255));
    QCOMPARE(result.pixel(0, 1), qRgb(0, 0, 0));
    QCOMPARE(result.pixel(1, 1), qRgb(0, 0, 0));

    // Channels spread independently: red 200 on red/black, green 60 on green/black.
    ZrImgFilters colour;
    colour.setImage(filled(2, 1, qRgb(200, 60, 0)), 1, false);
    // Yellow is the rival to watch: for (0,0) its distance is 3025 + 38025, since green 60 is far
    // from 255. Green would have to pass the middle of its range before yellow beat red.
    colour.dithering({ZrColor(0, 0, 0, 255), ZrColor(255, 0, 0, 255), ZrColor(0, 255, 0, 255),
                      ZrColor(255, 255, 0, 255)});
    // (0,0) -> red (distance 3025 + 3600), error (-55, 60, 0); (1,0): 200 - 24 = 176,
    // 60 + 26 = 86 -> red again.
    QCOMPARE(colour.image().pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(colour.image().pixel(1, 0), qRgb(255, 0, 0));

    // The kept copy is untouched by dithering, so the grey image comes back whole.
    filters.restore();
    QCOMPARE(filters.image(), filled(2, 2, qRgb(100, 100, 100)));
}

// A pixel that already has a palette colour leaves an error of 0, so nothing spreads and the image
// must come out unchanged.
void TstFilters::ditheringKeepsPaletteImages()
{
    const ZrPalette palette = {ZrColor(0, 0, 0, 255), ZrColor(255, 0, 0, 255),
                               ZrColor(0, 0, 255, 255)};
    QImage source(5, 3, QImage::Format_ARGB32);
    // The index moves by 1 along a row and by 2 down a column, so direct neighbours always differ
    // and any error passed between them would be visible.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            source.setPixel(x, y, palette.at((x + 2 * y) % 3).rgba());
    ZrImgFilters filters;
    filters.setImage(source, 1, false);
    filters.dithering(palette);
    QCOMPARE(filters.image(), source);
}

void TstFilters::ditheringAlpha()
{
    ZrImgFilters filters;
    filters.setImage(filled(2, 1, qRgb(250, 0, 0)), 1, false);
    // With a single entry in the palette, every pixel maps to it whatever its error.
    filters.dithering({ZrColor(255, 0, 0, 100)});
    // The first pixel takes the palette's alpha; its right neighbour received a share
    // (alpha 255) before being mapped, and is then mapped with the palette's alpha too.
    QCOMPARE(filters.image().pixel(0, 0), qRgba(255, 0, 0, 100));
    QCOMPARE(filters.image().pixel(1, 0), qRgba(255, 0, 0, 100));
    // Row 1 lies in the frame below the one-row image. It can receive shares but is not mapped, so
    // it does not take the palette's alpha of 100.
    QCOMPARE(filters.pixel(1, 1)->alpha, quint8(255));
}

void TstFilters::refusals()
{
    ZrImgFilters filters;
    // A frame of 0 is accepted by setImage, and only dithering refuses it. The one-colour palette
    // would have turned every pixel black, so the unchanged grey proves that no pixel was mapped.
    filters.setImage(filled(2, 2, qRgb(100, 100, 100)), 0, false);
    filters.dithering({ZrColor(0, 0, 0, 255)});
    QVERIFY(filters.isThereError());
    QCOMPARE(filters.image(), filled(2, 2, qRgb(100, 100, 100)));

    ZrImgFilters sized;
    sized.setImage(filled(2, 2, qRgb(1, 1, 1)), 1, true);
    // The second call keeps no copy, so the one from the 2 by 2 image remains. Its size no longer
    // fits, and restore() must report an error and leave the 5 by 5 image alone.
    sized.setImage(filled(5, 5, qRgb(2, 2, 2)), 1, false);
    sized.restore();
    QVERIFY(sized.isThereError());
    QCOMPARE(sized.image(), filled(5, 5, qRgb(2, 2, 2)));

    ZrImgFilters negative;
    // A negative frame is refused by setImage itself, so no image is loaded at all.
    negative.setImage(filled(2, 2, qRgb(1, 1, 1)), -1, false);
    QVERIFY(negative.isThereError());
    QVERIFY(negative.image().isNull());
}

#include "tst_filters.moc"

} // namespace

QTEST_MAIN(TstFilters)
