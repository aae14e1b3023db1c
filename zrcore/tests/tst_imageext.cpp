/*
 * Checks the picture functions of ZrImageExt. The pixel operations run on images of a few pixels,
 * whose results can be worked out by hand; the loading and saving tests use data built here byte
 * by byte or encoded by the class itself. The load functions return an error text that is empty on
 * success, and most tests compare that text exactly. Several loading tests write files under bare
 * names, so the working folder must be writable.
 */
#include "filebytes.h"
#include "zrimageext.h"

#include <QImageReader>
#include <QTest>

#include <memory>

namespace {

using Zr::ZrImageExt;

// Takes the pixels row by row from the top left. The list must hold at least width * height
// values, as its end is not checked.
QImage imageInFormat(int width, int height, std::initializer_list<QRgb> pixels,
               QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(width, height, format);
    auto it = pixels.begin();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, *it++);
    }
    return image;
}

// A 1x1 uncompressed 24-bit TGA file of the given stored blue, green and red.
QByteArray tinyTga(char blue, char green, char red)
{
    // All zeros but four bytes: byte 2 is the image type, 12 and 14 are the low bytes of width and
    // height, and 16 is the number of bits per pixel.
    QByteArray data(18, '\0');
    data[2] = 2;
    data[12] = 1;
    data[14] = 1;
    data[16] = 24;
    data.append(blue);
    data.append(green);
    data.append(red);
    return data;
}

QByteArray bmpBytes(const QImage& image)
{
    QByteArray bytes;
    ZrImageExt::imageToQByteArray(image, QStringLiteral("BMP"), bytes);
    return bytes;
}

// An 8-bit run-length BMP of 64 by 64 pixels, grey palette, whose data
// paints the bottom row in colour 1 and then ends the bitmap: the other
// rows are skipped.
QByteArray skippingRunLengthBmp()
{
    QByteArray bytes("BM");
    // Appends the low bytes of a value, lowest first, as BMP stores its numbers: 1078 in four
    // bytes becomes 36 04 00 00 in hexadecimal.
    const auto put = [&bytes](quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char((value >> (8 * i)) & 0xFF));
    };
    // The first pair repeats colour 1 for 0x40 = 64 pixels, one full row; the second ends the
    // bitmap. The length is given because the data contains a zero byte, at which a plain string
    // would stop.
    const QByteArray runs("\x40\x01\x00\x01", 4);
    // File header, info header and palette of 256 four-byte entries: the pixel data starts at byte
    // 1078, and the whole file takes 1082.
    constexpr quint32 headers = 14 + 40 + 256 * 4;
    put(headers + quint32(runs.size()), 4);
    put(0, 4);
    put(headers, 4);
    put(40, 4);
    // Width, then height. A positive height means that rows are stored bottom up, so the single
    // run paints y = 63.
    put(64, 4);
    put(64, 4);
    put(1, 2);
    put(8, 2);
    put(1, 4); // eight-bit runs
    put(quint32(runs.size()), 4);
    put(0, 4);
    put(0, 4);
    put(256, 4);
    put(0, 4);
    // Entry i is the grey (i, i, i): colour 1 reads back as qRgb(1, 1, 1), and colour 0, the value
    // of a skipped pixel, as black.
    for (quint32 i = 0; i < 256; ++i)
        put(i * 0x010101, 4);
    return bytes + runs;
}

// QTest runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for the one it is named after.
class TstImageExt : public QObject
{
    Q_OBJECT

private slots:
    void convertColor();
    void convertToTransparent();
    void disableTransparency();
    void borderingImg();
    void copyImageToImage();
    void splitImage();
    void imageToASCII();
    void nullImages();

    void loadByFormat_data();
    void loadByFormat();
    void loadFailures();
    void bmpCutShortIsRefused_data();
    void bmpCutShortIsRefused();
    void bmpRunsSkippedAreZero();
    void imageOverAllocationLimitSaysSo_data();
    void imageOverAllocationLimitSaysSo();
    void imagesList();
    void saveRoundTrip_data();
    void saveRoundTrip();
    void saveUnknownFormat();
};

