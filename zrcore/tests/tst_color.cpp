/*
 * Checks how colours are matched to a palette and how images are converted with it. closestColor
 * picks the entry with the smallest squared RGB distance, optionally through a cache, and
 * toPaletteImage applies that choice to each pixel. A palette entry may carry a pattern of two
 * colours, which a patterned conversion lays down alternately in place of their mean. The cache is
 * keyed by colour and knows nothing of the palette, so one cache must serve one palette until it
 * is cleared.
 */
#include "zrcolor.h"
#include "zrimageext.h"

#include <QDataStream>
#include <QMetaType>
#include <QRandomGenerator>
#include <QTest>

namespace {

using Zr::ZrImageExt;

// Fills the image row by row. The iterator is not checked against the end, so the list must hold
// at least width * height colours.
QImage imageOf(int width, int height, std::initializer_list<QRgb> pixels)
{
    QImage image(width, height, QImage::Format_ARGB32);
    auto it = pixels.begin();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, *it++);
    }
    return image;
}

class TstColor : public QObject
{
    Q_OBJECT

private slots:
    void colorValue();
    void colorDistance_data();
    void colorDistance();
    void closestColor_data();
    void closestColor();
    void cache();
    void cachedMappingMatchesUncached();
    void patterns();
    void patternedPalette();
    void paletteImagePlain();
    void paletteImagePatterns();
    void paletteImageEdges();
};

void TstColor::colorValue()
{
    // A default colour is invalid, and its pattern colours read as 0 instead of being undefined,
    // so they may be asked for without a hasPattern() check.
    ZrColor plain;
    QVERIFY(!plain.isValid());
    QVERIFY(!plain.hasPattern());
    QCOMPARE(plain.patternColor1(), QRgb(0));
    QCOMPARE(plain.patternColor2(), QRgb(0));

    // Building from a QRgb drops its alpha: 4 becomes 255. Building from a ZrRgb, two lines below,
    // keeps the alpha of 6.
    QCOMPARE(ZrColor(qRgba(1, 2, 3, 4)), ZrColor(1, 2, 3, 255));
    QCOMPARE(ZrColor(Qt::red), ZrColor(255, 0, 0, 255));
    QCOMPARE(ZrColor(ZrRgb(9, 8, 7, 6)), ZrColor(9, 8, 7, 6));

    ZrColor patterned(10, 20, 30, 255);
    // A pattern has exactly two colours. The lists of one and of three that follow are ignored and
    // leave the first pattern in place.
    patterned.setPattern({qRgb(1, 1, 1), qRgb(2, 2, 2)});
    patterned.setPattern({qRgb(5, 5, 5)});
    patterned.setPattern({qRgb(5, 5, 5), qRgb(6, 6, 6), qRgb(7, 7, 7)});
    QCOMPARE(patterned.patternColor1(), qRgb(1, 1, 1));
    patterned.swapPattern();
    QCOMPARE(patterned.patternColor1(), qRgb(2, 2, 2));
    QCOMPARE(patterned.patternColor2(), qRgb(1, 1, 1));
    // Equality and streaming see the colour alone.
    QCOMPARE(patterned, ZrColor(10, 20, 30, 255));
    QByteArray stream;
    QDataStream out(&stream, QIODevice::WriteOnly);
    out << patterned;
    QDataStream in(stream);
    ZrColor read;
    in >> read;
    QCOMPARE(read, patterned);
    // The pattern is not written to the stream, so a colour read back has none although it
    // compares equal to the one written.
    QVERIFY(!read.hasPattern());

    // The name is built from that of the element type, so moving ZrColor into a namespace would
    // change it and break code that looks the type up by name.
    QCOMPARE(QByteArray(QMetaType::fromType<QList<ZrColor>>().name()),
             QByteArray("QList<ZrColor>"));
}

void TstColor::colorDistance_data()
{
    QTest::addColumn<ZrColor>("a");
    QTest::addColumn<ZrColor>("b");
    QTest::addColumn<int>("distance");
    // The distance is the sum of the squared channel differences, without a root: 3 * 255 * 255 =
    // 195075. It fits an int with ease.
    QTest::newRow("black, white") << ZrColor(0, 0, 0, 255) << ZrColor(255, 255, 255, 255) << 195075;
    QTest::newRow("alpha ignored") << ZrColor(1, 2, 3, 0) << ZrColor(1, 2, 3, 255) << 0;
    // (-3) * (-3) + 4 * 4 + 0 = 25; the alphas 255 and 9 add nothing.
    QTest::newRow("mixed") << ZrColor(10, 20, 30, 255) << ZrColor(13, 16, 30, 9) << 25;
}

