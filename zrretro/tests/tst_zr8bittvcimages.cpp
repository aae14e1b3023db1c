/*
 * Checks how images become packed bytes, two pixels to a byte, and how bytes become images again,
 * for plain pictures and for masked sprites. Helpers build images from pixel lists and flatten
 * them again, so results compare as lists. Each row starts on a new byte, so an odd width leaves
 * the last right pixel unused. A sprite frame is a block of pixel bytes followed by an equally
 * long block of mask bytes, and a sprite is its frames one after another. Decoded sprites are
 * opaque, and fully masked pixels come back white.
 */
#include "testutil_bytes.h"
#include "zr8bittvccolor16.h"

#include <QTest>

namespace {

using namespace Zr;

// QImage::pixel() returns alpha 0xFF for an opaque image, so the constants carry it too.
const QRgb black = 0xFF000000;
const QRgb white = 0xFFFFFFFF;
const QRgb lightRed = 0xFFFF0000;
const QRgb lightGreen = 0xFF00FF00;
const QRgb lightBlue = 0xFF0000FF;
const QRgb lightMagenta = 0xFFFF00FF;
const QRgb lightCyan = 0xFF00FFFF;
const QRgb darkRed = 0xFF920000;
const QRgb darkBlue = 0xFF000092;
const QRgb darkCyan = 0xFF009292;
const QRgb gray = 0xFF929292;

// Every ZrTVC16Colors value in enumeration order, with the RGB it shows.
const QRgb valueRgb[16] = {0xFF000000, 0xFF000092, 0xFF920000, 0xFF920092, 0xFF009200, 0xFF009292,
                           0xFF929200, 0xFF929292, 0xFF000000, 0xFF0000FF, 0xFFFF0000, 0xFFFF00FF,
                           0xFF00FF00, 0xFF00FFFF, 0xFFFFFF00, 0xFFFFFFFF};
// Parallel to valueRgb by index: entry 10 is 136 and shows 0xFFFF0000. Entries 0 and 8 both show
// black.
const int values[16] = {0, 2, 8, 10, 32, 34, 40, 42, 128, 130, 136, 138, 160, 162, 168, 170};

// Pixels run row by row: with width 3, entry 4 lands at x 1, y 1. The list must hold width *
// height entries, because a new QImage starts uninitialised. Drawing in ARGB32 keeps alpha until
// the final conversion, where the default RGB32 drops it.
QImage imageOf(int width, int height, const QList<QRgb>& pixels,
               QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int i = 0; i < pixels.size(); ++i)
        image.setPixel(i % width, i / width, pixels.at(i));
    return image.convertToFormat(format);
}

QList<QRgb> pixelsOf(const QImage& image)
{
    QList<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            pixels.append(image.pixel(x, y));
    }
    return pixels;
}

const QColor magentaKey(255, 0, 255);

class TstZr8BitTVCImages : public QObject
{
    Q_OBJECT

private slots:
    void toBin_data();
    void toBin();
    void fromBin_data();
    void fromBin();
    void readerImageToBin();
    void allPixelPairsRoundTrip();
    void oddSizesRoundTrip_data();
    void oddSizesRoundTrip();
    void coloredImage();
    void spriteFrame_data();
    void spriteFrame();
    void fromSpriteFrame();
    void sprite();
    void shortSpriteData();
    void refusedSizes();
};