// A pixel is replaced only if it matches in all four channels, so white with an alpha of 128
// stays. The new colour is stored with its own alpha of 77.
void TstImageExt::convertColor()
{
    const QImage source = imageInFormat(3, 1, {qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 128),
                                         qRgba(1, 2, 3, 255)},
                                  QImage::Format_ARGB32);
    const QImage result = ZrImageExt::convertColor(source, QColor(255, 255, 255),
                                                   QColor(255, 0, 0, 77));
    QCOMPARE(result.pixel(0, 0), qRgba(255, 0, 0, 77));
    QCOMPARE(result.pixel(1, 0), qRgba(255, 255, 255, 128));
    QCOMPARE(result.pixel(2, 0), qRgba(1, 2, 3, 255));
    QCOMPARE(source.pixel(0, 0), qRgba(255, 255, 255, 255));

    // The result is ARGB32 whatever the source format, even when both colours are equal and no
    // pixel changes.
    const QImage rgb = imageInFormat(1, 1, {qRgb(9, 9, 9)}, QImage::Format_RGB888);
    const QImage same = ZrImageExt::convertColor(rgb, QColor(9, 9, 9), QColor(9, 9, 9));
    QCOMPARE(same.format(), QImage::Format_ARGB32);
    QCOMPARE(same.pixel(0, 0), qRgb(9, 9, 9));
}