void TstColor::colorDistance()
{
    QFETCH(ZrColor, a);
    QFETCH(ZrColor, b);
    QFETCH(int, distance);
    QCOMPARE(ZrImageExt::colorDistance(a, b), distance);
    QCOMPARE(ZrImageExt::colorDistance(b, a), distance);
}

void TstColor::closestColor_data()
{
    QTest::addColumn<ZrColor>("color");
    QTest::addColumn<ZrPalette>("palette");
    QTest::addColumn<int>("index");

    const ZrPalette darkBlue = {ZrColor(0, 0, 0, 255), ZrColor(0, 0, 146, 255)};
    // The distance to black is 195075, to the dark blue 2 * 255 * 255 + 109 * 109 = 141931, so
    // white goes to the blue.
    QTest::newRow("white to dark blue") << ZrColor(255, 255, 255, 255) << darkBlue << 1;
    const ZrPalette tie = {ZrColor(100, 100, 100, 255), ZrColor(20, 0, 0, 255), ZrColor(0, 0, 20, 255)};
    // Entries 1 and 2 are both at 10 * 10 + 10 * 10 = 200. A later entry has to be strictly nearer
    // to win, so the order of a palette is part of the result.
    QTest::newRow("tie: earlier entry wins") << ZrColor(10, 0, 10, 255) << tie << 1;
    const ZrPalette twice = {ZrColor(50, 0, 0, 100), ZrColor(5, 5, 5, 7), ZrColor(5, 5, 5, 9)};
    // Both entries match exactly, as alpha plays no part in the search. Their alphas of 7 and 9
    // exist to show which of the two was returned.
    QTest::newRow("exact: first of two") << ZrColor(5, 5, 5, 255) << twice << 1;
}

void TstColor::closestColor()
{
    QFETCH(ZrColor, color);
    QFETCH(ZrPalette, palette);
    QFETCH(int, index);
    const ZrColor found = ZrImageExt::closestColor(color, palette);
    // Compared with alpha, because the result has to be the palette's own entry and not the colour
    // asked for.
    QCOMPARE(found.rgba(), palette.at(index).rgba());
}

void TstColor::cache()
{
    ZrColorCache cache;
    // The mean of black and blue is (0, 0, 127), which is the colour this entry is searched by.
    ZrColor patterned = ZrImageExt::generatePattern(ZrColor(0, 0, 0, 255), ZrColor(0, 0, 255, 255));
    const ZrPalette palette = {ZrColor(255, 0, 0, 200), patterned};

    // Exact hits are not cached; found ones are, with their alpha and pattern.
    QCOMPARE(ZrImageExt::closestColor(ZrColor(255, 0, 0, 255), palette, &cache).alpha(), 200);
    QVERIFY(cache.isEmpty());
    // The distance to red is 61325 and to the mean 100 + 400 + 97 * 97 = 9909, so the patterned
    // entry is found and stored with its pattern.
    const ZrColor found = ZrImageExt::closestColor(ZrColor(10, 20, 30, 0), palette, &cache);
    QVERIFY(found.hasPattern());
    QVERIFY(!cache.isEmpty());
    QVERIFY(cache.find(qRgb(10, 20, 30)));
    QVERIFY(cache.find(qRgb(10, 20, 30))->hasPattern());

    // The cache answers for its colour whatever palette comes with it, and alpha
    // plays no part in the key.
    const ZrColor again = ZrImageExt::closestColor(ZrColor(10, 20, 30, 255),
                                                   {ZrColor(10, 20, 30, 255)}, &cache);
    // The palette passed here holds the exact colour, but the stored answer comes first. Using a
    // cache with another palette therefore gives entries of the old one unless clear() is called
    // in between.
    QCOMPARE(again.rgba(), patterned.rgba());
    QVERIFY(cache.find(qRgba(10, 20, 30, 77)));

    // A lookup stores nothing, and a miss finds nothing.
    ZrImageExt::closestColor(ZrColor(10, 21, 30, 255), {ZrColor(10, 21, 30, 255)}, &cache);
    // The lookup before this line matched exactly, so it left no entry; find() itself adds none
    // either.
    QVERIFY(!cache.find(qRgb(10, 21, 30)));
    cache.clear();
    QVERIFY(cache.isEmpty());
    QVERIFY(!cache.find(qRgb(10, 20, 30)));

    ZrColorCache emptyCache;
    // An empty palette gives an invalid colour, and that answer is cached too. A null result of
    // find() means "not stored", which is not the same as a stored invalid colour.
    QVERIFY(!ZrImageExt::closestColor(ZrColor(1, 2, 3, 255), {}, &emptyCache).isValid());
    QVERIFY(emptyCache.find(qRgb(1, 2, 3)));
    QVERIFY(!emptyCache.find(qRgb(1, 2, 3))->isValid());
}