// The left value is or'ed with the right one shifted by one: 136 | (160 >> 1) = 216. The unpaired
// blue pixel stays in the left half as 130, with the right bits zero.
void TstZr8BitTVCImages::toBin_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("red green blue") << imageOf(3, 1, {lightRed, lightGreen, lightBlue})
                                    << bytesOf({216, 130});
    QTest::newRow("fifteen colours")
        << imageOf(15, 1,
                   {black, darkBlue, darkRed, 0xFF920092, 0xFF009200, darkCyan, 0xFF929200, gray,
                    lightBlue, lightRed, lightMagenta, lightGreen, lightCyan, 0xFFFFFF00, white})
        << bytesOf({0x01, 0x0D, 0x31, 0x3D, 0xC6, 0xDA, 0xF6, 0xAA});
    QTest::newRow("one pixel") << imageOf(1, 1, {white}) << bytesOf({0xAA});
    QTest::newRow("one column") << imageOf(1, 3, {lightRed, darkBlue, white})
                                << bytesOf({0x88, 0x02, 0xAA});
    // Rows are padded one by one: six pixels would fit in three bytes, but two rows of three take
    // four.
    QTest::newRow("three by two")
        << imageOf(3, 2, {white, black, darkRed, gray, lightCyan, lightGreen})
        << bytesOf({0xAA, 0x08, 0x7B, 0xA0});
    // ARGB32 is needed here, since the default format would drop the low alphas before the
    // conversion sees them.
    QTest::newRow("alpha ignored")
        << imageOf(2, 1, {qRgba(255, 0, 0, 0), qRgba(0, 0, 146, 10)}, QImage::Format_ARGB32)
        << bytesOf({0x89});
    QTest::newRow("nearest colours") << imageOf(2, 1, {qRgb(200, 10, 10), qRgb(201, 0, 0)})
                                     << bytesOf({0x4C});
    QTest::newRow("24-bit image") << imageOf(2, 1, {lightRed, lightBlue}, QImage::Format_RGB888)
                                  << bytesOf({0xC9});
    QTest::newRow("null image") << QImage() << QByteArray();
}

void TstZr8BitTVCImages::toBin()
{
    QFETCH(QImage, image);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Zr8BitTVCColor16::QImageToTVC16Bin(image), bytes);
}

// The height follows from the data: a row takes (width + 1) / 2 bytes and the row count is rounded
// up. Six bytes make three rows at width 4 and also at width 3.
void TstZr8BitTVCImages::fromBin_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("width");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRgb>>("pixels");

    const QByteArray six = bytesOf({0x89, 0xFF, 0x00, 0x55, 0xAA, 0xC0});
    QTest::newRow("red green blue") << bytesOf({216, 130}) << 3 << QSize(3, 1)
                                    << QList<QRgb>{lightRed, lightGreen, lightBlue};
    QTest::newRow("six bytes, width 4")
        << six << 4 << QSize(4, 3)
        << QList<QRgb>{lightRed, darkBlue, white, white, black, black, black,
                       white,    white,    black, black, black};
    // The right half of each row's second byte is padding and is dropped, so 0xFF yields one white
    // pixel here.
    QTest::newRow("six bytes, width 3")
        << six << 3 << QSize(3, 3)
        << QList<QRgb>{lightRed, darkBlue, white, black, black, black, white, black, black};
    QTest::newRow("width 1") << bytesOf({0x88, 0x03}) << 1 << QSize(1, 2)
                             << QList<QRgb>{lightRed, darkBlue};
    // Three bytes make one and a half rows, and the pixels without data are black.
    QTest::newRow("partial last row") << bytesOf({0xFF, 0xFF, 0xFF}) << 4 << QSize(4, 2)
                                      << QList<QRgb>{white, white, white, white,
                                                     white, white, black, black};
    QTest::newRow("empty") << QByteArray() << 4 << QSize(0, 0) << QList<QRgb>{};
}

void TstZr8BitTVCImages::fromBin()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, width);
    QFETCH(QSize, size);
    QFETCH(QList<QRgb>, pixels);

    const QImage image = Zr8BitTVCColor16::QImageFromTVC16Bin(bytes, width);
    QCOMPARE(image.size(), size);
    // Empty input gives a null image, which has no RGB32 format to check.
    if (!image.isNull())
        QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(pixelsOf(image), pixels);
}