// Here the match looks at red, green and blue alone: neither the 99 in the colour nor the 20 in
// the second pixel keeps that pixel from being cleared.
void TstImageExt::convertToTransparent()
{
    const QImage source = imageInFormat(3, 1, {qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 20),
                                         qRgba(0, 0, 1, 255)});
    const QImage clear = ZrImageExt::convertToTransparent(source, QColor(0, 0, 0, 99), 0);
    QCOMPARE(clear.format(), QImage::Format_ARGB32);
    QCOMPARE(clear.pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(clear.pixel(1, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(clear.pixel(2, 0), qRgba(0, 0, 1, 255));

    // The alpha is set, not scaled: a pixel of 20 rises to 128. A value of 256 is expected to come
    // out as 0, like its low eight bits, where clamping would give 255.
    const QImage half = ZrImageExt::convertToTransparent(source, Qt::black, 128);
    QCOMPARE(qAlpha(half.pixel(1, 0)), 128);
    QCOMPARE(qAlpha(ZrImageExt::convertToTransparent(source, Qt::black, 256).pixel(0, 0)), 0);
}

// Any pixel less than fully opaque, even one of alpha 254, becomes the given colour without
// blending. The colour's own alpha of 10 is ignored and 255 stored.
void TstImageExt::disableTransparency()
{
    const QImage source = imageInFormat(3, 1, {qRgba(255, 0, 0, 254), qRgba(255, 0, 0, 255),
                                         qRgba(7, 7, 7, 0)});
    const QImage result = ZrImageExt::disableTransparency(source, QColor(0, 0, 255, 10));
    QCOMPARE(result.format(), QImage::Format_ARGB32);
    QCOMPARE(result.pixel(0, 0), qRgba(0, 0, 255, 255));
    QCOMPARE(result.pixel(1, 0), qRgba(255, 0, 0, 255));
    QCOMPARE(result.pixel(2, 0), qRgba(0, 0, 255, 255));
}

void TstImageExt::borderingImg()
{
    const QRgb a = qRgb(10, 0, 0);
    const QRgb b = qRgb(0, 20, 0);
    const QRgb c = qRgb(0, 0, 30);
    const QRgb d = qRgb(40, 40, 40);
    const QImage source = imageInFormat(2, 2, {a, b, c, d});
    QCOMPARE(ZrImageExt::borderingImg(source, 0), source);

    // One pixel is added on each side, so 2 by 2 grows to 4 by 4.
    const QImage framed = ZrImageExt::borderingImg(source, 1);
    QCOMPARE(framed.size(), QSize(4, 4));
    // Each source pixel stretched to a 2x2 block, the source itself in the middle.
    const QList<QRgb> expected = {a, a, b, b, a, a, b, b, c, c, d, d, c, c, d, d};
    // The list runs row by row: i = 6 is x = 2, y = 1, the place of source pixel (1, 0) moved by
    // the border, and holds b.
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(framed.pixel(i % 4, i / 4), expected.at(i));
}

void TstImageExt::copyImageToImage()
{
    QImage tile(12, 32, QImage::Format_ARGB32);
    tile.fill(qRgb(200, 100, 50));

    // A null target is the extreme case of growing: it becomes 12 + 12 wide and 0 + 32 high, just
    // large enough for the tile at its offset.
    QImage grown;
    ZrImageExt::copyImageToImage(grown, 12, 0, tile);
    QCOMPARE(grown.size(), QSize(24, 32));
    QCOMPARE(grown.format(), QImage::Format_RGB32);
    QCOMPARE(grown.pixel(12, 0), qRgb(200, 100, 50));
    QCOMPARE(grown.pixel(23, 31), qRgb(200, 100, 50));
    // What neither image covers is filled, never left as stale memory.
    QCOMPARE(grown.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(grown.pixel(11, 31), qRgb(0, 0, 0));

    // Growing keeps the old pixels at the origin.
    QImage twoTiles = grown;
    // The tile ends at x = 24 + 12 = 36 and y = 16 + 32 = 48, beyond the old 24 by 32, so both
    // sides grow. The area above the tile, such as (30, 5), belongs to neither picture.
    ZrImageExt::copyImageToImage(twoTiles, 24, 16, tile);
    QCOMPARE(twoTiles.size(), QSize(36, 48));
    QCOMPARE(twoTiles.pixel(12, 5), qRgb(200, 100, 50));
    QCOMPARE(twoTiles.pixel(30, 47), qRgb(200, 100, 50));
    QCOMPARE(twoTiles.pixel(30, 5), qRgb(0, 0, 0));

    QImage big(100, 100, QImage::Format_ARGB32);
    big.fill(qRgba(0, 0, 0, 0));
    QImage half(2, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(0, 0, 0, 0));
    half.setPixel(1, 0, qRgba(0, 255, 0, 255));
    // Ends at 98 + 2 and 99 + 1, exactly on the edges, so the target is not enlarged and keeps its
    // ARGB32 format and alpha values.
    ZrImageExt::copyImageToImage(big, 98, 99, half);
    QCOMPARE(big.size(), QSize(100, 100));
    QCOMPARE(big.format(), QImage::Format_ARGB32);
    QCOMPARE(big.pixel(98, 99), qRgba(0, 0, 0, 0));
    QCOMPARE(big.pixel(99, 99), qRgba(0, 255, 0, 255));

    // Negative positions clip.
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::white);
    // Of the 12 by 32 tile only the last two columns and rows land inside: target pixel (1, 1) is
    // tile pixel (11, 31). The target does not grow to the left or upwards.
    ZrImageExt::copyImageToImage(small, -10, -30, tile);
    QCOMPARE(small.size(), QSize(4, 4));
    QCOMPARE(small.pixel(1, 1), qRgb(200, 100, 50));
}

void TstImageExt::splitImage()
{
    QImage source(20, 10, QImage::Format_ARGB32);
    source.fill(qRgba(1, 2, 3, 255));
    source.setPixel(8, 0, qRgba(9, 9, 9, 255));
    // 20 columns in cells of 8 round up to three cells. The last one starts at x = 16, so its
    // columns 4 to 7 have no source pixels and must be zero, while the cell keeps its full size.
    const QList<QImage> cells = ZrImageExt::splitImage(source, 8, 10);
    QCOMPARE(cells.size(), 3);
    QCOMPARE(cells.at(1).pixel(0, 0), qRgba(9, 9, 9, 255));
    QCOMPARE(cells.at(2).size(), QSize(8, 10));
    QCOMPARE(cells.at(2).format(), source.format());
    QCOMPARE(cells.at(2).pixel(3, 9), qRgba(1, 2, 3, 255));
    QCOMPARE(cells.at(2).pixel(4, 0), QRgb(0));
    QCOMPARE(cells.at(2).pixel(7, 9), QRgb(0));
    // A width that divides evenly gives no extra empty cell.
    QCOMPARE(ZrImageExt::splitImage(source, 10, 10).size(), 2);

    // Two columns by two rows: pixel (8, 10) is the top left corner of the lower right cell, the
    // last of the four.
    QImage grid(16, 20, QImage::Format_RGB32);
    grid.fill(Qt::black);
    grid.setPixel(8, 10, qRgb(255, 255, 255));
    const QList<QImage> quarters = ZrImageExt::splitImage(grid, 8, 10);
    QCOMPARE(quarters.size(), 4);
    QCOMPARE(quarters.at(3).pixel(0, 0), qRgb(255, 255, 255));

    // A cell size of zero or below yields an empty list instead of a division by it.
    QVERIFY(ZrImageExt::splitImage(source, 0, 10).isEmpty());
    QVERIFY(ZrImageExt::splitImage(source, 8, -1).isEmpty());
}

// The characters run from light to dark: white gives the space and black the '#'. Mid grey falls
// on '.', and pure red, which is darker, on ':'. The end-of-line text follows each row, the last
// included.
void TstImageExt::imageToASCII()
{
    QImage image = imageInFormat(3, 2, {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128),
                                  qRgba(255, 255, 255, 0), qRgb(255, 0, 0), qRgb(0, 0, 0)});
    const QImage before = image;
    QCOMPARE(ZrImageExt::imageToASCII(image, QStringLiteral("|\n"), QStringLiteral(" .:#")),
             QStringLiteral(" #.|\n :#|\n"));
    // The function is handed an image that is not const, so it is checked to come back unchanged.
    QCOMPARE(image, before);
    // With no characters to choose from, the result is empty altogether, without even the line
    // ends.
    QCOMPARE(ZrImageExt::imageToASCII(image, QStringLiteral("\n"), QString()), QString());
}

// Null input is passed through as a null image, no cells or no text, never as an error.
void TstImageExt::nullImages()
{
    const QImage null;
    QVERIFY(ZrImageExt::convertColor(null, Qt::red, Qt::blue).isNull());
    QVERIFY(ZrImageExt::convertToTransparent(null, Qt::red, 0).isNull());
    QVERIFY(ZrImageExt::disableTransparency(null, Qt::red).isNull());
    QVERIFY(ZrImageExt::borderingImg(null, 3).isNull());
    QVERIFY(ZrImageExt::splitImage(null, 8, 10).isEmpty());
    QImage nullCopy;
    QCOMPARE(ZrImageExt::imageToASCII(nullCopy, QStringLiteral("\n"), QStringLiteral(" #")),
             QString());
}

// The format is both input and output: an empty one is filled in from the file's suffix in upper
// case, while a given one is used and left as written. In the last row the suffix names no format,
// so the given one must decide.
void TstImageExt::loadByFormat_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("formatAfter");

    QTest::newRow(".tga, empty format") << "a.tga" << "" << "TGA";
    QTest::newRow(".Tga, empty format") << "b.Tga" << "" << "TGA";
    QTest::newRow("lower-case tga format") << "c.img" << "tga" << "tga";
}