// Whatever colours share a slot of the cache, every pixel maps as it does
// without one: the cache only ever answers for the colour it stored.
void TstColor::cachedMappingMatchesUncached()
{
    QImage image(96, 64, QImage::Format_ARGB32);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(3);
    for (int y = 0; y < image.height(); ++y) {
        // The upper half has 3072 noise pixels, enough to make cache slots collide. The lower half
        // has blocks of 16x8 pixels in 6 * 4 = 24 colours, so stored answers are used over and
        // over.
        for (int x = 0; x < image.width(); ++x) {
            // Noise, then a drawn half of a few colours met again and again.
            image.setPixel(x, y, y < 32 ? random.generate() | 0xFF000000u
                                        : qRgb(40 * (x / 16), 30 * (y / 8), 90));
        }
    }
    // Five colours give 5 + 10 = 15 entries, as each pair adds one mixed entry.
    const ZrPalette palette = ZrImageExt::generatePatternedPalette(
            {ZrColor(0, 0, 0, 255), ZrColor(255, 0, 0, 255), ZrColor(0, 200, 80, 255),
             ZrColor(30, 60, 255, 255), ZrColor(255, 255, 255, 255)});
    for (const bool usePatterns : {false, true}) {
        // Each mode starts with an empty cache. The first cached conversion fills it and the
        // second meets it already filled; both must equal the one without a cache.
        ZrColorCache cache;
        const QImage uncached = ZrImageExt::toPaletteImage(image, palette, usePatterns);
        QCOMPARE(ZrImageExt::toPaletteImage(image, palette, usePatterns, &cache), uncached);
        QCOMPARE(ZrImageExt::toPaletteImage(image, palette, usePatterns, &cache), uncached);
    }
}

void TstColor::patterns()
{
    const ZrColor mean =
        ZrImageExt::generatePattern(ZrColor(255, 0, 0, 10), ZrColor(0, 0, 255, 20));
    // Each channel is averaged and rounded down, 255 / 2 = 127. The alphas 10 and 20 are dropped:
    // the mean and both pattern colours are opaque.
    QCOMPARE(mean.rgba(), qRgba(127, 0, 127, 255));
    QCOMPARE(mean.patternColor1(), qRgb(255, 0, 0));
    QCOMPARE(mean.patternColor2(), qRgb(0, 0, 255));
}

void TstColor::patternedPalette()
{
    const ZrColor a(0, 0, 0, 255);
    const ZrColor b(100, 100, 100, 255);
    const ZrColor c(200, 0, 50, 255);
    const ZrPalette result = ZrImageExt::generatePatternedPalette({a, b, c});
    QCOMPARE(result.size(), 6);
    QCOMPARE(result.at(2), c);
    // The originals come first, then one mix for each pair, with the later colour as the first of
    // the pattern. This order counts twice: ties go to the earlier entry, and a pattern starts
    // with its first colour unless a neighbour prevents it.
    const QList<QPair<ZrColor, ZrColor>> pairs = {{b, a}, {c, a}, {c, b}};
    for (int i = 0; i < 3; ++i) {
        const ZrColor expected = ZrImageExt::generatePattern(pairs.at(i).first, pairs.at(i).second);
        QCOMPARE(result.at(3 + i).rgba(), expected.rgba());
        QCOMPARE(result.at(3 + i).patternColor1(), pairs.at(i).first.rgb());
        QCOMPARE(result.at(3 + i).patternColor2(), pairs.at(i).second.rgb());
    }
    // One colour has no partner, so nothing is added.
    QCOMPARE(ZrImageExt::generatePatternedPalette({a}).size(), 1);
    QVERIFY(ZrImageExt::generatePatternedPalette({}).isEmpty());
}