// An odd-sized picture read by Qt's own PPM reader.
void TstZr8BitTVCImages::readerImageToBin()
{
    const QByteArray ppm = "P3 5 3 255\n"
                           "255 0 0  0 255 0  0 0 255  255 255 255  0 0 0\n"
                           "146 146 146  146 0 146  0 146 146  255 255 0  0 255 255\n"
                           "146 0 0  0 0 146  255 0 255  146 146 0  0 146 0\n";
    const QImage image = QImage::fromData(ppm, "PPM");
    QCOMPARE(image.size(), QSize(5, 3));
    const QByteArray expected = bytesOf({0xD8, 0xD7, 0x00, 0x2F, 0x76, 0xA2, 0x09, 0x9E, 0x20});
    QCOMPARE(Zr8BitTVCColor16::QImageToTVC16Bin(image), expected);
    QCOMPARE(pixelsOf(Zr8BitTVCColor16::QImageFromTVC16Bin(expected, 5)),
             pixelsOf(image.convertToFormat(QImage::Format_RGB32)));
}

// Row i holds the 16 pairs of value i with every value.
void TstZr8BitTVCImages::allPixelPairsRoundTrip()
{
    QList<QRgb> pixels;
    QByteArray expected;
    for (int left = 0; left < 16; ++left) {
        for (int right = 0; right < 16; ++right) {
            pixels << valueRgb[left] << valueRgb[right];
            // 128 shows black and is packed as 0, so its row of bytes equals that of value 0. The
            // pixels still survive exactly, because both values have the same RGB.
            const int shownLeft = values[left] == 128 ? 0 : values[left];
            const int shownRight = values[right] == 128 ? 0 : values[right];
            expected.append(static_cast<char>(shownLeft | (shownRight >> 1)));
        }
    }
    const QImage image = imageOf(32, 16, pixels);
    const QByteArray bytes = Zr8BitTVCColor16::QImageToTVC16Bin(image);
    QCOMPARE(bytes, expected);
    QCOMPARE(pixelsOf(Zr8BitTVCColor16::QImageFromTVC16Bin(bytes, 32)), pixels);
}

void TstZr8BitTVCImages::oddSizesRoundTrip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1x1") << QSize(1, 1);
    QTest::newRow("7x5") << QSize(7, 5);
    QTest::newRow("12x32 tile") << QSize(12, 32);
    QTest::newRow("13x1") << QSize(13, 1);
    QTest::newRow("1x9") << QSize(1, 9);
}

void TstZr8BitTVCImages::oddSizesRoundTrip()
{
    QFETCH(QSize, size);
    QList<QRgb> pixels;
    // The index moves by 7 or 8 modulo 16 at each step, so neighbouring pixels always differ. For
    // i = 3 it is (21 + 1) % 16 = 6.
    for (int i = 0; i < size.width() * size.height(); ++i)
        pixels << valueRgb[(i * 7 + i / 3) % 16];
    const QImage image = imageOf(size.width(), size.height(), pixels);
    const QByteArray bytes = Zr8BitTVCColor16::QImageToTVC16Bin(image);
    // The division comes before the multiplication, so padding counts per row: 7x5 gives 4 * 5 =
    // 20 bytes.
    QCOMPARE(bytes.size(), qsizetype((size.width() + 1) / 2 * size.height()));
    const QImage back = Zr8BitTVCColor16::QImageFromTVC16Bin(bytes, size.width());
    QCOMPARE(back.size(), size);
    QCOMPARE(pixelsOf(back), pixels);
}

void TstZr8BitTVCImages::coloredImage()
{
    const QImage image = imageOf(3, 2,
                                 {qRgb(200, 10, 10), qRgb(73, 0, 0), qRgb(10, 0, 240),
                                  qRgb(201, 0, 0), qRgb(200, 200, 200), lightCyan},
                                 QImage::Format_RGB888);
    const QImage colored = Zr8BitTVCColor16::QImageToTVC16ColoredQImage(image);
    QCOMPARE(colored.format(), QImage::Format_RGB32);
    QCOMPARE(colored.size(), QSize(3, 2));
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(pixelsOf(colored),
             (QList<QRgb>{darkRed, black, lightBlue, lightRed, gray, lightCyan}));
    QVERIFY(Zr8BitTVCColor16::QImageToTVC16ColoredQImage(QImage()).isNull());
}