void TstImageExt::loadByFormat()
{
    QFETCH(QString, fileName);
    QFETCH(QString, format);
    QFETCH(QString, formatAfter);

    // The file stores blue, green, red, so the 255 in third place has to come out as red. Swapped
    // channels would show as blue.
    QVERIFY(writeFileBytes(fileName, tinyTga(0, 0, char(255))));
    QImage image;
    QCOMPARE(ZrImageExt::imageFromFile(fileName, format, image), QString());
    QCOMPARE(format, formatAfter);
    QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));

    QList<QImage*> images;
    // The first call may have filled in the format, so the rows that began with an empty one start
    // from empty again for the list function.
    QString listFormat = formatAfter == QLatin1String("tga") ? formatAfter : QString();
    QCOMPARE(ZrImageExt::imagesFromFile(fileName, listFormat, images), QString());
    QCOMPARE(images.size(), 1);
    // The caller owns the images put in the list, hence the smart pointer.
    std::unique_ptr<QImage> owned(images.first());
    QCOMPARE(owned->pixel(0, 0), qRgb(255, 0, 0));
}

void TstImageExt::loadFailures()
{
    // Without a suffix Qt's readers decide by content, and none of them reads TGA.
    QVERIFY(writeFileBytes(QStringLiteral("nosuffix"), tinyTga(0, 0, 1)));
    // A green pixel set beforehand: the checks for green below show that a failed load leaves the
    // caller's image alone.
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::green);
    QString format;
    QCOMPARE(ZrImageExt::imageFromFile(QStringLiteral("nosuffix"), format, image),
             QStringLiteral("Unsupported image format!"));
    QVERIFY(format.isEmpty());

    QImage bmp(2, 2, QImage::Format_RGB32);
    bmp.fill(Qt::blue);
    QVERIFY(bmp.save(QStringLiteral("picture.bmp"), "BMP"));
    // A format that is given is binding. The file is a valid BMP, but it is not tried as one, and
    // the format is not corrected either.
    format = QStringLiteral("PNG");
    QCOMPARE(ZrImageExt::imageFromFile(QStringLiteral("picture.bmp"), format, image),
             QStringLiteral("Unsupported image format!"));
    QCOMPARE(format, QStringLiteral("PNG"));
    QCOMPARE(image.pixel(0, 0), qRgb(0, 255, 0));

    format.clear();
    const QString missing = ZrImageExt::imageFromFile(QStringLiteral("missing.png"), format, image);
    QVERIFY2(missing.startsWith(QStringLiteral("Couldn't open file: 'missing.png'!")),
             qPrintable(missing));
    // The suffix has already been turned into a format by the time opening the file fails.
    QCOMPARE(format, QStringLiteral("PNG"));

    // Type 3 instead of 2 makes the header unsupported. The mixed-case name still selects the TGA
    // reader.
    QByteArray badTga = tinyTga(0, 0, 0);
    badTga[2] = 3;
    QVERIFY(ZrImageExt::imageFromQByteArray(badTga, QStringLiteral("Tga"), image)
                .startsWith(QStringLiteral("Unsupported type: 3. TGA header: ")));
    QCOMPARE(image.pixel(0, 0), qRgb(0, 255, 0));
}