void TstColor::paletteImagePlain()
{
    // The mean of 0 and 254 is 127. The entry has a pattern, which a conversion without patterns
    // must ignore in favour of this mean.
    ZrColor grey = ZrImageExt::generatePattern(ZrColor(0, 0, 0, 255), ZrColor(254, 254, 254, 255));
    const ZrPalette palette = {ZrColor(0, 0, 0, 255), ZrColor(255, 255, 255, 128), grey};
    const QImage source = imageOf(3, 1, {qRgb(10, 10, 10), qRgba(250, 250, 250, 0),
                                         qRgb(120, 130, 125)});
    const QImage result = ZrImageExt::toPaletteImage(source, palette, false);
    QCOMPARE(result.format(), QImage::Format_ARGB32);
    QCOMPARE(result.pixel(0, 0), qRgb(0, 0, 0));
    // The source pixel has alpha 0 and the result 128: alpha comes from the palette entry, not
    // from the image.
    QCOMPARE(result.pixel(1, 0), qRgba(255, 255, 255, 128));
    QCOMPARE(result.pixel(2, 0), qRgb(127, 127, 127));
    QCOMPARE(source.pixel(0, 0), qRgb(10, 10, 10));
}

void TstColor::paletteImagePatterns()
{
    // Grey maps to the pattern of black (first) and white (second).
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const QRgb red = qRgb(255, 0, 0);
    const ZrColor grey = ZrImageExt::generatePattern(ZrColor(black), ZrColor(white));
    const ZrPalette palette = {ZrColor(red), grey};
    const QRgb g = qRgb(128, 128, 128);

    // Row 0: a free start, then after a pair ending white the next pair keeps black
    // first; below a black over white the pair starts white, making a checkerboard;
    // after the red pixel the pixel above decides.
    const QImage image = imageOf(4, 3, {g, g, g, g, g, g, g, g, red, g, g, g});
    // A pattern is laid in pairs of pixels, and the colour left of the pair, or the one above it,
    // decides whether the two colours change places.
    const QImage result = ZrImageExt::toPaletteImage(image, palette, true);
    // In the last row the pair starts at x = 1. Left of it is red, above it black, so black first
    // would repeat the pixel above; it starts white, then black. The pixel at x = 3 starts a new
    // pair and has black to its left and above, so it is white.
    const QList<QRgb> expected = {black, white, black, white, white, black, white, black,
                                  red,   white, black, white};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(result.pixel(i % 4, i / 4), expected.at(i));

    // Left neighbour equal to the first colour swaps; an odd width keeps only the
    // first colour of the last pair.
    const QImage odd = imageOf(3, 1, {qRgb(250, 0, 0), g, g});
    // The mean is (255, 127, 127). The grey is at 16131 from it and at 48897 from plain red, so it
    // takes the pattern, while (250, 0, 0) goes to plain red.
    const ZrPalette redFirst = {ZrColor(red),
                                ZrImageExt::generatePattern(ZrColor(red), ZrColor(white))};
    const QImage oddResult = ZrImageExt::toPaletteImage(odd, redFirst, true);
    QCOMPARE(oddResult.pixel(0, 0), red);
    // The pixel to the left is red, the first colour of the pattern, so the pair is swapped to
    // white and red and no red touches another.
    QCOMPARE(oddResult.pixel(1, 0), white);
    QCOMPARE(oddResult.pixel(2, 0), red);

    // With one pixel there is no room for the second half of the pair, which must not be written
    // past the row.
    const QImage last = ZrImageExt::toPaletteImage(imageOf(1, 1, {g}), palette, true);
    QCOMPARE(last.pixel(0, 0), black);
}

void TstColor::paletteImageEdges()
{
    QVERIFY(ZrImageExt::toPaletteImage(QImage(), {ZrColor(Qt::red)}, true).isNull());
    // Without a palette there is nothing to match, so each pixel becomes the value of a default,
    // invalid colour; the source colours are not passed through.
    const QImage result = ZrImageExt::toPaletteImage(imageOf(2, 1, {qRgb(1, 2, 3), qRgb(4, 5, 6)}),
                                                     {}, false);
    QCOMPARE(result.pixel(0, 0), ZrColor().rgba());
    QCOMPARE(result.pixel(1, 0), ZrColor().rgba());
}

#include "tst_color.moc"

} // namespace

// The images live in memory and nothing is shown, so no GUI application is needed and the test
// runs without a display.
QTEST_GUILESS_MAIN(TstColor)