// A transparent pixel has zero colour bits and all its mask bits set, 0xAA on the left and 0x55 on
// the right; an opaque one has a zero mask. In the first row the masks are 170 for the left
// magenta, and 255 for the other magenta plus the unused pixel, which counts as transparent.
void TstZr8BitTVCImages::spriteFrame_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QColor>("transparent");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("odd width") << imageOf(3, 1, {lightMagenta, lightRed, lightMagenta})
                               << magentaKey << bytesOf({68, 0, 170, 255});
    // The key must match exactly, so (254, 0, 255) stays visible as light magenta, 138 >> 1 =
    // 0x45. Alpha 254 is already enough to make a pixel transparent.
    QTest::newRow("see-through pixels")
        << imageOf(2, 2,
                   {qRgba(10, 200, 30, 0), qRgb(254, 0, 255), qRgba(255, 0, 0, 254), darkBlue},
                   QImage::Format_ARGB32)
        << magentaKey << bytesOf({0x45, 0x01, 0xAA, 0xAA});
    QTest::newRow("nothing transparent") << imageOf(2, 2, {white, gray, darkCyan, lightRed})
                                         << magentaKey << bytesOf({0xBF, 0x66, 0x00, 0x00});
    // The key is matched by its RGB, so its own alpha of 0 makes no difference.
    QTest::newRow("key given with alpha 0") << imageOf(2, 1, {lightRed, lightMagenta})
                                            << QColor(255, 0, 255, 0) << bytesOf({0x88, 0x55});
    QTest::newRow("other key") << imageOf(2, 1, {lightMagenta, black}) << QColor(0, 0, 0)
                               << bytesOf({0x8A, 0x55});
    QTest::newRow("one column") << imageOf(1, 2, {lightRed, lightMagenta}) << magentaKey
                                << bytesOf({0x88, 0x00, 0x55, 0xFF});
    QTest::newRow("null image") << QImage() << magentaKey << QByteArray();
}

void TstZr8BitTVCImages::spriteFrame()
{
    QFETCH(QImage, image);
    QFETCH(QColor, transparent);
    QFETCH(QByteArray, frame);
    QCOMPARE(Zr8BitTVCColor16::QImageToTVC16SpriteFrame(image, transparent), frame);
    // A sprite of one frame is the bare frame, with no header around it.
    QCOMPARE(Zr8BitTVCColor16::QImagesToTVC16Sprite({image}, transparent), frame);
}

void TstZr8BitTVCImages::fromSpriteFrame()
{
    // The result equals each pixel byte or'ed with its mask byte: 68 | 170 = 0xEE is white and
    // light red.
    QImage image = Zr8BitTVCColor16::QImageFromTVC16SpriteFrame(bytesOf({68, 0, 170, 255}), 3);
    QCOMPARE(image.size(), QSize(3, 1));
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(pixelsOf(image), (QList<QRgb>{white, lightRed, white}));

    // An odd byte count leaves the last byte out of both planes.
    const QByteArray oddFrame = bytesOf({0x02, 0x41, 0x01, 0x00, 0x99});
    // Five bytes give two planes of two: 0x02 | 0x01 = 0x03 is two dark blue pixels, and 0x41 |
    // 0x00 is black and light blue. A partly set mask thus adds colour bits and does not force
    // white.
    image = Zr8BitTVCColor16::QImageFromTVC16SpriteFrame(oddFrame, 2);
    QCOMPARE(image.size(), QSize(2, 2));
    QCOMPARE(pixelsOf(image), (QList<QRgb>{darkBlue, darkBlue, black, lightBlue}));

    // One byte halves to planes of zero length, so no image results.
    QVERIFY(Zr8BitTVCColor16::QImageFromTVC16SpriteFrame(bytesOf({7}), 2).isNull());
}