// Rows of whole words in every depth: no padding left unset.
QImage diagonal()
{
    // BMP rows are padded to four bytes. 64 pixels take 192, 64 and 8 bytes at 24, 8 and 1 bits,
    // so every row already ends on such a boundary.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int y = 0; y < picture.height(); ++y)
        picture.setPixel(y, y, qRgb(255, 255, 255));
    return picture;
}

void TstImageExt::bmpCutShortIsRefused_data()
{
    QTest::addColumn<QByteArray>("whole");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("kept");
    const struct
    {
        const char* name;
        QImage::Format pixels;
    } kinds[] = {{"24-bit", QImage::Format_RGB32},
                 {"8-bit", QImage::Format_Indexed8},
                 {"1-bit", QImage::Format_Mono}};
    for (const auto& kind : kinds) {
        // The cuts of 60 and 30 bytes are fixed: the headers take 14 + 40 = 54 bytes, so 30 stops
        // inside them and 60 just behind.
        const QByteArray whole = bmpBytes(diagonal().convertToFormat(kind.pixels));
        // In the last row, in the pixels, in the palette or masks, in the header.
        const int cuts[] = {int(whole.size()) - 1, int(whole.size()) / 2, 60, 30};
        // Each cut is tried with the format named and with it left to the content, since both ways
        // must refuse the data.
        for (const int kept : cuts) {
            QTest::addRow("%s, %d bytes kept", kind.name, kept) << whole << "BMP" << kept;
            QTest::addRow("%s, %d bytes kept, format by content", kind.name, kept)
                << whole << QString() << kept;
        }
    }
}

// Qt's reader keeps what it read of a BMP cut short and leaves the rest as
// memory held it; such an image is refused, and the whole one read.
void TstImageExt::bmpCutShortIsRefused()
{
    QFETCH(QByteArray, whole);
    QFETCH(QString, format);
    QFETCH(int, kept);
    // A successful or partial read would change this size, which is checked after the refusal.
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::green);
    QCOMPARE(ZrImageExt::imageFromQByteArray(whole.left(kept), format, image),
             QStringLiteral("The image data ends before its pixels do!"));
    QCOMPARE(image.size(), QSize(1, 1));
    QVERIFY(writeFileBytes(QStringLiteral("cut.bmp"), whole.left(kept)));
    QString fileFormat;
    QCOMPARE(ZrImageExt::imageFromFile(QStringLiteral("cut.bmp"), fileFormat, image),
             QStringLiteral("The image data ends before its pixels do!"));

    // The same data uncut must load, which shows that the cut alone was the cause of the refusal.
    // Black and white survive all three depths, so one picture serves for comparison.
    QCOMPARE(ZrImageExt::imageFromQByteArray(whole, format, image), QString());
    QCOMPARE(image.convertToFormat(QImage::Format_RGB32), diagonal());
}

// The pixels a run-length BMP skips are zero, never what memory held.
void TstImageExt::bmpRunsSkippedAreZero()
{
    QImage image;
    QCOMPARE(ZrImageExt::imageFromQByteArray(skippingRunLengthBmp(), QStringLiteral("BMP"), image),
             QString());
    QCOMPARE(image.size(), QSize(64, 64));
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            QCOMPARE(image.pixel(x, y), y == 63 ? qRgb(1, 1, 1) : qRgb(0, 0, 0));
    }
}

void TstImageExt::imageOverAllocationLimitSaysSo_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QImage::Format>("pixels");
    QTest::newRow("named format") << QStringLiteral("png") << QImage::Format_RGB32;
    QTest::newRow("format by content") << QString() << QImage::Format_RGB32;
    // 1 MB in the file's own 8 bits a pixel, but Qt measures 32.
    QTest::newRow("8-bit grey") << QStringLiteral("png") << QImage::Format_Grayscale8;
}

void TstImageExt::imageOverAllocationLimitSaysSo()
{
    QFETCH(QString, format);
    QFETCH(QImage::Format, pixels);
    // Encoded before the limit is lowered. At 32 bits a pixel, 1024 * 1024 * 4 bytes make 4 MB.
    QImage big(1024, 1024, pixels);
    big.fill(Qt::darkCyan);
    QByteArray png;
    QVERIFY(ZrImageExt::imageToQByteArray(big, QStringLiteral("PNG"), png));
    QVERIFY(writeFileBytes(QStringLiteral("big.png"), png));
    const int limit = QImageReader::allocationLimit();
    // 4 MB of pixels over a limit of 1 MB, as an 8192 by 8192 image is over Qt's default.
    QImageReader::setAllocationLimit(1);
    QImage image;
    const QString fromBytes = ZrImageExt::imageFromQByteArray(png, format, image);
    QString fileFormat;
    const QString fromFile = ZrImageExt::imageFromFile(QStringLiteral("big.png"), fileFormat, image);
    // The limit applies to the whole process. It is restored before the comparisons because a
    // failing one returns at once and would leave the later tests with 1 MB.
    QImageReader::setAllocationLimit(limit);
    const QString message =
        QStringLiteral("Image of 1024x1024 pixels exceeds the allocation limit of 1 MB!");
    QCOMPARE(fromBytes, message);
    QCOMPARE(fromFile, message);
    QVERIFY(image.isNull());
}

void TstImageExt::imagesList()
{
    auto earlier = std::make_unique<QImage>(3, 3, QImage::Format_RGB32);
    // The list only borrows the pointer; the test keeps the ownership.
    QList<QImage*> images{earlier.get()};
    QCOMPARE(ZrImageExt::imagesFromQByteArray(QByteArray("junk"), QStringLiteral("PNG"), images),
             QStringLiteral("Unsupported image format!"));
    QVERIFY(images.isEmpty());
    // Emptying the list must not delete what it pointed to: this would read freed memory, and the
    // unique_ptr would delete it a second time.
    QCOMPARE(earlier->size(), QSize(3, 3));

    QByteArray png;
    QVERIFY(ZrImageExt::imageToQByteArray(*earlier, QStringLiteral("PNG"), png));
    images.append(earlier.get());
    QCOMPARE(ZrImageExt::imagesFromQByteArray(png, QString(), images), QString());
    QCOMPARE(images.size(), 1);
    // The list is replaced, not added to: the earlier pointer is gone and a newly made image,
    // owned by the caller, stands in its place.
    QVERIFY(images.first() != earlier.get());
    std::unique_ptr<QImage> owned(images.first());
    QCOMPARE(owned->size(), QSize(3, 3));
}

void TstImageExt::saveRoundTrip_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("BMP") << "BMP" << true;
    QTest::newRow("PNG") << "png" << true;
    // JPEG alters pixel values, so for this row only the size is compared.
    QTest::newRow("JPEG") << "JPEG" << false;
}

void TstImageExt::saveRoundTrip()
{
    QFETCH(QString, format);
    QFETCH(bool, lossless);

    // Five pixels of 24 bits take 15 bytes, which a BMP row pads to 16, so wrong row padding would
    // show. The colours reach at most 160 and 180 and never overflow.
    QImage source(5, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            source.setPixel(x, y, qRgb(40 * x, 60 * y, 100));
    // Old content shows whether the encoded data replaces the array or is appended to it.
    QByteArray data("previous");
    QVERIFY(ZrImageExt::imageToQByteArray(source, format, data));
    QVERIFY(!data.startsWith("previous"));

    QImage decoded;
    QCOMPARE(ZrImageExt::imageFromQByteArray(data, format, decoded), QString());
    QCOMPARE(decoded.size(), source.size());
    if (lossless) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(decoded.pixel(x, y), source.pixel(x, y));
    }
    if (format == QLatin1String("BMP"))
        QVERIFY(data.startsWith("BM"));
}

// An unknown format name is reported through the return value.
void TstImageExt::saveUnknownFormat()
{
    QByteArray data;
    QVERIFY(!ZrImageExt::imageToQByteArray(QImage(2, 2, QImage::Format_RGB32),
                                           QStringLiteral("NOSUCH"), data));
}

#include "tst_imageext.moc"

} // namespace

// QImage works without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TstImageExt)