void TstZr8BitTVCImages::sprite()
{
    const QImage first = imageOf(4, 2, {lightMagenta, white, lightRed, lightMagenta, darkBlue,
                                        lightMagenta, lightMagenta, lightMagenta});
    const QImage second = imageOf(4, 2, QList<QRgb>(8, lightGreen));
    // A 4x2 frame takes 4 pixel bytes and 4 mask bytes, so the second frame starts at byte 8. Its
    // green pairs are 0xA0 | 0x50 = 0xF0 with a zero mask.
    const QByteArray bytes = Zr8BitTVCColor16::QImagesToTVC16Sprite({first, second}, magentaKey);
    QCOMPARE(bytes, bytesOf({0x55, 0x88, 0x02, 0x00, 0xAA, 0x55, 0x55, 0xFF,
                             0xF0, 0xF0, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00}));

    const QList<QImage> frames = Zr8BitTVCColor16::QImagesFromTVC16Sprite(bytes, 4, 2);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).size(), QSize(4, 2));
    QCOMPARE(pixelsOf(frames.at(0)),
             (QList<QRgb>{white, white, lightRed, white, darkBlue, white, white, white}));
    QCOMPARE(pixelsOf(frames.at(1)), QList<QRgb>(8, lightGreen));

    QVERIFY(Zr8BitTVCColor16::QImagesToTVC16Sprite({}, magentaKey).isEmpty());
    QVERIFY(Zr8BitTVCColor16::QImagesFromTVC16Sprite(QByteArray(), 4, 2).isEmpty());
}

// A short last frame decodes from the bytes it has and reads nothing beyond.
void TstZr8BitTVCImages::shortSpriteData()
{
    // Two full frames use 16 bytes. The three left over give one pixel byte and one mask byte:
    // 0x88 | 0x41 = 0xC9 is light red and light blue, and the rest of the row is black.
    const QByteArray bytes = QByteArray(16, '\0') + bytesOf({0x88, 0x41, 0x00});
    const QList<QImage> frames = Zr8BitTVCColor16::QImagesFromTVC16Sprite(bytes, 4, 2);
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames.at(2).size(), QSize(4, 1));
    QCOMPARE(pixelsOf(frames.at(2)), (QList<QRgb>{lightRed, lightBlue, black, black}));
}

void TstZr8BitTVCImages::refusedSizes()
{
    const QRegularExpression refused(QStringLiteral("refused"));
    for (const int width : {0, -3}) {
        // A warning must be announced before the call that prints it, and each announcement covers
        // one message. The test fails if the warning does not appear, so the refusal has to be
        // reported as well as returned.
        QTest::ignoreMessage(QtWarningMsg, refused);
        QVERIFY(Zr8BitTVCColor16::QImageFromTVC16Bin(bytesOf({1, 2}), width).isNull());
        QTest::ignoreMessage(QtWarningMsg, refused);
        QVERIFY(Zr8BitTVCColor16::QImageFromTVC16SpriteFrame(bytesOf({1, 2}), width).isNull());
        QTest::ignoreMessage(QtWarningMsg, refused);
        QVERIFY(Zr8BitTVCColor16::QImagesFromTVC16Sprite(bytesOf({1, 2}), width, 2).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, refused);
        // Here the bad number is passed as the height, beside a valid width of 2.
        QVERIFY(Zr8BitTVCColor16::QImagesFromTVC16Sprite(bytesOf({1, 2}), 2, width).isEmpty());
    }
}

#include "tst_zr8bittvcimages.moc"

} // namespace

QTEST_GUILESS_MAIN(TstZr8BitTVCImages)
