/*
 * Checks the TGA decoder with files from three sources: a small writer, ImageMagick's convert, and
 * bytes worked out by hand. The decoder hands back an empty string on success and an error text
 * otherwise, so most tests compare that text first and the picture after it. For the writer's
 * files, a sample picture is turned into bytes, decoded and compared pixel by pixel with the
 * source. Other tests feed in false headers, cut or randomly changed data and pictures around Qt's
 * allocation limit, and check that a refused file leaves the caller's image alone. Some tests
 * write files with fixed names into the current folder, which must be writable.
 */
#include "filebytes.h"
#include "specialfiles.h"
#include "zrimageext.h"
#include "zrtgaheader.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

namespace {

using Zr::ZrImageExt;
using Zr::ZrTGAHeader;

// A small TGA writer after the published layout, independent of the reader.
struct TgaWriter
{
    // The fields are set before file() is called. Type 2 stores plain true-colour pixels and type
    // 10 the same pixels in run-length packets; the depth must be 24 or 32 to match what
    // pixelBytes() writes.
    quint8 imageType = 2;
    quint8 pixelDepth = 24;
    quint8 description = 0;
    QByteArray id;
    quint8 colorMapType = 0;
    quint16 colorMapLength = 0;
    quint8 colorMapEntrySize = 0;

    QByteArray header(int width, int height) const
    {
        // Bytes not set below, such as the origin, stay zero. Numbers of two bytes are stored low
        // byte first: a width of 258 gives 2 in byte 12 and 1 in byte 13.
        QByteArray h(18, '\0');
        h[0] = char(id.size());
        h[1] = char(colorMapType);
        h[2] = char(imageType);
        h[3] = 7; // first colour-map entry, shown in the header text only
        h[5] = char(colorMapLength & 0xFF);
        h[6] = char(colorMapLength >> 8);
        h[7] = char(colorMapEntrySize);
        h[12] = char(width & 0xFF);
        h[13] = char(width >> 8);
        h[14] = char(height & 0xFF);
        h[15] = char(height >> 8);
        h[16] = char(pixelDepth);
        h[17] = char(description);
        return h;
    }

    QByteArray colorMap() const
    {
        QByteArray map;
        // The map is filler that the decoder has to step over; 256 entries of 24 bits make 768
        // bytes. If it were skipped by a wrong amount, every pixel after it would be shifted.
        if (colorMapType == 1) {
            for (int i = 0; i < colorMapLength * (colorMapEntrySize / 8); ++i)
                map.append(char(0xA5));
        }
        return map;
    }

    // Pixels stored blue, green, red (and alpha), rows in the order of the direction bit.
    QByteArray pixelBytes(const QImage& image) const
    {
        QByteArray bytes;
        const bool topDown = description & 0x20;
        for (int row = 0; row < image.height(); ++row) {
            // Without the direction bit the bottom row is stored first: in a picture of five rows,
            // row 0 of the file is y = 4.
            const int y = topDown ? row : image.height() - 1 - row;
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                bytes.append(char(qBlue(p)));
                bytes.append(char(qGreen(p)));
                bytes.append(char(qRed(p)));
                if (pixelDepth == 32)
                    bytes.append(char(qAlpha(p)));
            }
        }
        return bytes;
    }

    // Greedy packets: runs of two or more equal pixels become run-length packets.
    QByteArray runLength(const QByteArray& pixels) const
    {
        // Pixels are compared as whole groups of bytes, so a run needs equal alpha as well at 32
        // bits. The rows arrive as one flat sequence, and a packet may therefore cross the end of
        // a row.
        const int bpp = pixelDepth / 8;
        const int count = int(pixels.size()) / bpp;
        auto at = [&](int i) { return pixels.mid(qsizetype(i) * bpp, bpp); };
        QByteArray out;
        int i = 0;
        while (i < count) {
            int run = 1;
            // A packet holds its count minus one in seven bits, so 128 pixels is the most it can
            // carry.
            while (i + run < count && run < 128 && at(i + run) == at(i))
                ++run;
            if (run >= 2) {
                // The top bit marks a run and the rest is the count minus one: four equal pixels
                // give 128 + 3 = 131, followed by the pixel once.
                out.append(char(127 + run));
                out.append(at(i));
                i += run;
                continue;
            }
            // The pixel at i differs from its successor or is the last one, so it belongs in a raw
            // packet. The packet grows until the next pixel starts a run: for A B C C it takes A
            // and B and leaves both C for a run packet. The very last pixel has no successor to
            // compare with and is simply taken.
            int raw = 1;
            while (i + raw < count && raw < 128
                   && (i + raw + 1 >= count || at(i + raw) != at(i + raw + 1)))
                ++raw;
            // The top bit stays clear for raw pixels: two of them give a header of 1.
            out.append(char(raw - 1));
            out.append(pixels.mid(qsizetype(i) * bpp, qsizetype(raw) * bpp));
            i += raw;
        }
        return out;
    }

    // The parts must come in this order: header, ID, colour map, pixels. The header carries the
    // lengths of the ID and the map, which is how a reader finds the first pixel.
    QByteArray file(const QImage& image) const
    {
        const QByteArray pixels = pixelBytes(image);
        return header(image.width(), image.height()) + id + colorMap()
               + (imageType == 10 ? runLength(pixels) : pixels);
    }
};

QImage sampleImage(bool withAlpha)
{
    // Seven pixels of three bytes make 21, which is no multiple of four, so a decoder that ignored
    // the row padding of QImage would shift the rows. The format is not premultiplied, so colours
    // keep their exact values at low alpha.
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Runs on the left half, varied pixels on the right, for both packet kinds.
            const int r = x < 3 ? 200 : 30 * x + y;
            const int g = x < 3 ? 10 * y : 17 * x;
            const int b = x < 3 ? 90 : 255 - 40 * y;
            // At x = 6 the sum passes 255 from y = 2 on. qRgba() keeps the low eight bits, so 40 *
            // 6 + 10 * 4 = 280 is stored as 24.
            const int a = withAlpha ? (x < 3 ? 255 : 40 * x + 10 * y) : 255;
            image.setPixel(x, y, qRgba(r, g, b, a));
        }
    }
    return image;
}

// pixel() gives the same kind of value for every format, so an RGB888 result can be compared with
// an ARGB32 source. A failed check returns from this helper only: the test is marked as failed,
// but its caller carries on.
void compareImages(const QImage& actual, const QImage& expected)
{
    // Different sizes end the comparison here, before a pixel outside the image could be asked
    // for.
    QCOMPARE(actual.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                                     .arg(QString::number(x), QString::number(y),
                                          QString::number(actual.pixel(x, y), 16),
                                          QString::number(expected.pixel(x, y), 16))));
        }
    }
}

// Taking int lets a list hold values above 127, such as 0xE9, which braces would refuse for a
// signed char.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

class TstTga : public QObject
{
    Q_OBJECT

private slots:
    void headerText();
    void ownWriter_data();
    void ownWriter();
    void imageMagickFiles_data();
    void imageMagickFiles();
    void handWorkedPixels();
    void packets();
    void noImageDataKeepsImage();
    void zeroWidth();
    void failures_data();
    void failures();
    void lyingHeaders_data();
    void lyingHeaders();
    void oversizedPacketsAreClamped();
    void truncatedAndMutatedFiles();
    void allocationLimit();
    void fromFile();
};

void TstTga::headerText()
{
    // Worked by hand: the first entry index is 4 + 1 * 256 = 260 and the width 2 + 1 * 256 = 258.
    // The last byte, 0xE9, is 11 1 0 1001 in bits: flags 3, direction 1, reserved 0, attrib 9.
    const QByteArray data = bytes({3, 1, 2, 4, 1, 0, 1, 24, 5, 0, 6, 0, 2, 1, 3, 0, 32, 0xE9});
    ZrTGAHeader header;
    QVERIFY(header.read(data));
    QCOMPARE(header.toString(),
             QStringLiteral(
                 "IDLength: 3; ColorMapType: 1; Image type: 2; ColorMapSepc.firstEntryIndex: 260; "
                 "ColorMapSepc.length: 256; ColorMapSpec.entrySize: 24; imageSpec.xOrigin: 5; "
                 "imageSpec.yOrigin: 6; imageSpec.width: 258; imageSpec.height: 3; "
                 "imageSpec.pixelDepth: 32; imageSpec.description.attrib: 9; "
                 "imageSpec.description.reserved: 0; imageSpec.description.direction: 1; "
                 "imageSpec.description.flags: 3"));
    // A header takes 18 bytes; one less must be refused.
    QVERIFY(!header.read(data.left(17)));
}

void TstTga::ownWriter_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("description");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<int>("colorMapEntrySize");

    QTest::newRow("raw 24 bottom-up") << 2 << 24 << 0 << QByteArray() << 0;
    QTest::newRow("raw 24 top-down") << 2 << 24 << 0x20 << QByteArray() << 0;
    QTest::newRow("raw 32 bottom-up, alpha bits") << 2 << 32 << 0x08 << QByteArray() << 0;
    QTest::newRow("raw 32 top-down with id") << 2 << 32 << 0x28 << QByteArray("picture") << 0;
    QTest::newRow("rle 24 bottom-up") << 10 << 24 << 0 << QByteArray() << 0;
    QTest::newRow("rle 24 top-down with id") << 10 << 24 << 0x20 << QByteArray("x") << 0;
    // The description declares no alpha bits here, yet the test expects the alpha back: the depth
    // of 32 alone decides.
    QTest::newRow("rle 32 bottom-up") << 10 << 32 << 0 << QByteArray() << 0;
    QTest::newRow("rle 32 top-down") << 10 << 32 << 0x20 << QByteArray() << 0;
    QTest::newRow("raw 24 with 256x24-bit colour map") << 2 << 24 << 0 << QByteArray() << 24;
    QTest::newRow("rle 32 with 15-bit colour map") << 10 << 32 << 0x20 << QByteArray("id") << 15;
}

void TstTga::ownWriter()
{
    QFETCH(int, type);
    QFETCH(int, depth);
    QFETCH(int, description);
    QFETCH(QByteArray, id);
    QFETCH(int, colorMapEntrySize);

    TgaWriter writer;
    writer.imageType = quint8(type);
    writer.pixelDepth = quint8(depth);
    writer.description = quint8(description);
    writer.id = id;
    // An entry size of 0 in the table stands for a file without a colour map.
    if (colorMapEntrySize) {
        writer.colorMapType = 1;
        writer.colorMapLength = 256;
        writer.colorMapEntrySize = quint8(colorMapEntrySize);
    }
    const QImage source = sampleImage(depth == 32);
    const QByteArray file = writer.file(source);
    // Checks the writer itself, so that the map is known to be in the file: 18 + 768 + 105 = 891
    // bytes.
    if (colorMapEntrySize == 24)
        QCOMPARE(file.size(), 18 + 768 + 7 * 5 * 3);

    QImage decoded;
    QCOMPARE(ZrImageExt::tgaFromQByteArray(file, decoded), QString());
    // The format follows from the depth alone, not from whether any pixel is transparent.
    QCOMPARE(decoded.format(), depth == 24 ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    compareImages(decoded, source);
}

void TstTga::imageMagickFiles_data()
{
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("expectedType");

    // convert labels a file bottom-up but stores its rows in memory order unless the
    // orientation is set, so bottom-up files are flipped first to stay true TGA.
    const QStringList bottomUp = {QStringLiteral("-flip"), QStringLiteral("-orient"),
                                  QStringLiteral("BottomLeft")};
    const QStringList opaque = {QStringLiteral("-alpha"), QStringLiteral("off")};
    const QStringList rle = {QStringLiteral("-compress"), QStringLiteral("RLE")};
    const QStringList topLeft = {QStringLiteral("-orient"), QStringLiteral("TopLeft")};
    const QStringList comment = {QStringLiteral("-set"), QStringLiteral("comment"),
                                 QStringLiteral("made by convert")};
    QTest::newRow("24 raw") << false << opaque + bottomUp << 2;
    QTest::newRow("24 rle") << false << opaque + rle + bottomUp << 10;
    QTest::newRow("24 raw top-left with id") << false << opaque + topLeft + comment << 2;
    QTest::newRow("32 raw") << true << bottomUp << 2;
    QTest::newRow("32 rle top-left") << true << rle + topLeft << 10;
    QTest::newRow("32 rle with id") << true << rle + comment + bottomUp << 10;
}

void TstTga::imageMagickFiles()
{
    QFETCH(bool, alpha);
    QFETCH(QStringList, options);
    QFETCH(int, expectedType);

    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        QSKIP("ImageMagick's convert is not installed");

    const QImage source = sampleImage(alpha);
    // PNG keeps every pixel exactly, so convert starts from the same picture as the other tests.
    QVERIFY(source.save(QStringLiteral("source.png")));
    QProcess process;
    process.start(convert, QStringList{QStringLiteral("source.png")} + options
                               + QStringList{QStringLiteral("made.tga")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);

    const QByteArray data = fileBytes(QStringLiteral("made.tga"));
    QVERIFY(!data.isEmpty());
    // Bytes 2, 16 and 17 hold the type, the depth and the direction bit. Checking them proves that
    // convert made the variant the row is named after; otherwise a row could pass while testing
    // another one.
    QCOMPARE(int(quint8(data.at(2))), expectedType);
    QCOMPARE(int(quint8(data.at(16))), alpha ? 32 : 24);
    QCOMPARE(bool(data.at(17) & 0x20), options.contains(QLatin1String("TopLeft")));

    QImage decoded;
    QCOMPARE(ZrImageExt::tgaFromQByteArray(data, decoded), QString());
    // The expected picture is read back from the PNG, the very input that convert was given.
    compareImages(decoded, QImage(QStringLiteral("source.png")));
}

void TstTga::handWorkedPixels()
{
    // 2x2, 24 bits: rows stored bottom row first unless bit 5 of the description is set.
    const QByteArray header = bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0});
    // Each pixel is blue, green, red: red and green for the first stored row, then blue and white.
    // That first row is the lower one, so red is expected at (0, 1).
    const QByteArray pixels = bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255});
    QImage image;
    QCOMPARE(ZrImageExt::tgaFromQByteArray(header + pixels, image), QString());
    QCOMPARE(image.pixel(0, 1), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(1, 1), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(1, 0), qRgb(255, 255, 255));

    QByteArray topDown = header;
    // 32 is bit 5. The same pixels now start at the top, so red moves to (0, 0).
    topDown[17] = 32;
    QCOMPARE(ZrImageExt::tgaFromQByteArray(topDown + pixels, image), QString());
    QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(1, 1), qRgb(255, 255, 255));

    const QByteArray header32 = bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0});
    QCOMPARE(ZrImageExt::tgaFromQByteArray(header32 + bytes({255, 0, 0, 128}), image), QString());
    QCOMPARE(image.format(), QImage::Format_RGBA8888);
    // The fourth byte is the alpha: 255, 0, 0, 128 is a half transparent blue.
    QCOMPARE(image.pixelColor(0, 0), QColor(0, 0, 255, 128));
}

void TstTga::packets()
{
    // 7x1 top-down: a run packet of header 131 (four pixels), a raw packet of header 2.
    const QByteArray header = bytes({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 1, 0, 24, 32});
    // 131 repeats the next pixel 3 + 1 = 4 times, and 2 announces 2 + 1 = 3 pixels stored one by
    // one, which together fill the width of 7.
    const QByteArray data = header + bytes({131, 1, 2, 3, 2, 10, 20, 30, 40, 50, 60, 70, 80, 90});
    QImage image;
    QCOMPARE(ZrImageExt::tgaFromQByteArray(data, image), QString());
    for (int x = 0; x < 4; ++x)
        QCOMPARE(image.pixel(x, 0), qRgb(3, 2, 1));
    QCOMPARE(image.pixel(4, 0), qRgb(30, 20, 10));
    QCOMPARE(image.pixel(5, 0), qRgb(60, 50, 40));
    QCOMPARE(image.pixel(6, 0), qRgb(90, 80, 70));
}

void TstTga::noImageDataKeepsImage()
{
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    // Type 0 means that the file holds no picture. It counts as success although nothing is
    // decoded, and the 9 x 9 of the header must not replace the 3 x 3 image of the caller.
    const QByteArray header = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 9, 0, 24, 0});
    QCOMPARE(ZrImageExt::tgaFromQByteArray(header, image), QString());
    QCOMPARE(image.size(), QSize(3, 3));
    QCOMPARE(image.pixel(1, 1), qRgb(0, 255, 0));
}

void TstTga::zeroWidth()
{
    QImage image(2, 2, QImage::Format_RGB32);
    const QByteArray raw = bytes({2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 24, 0}) + "id";
    // No pixels are needed, so the decoding succeeds, and the caller's 2 x 2 image is replaced by
    // a null one.
    QCOMPARE(ZrImageExt::tgaFromQByteArray(raw, image), QString());
    QVERIFY(image.isNull());

    QByteArray rle = raw;
    // With packets the same header fails: a packet header is asked for even though no pixel is
    // due, and the data ends after the ID.
    rle[2] = 10;
    const QString error = ZrImageExt::tgaFromQByteArray(rle, image);
    QVERIFY2(error.startsWith(QStringLiteral("Couldn't read TGA compress header! TGA header: ")),
             qPrintable(error));
}

void TstTga::failures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");

    // Builds the header of a 2 x 2 picture, bottom row first and without an ID, so each row of the
    // table varies only what it is about.
    auto header = [](int cmapType, int type, int depth, int cmapLength, int cmapEntry) {
        return bytes({0, cmapType, type, 0, 0, cmapLength & 0xFF, cmapLength >> 8, cmapEntry, 0,
                      0, 0, 0, 2, 0, 2, 0, depth, 0});
    };
    // Exactly the data of 2 x 2 pixels at three bytes each, so a row using all of it cannot fail
    // for lack of pixels.
    const QByteArray pixels24(12, '\x10');

    QTest::newRow("17 bytes") << QByteArray(17, '\0') << QStringLiteral("Couldn't read TGA header!");
    // 7 / 8 is 0 in whole numbers, and entries of no bytes are refused rather than skipped.
    QTest::newRow("colour map of 7-bit entries")
        << header(1, 2, 24, 4, 7) + pixels24
        << QStringLiteral("Invalid TGA header! Byte per Colormap Entry is 0. TGA header: ");
    // Four entries of three bytes need 12 bytes; one is lacking.
    QTest::newRow("colour map cut short") << header(1, 2, 24, 4, 24) + QByteArray(11, '\0')
                                          << QStringLiteral("Couldn't read TGA color map! TGA header: ");
    QTest::newRow("colour map type 2") << header(2, 2, 24, 0, 0) + pixels24
                                       << QStringLiteral("Unsupported TGA color map type: 2! TGA header: ");
    QTest::newRow("pixel data cut short") << header(0, 2, 24, 0, 0) + pixels24.left(11)
                                          << QStringLiteral("Couldn't read TGA pixel data! TGA header: ");
    // 129 fills two of the four pixels, and the data ends where the next packet should begin.
    QTest::newRow("no packet header") << header(0, 10, 24, 0, 0) + bytes({129, 1, 2, 3})
                                      << QStringLiteral("Couldn't read TGA compress header! TGA header: ");
    // The run is announced, but only two of the three bytes of its pixel follow.
    QTest::newRow("run value cut short") << header(0, 10, 24, 0, 0) + bytes({131, 1, 2})
                                         << QStringLiteral("Couldn't read TGA run-length encoded packets! TGA header: ");
    // A header of 3 announces four pixels, or 12 bytes, and four bytes are there.
    QTest::newRow("raw packet cut short") << header(0, 10, 24, 0, 0) + bytes({3, 1, 2, 3, 4})
                                          << QStringLiteral("Couldn't read TGA raw data packets! TGA header: ");
    QTest::newRow("colour-mapped type 1") << header(0, 1, 8, 0, 0) + QByteArray(4, '\0')
                                          << QStringLiteral("Unsupported type: 1. TGA header: ");
    // Two bytes for each of the four pixels make 8, so the data is complete and only the depth is
    // left to complain about.
    QTest::newRow("16-bit complete") << header(0, 2, 16, 0, 0) + QByteArray(8, '\0')
                                     << QStringLiteral("Unsupported TGA pixel depth! TGA header: ");
    QTest::newRow("16-bit cut short, depth tested last")
        << header(0, 2, 16, 0, 0) + QByteArray(7, '\0')
        << QStringLiteral("Couldn't read TGA pixel data! TGA header: ");
    // The ID claims 200 bytes and only three follow, so nothing is left for the pixel. The error
    // must still show the length as the header gave it.
    QTest::newRow("ID field beyond the data") << bytes({200, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                                       0, 1, 0, 24, 0}) + QByteArray(3, '\0')
                                              << QStringLiteral("Couldn't read TGA pixel data! TGA header: IDLength: 200;");
}

void TstTga::failures()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);

    QImage image(1, 1, QImage::Format_RGB32);
    // A known colour as well as a known size: the row with a 1 x 1 header could otherwise replace
    // the image without being noticed.
    image.fill(Qt::red);
    const QString error = ZrImageExt::tgaFromQByteArray(data, image);
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // These errors carry the text of the whole header. The flags are its last field, and 0 because
    // each of these headers has a description of 0.
    if (message.endsWith(QLatin1String("TGA header: ")))
        QVERIFY(error.endsWith(QLatin1String("imageSpec.description.flags: 0")));
    else if (!message.contains(QLatin1String("TGA header")))
        QCOMPARE(error, message);
    QCOMPARE(image.size(), QSize(1, 1));
    QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
}

void TstTga::lyingHeaders_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");

    // 65535 x 65535 at 32 bits asks for 16 GiB; the data holds a few bytes.
    const QByteArray huge = bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 32, 0});
    QByteArray hugeRle = huge;
    hugeRle[2] = 10;
    QTest::newRow("huge raw, header only") << huge << QStringLiteral("Couldn't read TGA pixel data!");
    QTest::newRow("huge raw, some data") << huge + QByteArray(4096, '\1')
                                         << QStringLiteral("Couldn't read TGA pixel data!");
    QTest::newRow("huge rle, header only") << hugeRle << QStringLiteral("Couldn't read TGA compress header!");
    QByteArray runs = hugeRle;
    // Each packet of five bytes covers 128 pixels, so all of them cover 128000 of more than four
    // thousand million. The data runs out at a packet header, and that shortage must be reported,
    // not the size of the picture.
    for (int i = 0; i < 1000; ++i)
        runs += bytes({255, 1, 2, 3, 4});
    QTest::newRow("huge rle, many long runs") << runs << QStringLiteral("Couldn't read TGA compress header!");
    // 65535 entries of four bytes would take 262140 bytes, and 100 are there.
    QTest::newRow("huge colour map") << bytes({0, 1, 2, 0, 0, 0xFF, 0xFF, 32, 0, 0, 0, 0, 1, 0, 1,
                                               0, 24, 0}) + QByteArray(100, '\0')
                                     << QStringLiteral("Couldn't read TGA color map!");
}

void TstTga::lyingHeaders()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    QImage image;
    const QString error = ZrImageExt::tgaFromQByteArray(data, image);
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QVERIFY(image.isNull());
}

void TstTga::oversizedPacketsAreClamped()
{
    // 2x2 at 24 bits: one run packet announcing 128 pixels fills the four and stops;
    // a raw packet announcing 5 pixels with all its bytes present is cut to the image.
    const QByteArray header = bytes({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 32});
    QImage image;
    // Stopping at the fourth pixel matters: 128 pixels of three bytes written into a 2 x 2 image
    // would run far past its end.
    QCOMPARE(ZrImageExt::tgaFromQByteArray(header + bytes({255, 9, 8, 7}), image), QString());
    QCOMPARE(image.size(), QSize(2, 2));
    QCOMPARE(image.pixel(1, 1), qRgb(7, 8, 9));

    QByteArray raw = header + bytes({4});
    // Each pixel carries its own index, so the last one kept must be 3 and the fifth, of value 4,
    // must not appear anywhere.
    for (int i = 0; i < 5; ++i)
        raw += bytes({i, i, i});
    QCOMPARE(ZrImageExt::tgaFromQByteArray(raw, image), QString());
    QCOMPARE(image.pixel(1, 1), qRgb(3, 3, 3));
}

void TstTga::truncatedAndMutatedFiles()
{
    QList<QByteArray> seeds;
    // One small valid file for each mix of type and depth, all with an ID and a colour map, so
    // that cuts and changes can hit every part of the layout.
    for (int type : {2, 10}) {
        for (int depth : {24, 32}) {
            TgaWriter writer;
            writer.imageType = quint8(type);
            writer.pixelDepth = quint8(depth);
            writer.description = type == 10 ? 0x20 : 0;
            writer.id = "seed";
            writer.colorMapType = 1;
            writer.colorMapLength = 3;
            writer.colorMapEntrySize = 24;
            seeds.append(writer.file(sampleImage(depth == 32)));
        }
    }

    // The fixed seed gives the same changes on each run, so a failure can be repeated.
    QRandomGenerator random(20261214);
    int decoded = 0;
    for (const QByteArray& seed : seeds) {
        // Tries each length from nothing up to one byte short of the whole file. No error text is
        // expected in particular; the decoder just has to return.
        for (qsizetype length = 0; length < seed.size(); ++length) {
            QImage image;
            if (ZrImageExt::tgaFromQByteArray(seed.left(length), image).isEmpty())
                ++decoded;
        }
        for (int round = 0; round < 3000; ++round) {
            QByteArray mutated = seed;
            const int changes = 1 + random.bounded(4);
            for (int c = 0; c < changes; ++c) {
                // Half of the changes hit the header, where lies do the most harm.
                const qsizetype at = random.bounded(2) ? random.bounded(18)
                                                       : random.bounded(int(mutated.size()));
                mutated[at] = char(random.bounded(256));
            }
            // About one changed file in four is cut as well, which joins a false header with
            // missing data.
            if (random.bounded(4) == 0)
                mutated.truncate(random.bounded(int(mutated.size())));
            QImage image;
            const QString error = ZrImageExt::tgaFromQByteArray(mutated, image);
            // Success can come with a null image, as for type 0 or a width of 0, and there is no
            // size to compare then. A real image must have the size its changed header states.
            if (error.isEmpty() && !image.isNull()) {
                ++decoded;
                ZrTGAHeader header;
                QVERIFY(header.read(mutated));
                QCOMPARE(image.width(), int(header.imageSpec.width));
                QCOMPARE(image.height(), int(header.imageSpec.height));
            }
        }
    }
    // Guards the test itself: if every input were refused, the size checks above would never have
    // run.
    QVERIFY(decoded > 0);
}

void TstTga::allocationLimit()
{
    // 16384 x 16384 at 32 bits in 10.5 MB of runs: 1 GiB decoded.
    QByteArray runs = bytes({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0x40, 32, 0});
    const QByteArray run = bytes({255, 1, 2, 3, 4});
    // 16384 * 16384 pixels at 128 for each packet need 16384 * 128 = 2097152 packets. Reserving
    // their 10485760 bytes at once avoids growing the array again and again.
    runs.reserve(runs.size() + 16384 * 128 * run.size());
    for (int i = 0; i < 16384 * 128; ++i)
        runs += run;
    QImage image(1, 1, QImage::Format_RGB32);
    QString error = ZrImageExt::tgaFromQByteArray(runs, image);
    // The packets are complete, so the limit is the only reason left to refuse the picture.
    QVERIFY2(error.startsWith(QStringLiteral("TGA image exceeds the allocation limit of %1 MiB! "
                                             "TGA header: ")
                                  .arg(QImageReader::allocationLimit())),
             qPrintable(error));
    QCOMPARE(image.size(), QSize(1, 1));

    // Exactly at the limit is allowed; 24-bit rows count with their padding (63 bytes
    // of 21 pixels take 64).
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    TgaWriter writer;
    writer.pixelDepth = 32;
    // 512 * 512 * 4 is 1048576 bytes, exactly 1 MiB.
    QCOMPARE(ZrImageExt::tgaFromQByteArray(writer.header(512, 512) + QByteArray(1 << 20, '\0'),
                                           image),
             QString());
    QCOMPARE(image.size(), QSize(512, 512));
    // One more row adds 2048 bytes. All the pixel data is supplied, so the error cannot come from
    // a shortage.
    error = ZrImageExt::tgaFromQByteArray(writer.header(512, 513) + QByteArray(512 * 513 * 4, '\0'),
                                          image);
    QVERIFY2(error.startsWith(QStringLiteral("TGA image exceeds the allocation limit of 1 MiB!")),
             qPrintable(error));
    writer.pixelDepth = 24;
    // Tells padded from unpadded counting: 63 * 16385 = 1032255 bytes would fit in 1 MiB, but 64 *
    // 16385 = 1048640 does not.
    error = ZrImageExt::tgaFromQByteArray(writer.header(21, 16385) + QByteArray(63 * 16385, '\0'),
                                          image);
    QVERIFY2(error.startsWith(QStringLiteral("TGA image exceeds the allocation limit of 1 MiB!")),
             qPrintable(error));
    QImageReader::setAllocationLimit(limit);
    // Still the picture that was exactly at the limit: the two refusals after it left the image
    // alone.
    QCOMPARE(image.size(), QSize(512, 512));
}

void TstTga::fromFile()
{
    TgaWriter writer;
    const QImage source = sampleImage(false);
    QFile file(QStringLiteral("picture.tga"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(writer.file(source));
    // The bytes may still be in the buffer of QFile until it is closed, and the decoder opens the
    // file anew by name.
    file.close();

    QImage image;
    QCOMPARE(ZrImageExt::tgaFromFile(QStringLiteral("picture.tga"), image), QString());
    compareImages(image, source);

    QImage untouched(1, 1, QImage::Format_RGB32);
    const QString error = ZrImageExt::tgaFromFile(QStringLiteral("missing.tga"), untouched);
    QVERIFY2(error.startsWith(QStringLiteral("Couldn't open file: 'missing.tga'!")),
             qPrintable(error));
    QCOMPARE(untouched.size(), QSize(1, 1));

    // Made only now, after picture.tga has been written and read back.
    const auto specialFiles = makeSpecialFiles(QDir::currentPath(), QStringLiteral("picture.tga"));
    // An empty list would let the loop pass without testing anything.
    QVERIFY(!specialFiles.isEmpty());
    for (const auto& [kind, path] : specialFiles) {
        // Each kind must be refused with this exact text, and the image from the missing file
        // check must stay as it was.
        QCOMPARE(ZrImageExt::tgaFromFile(path, untouched),
                 QStringLiteral("Couldn't open file: '%1'! It is not a regular file.").arg(path));
        QCOMPARE(untouched.size(), QSize(1, 1));
    }
}

#include "tst_tga.moc"

} // namespace

// QImage needs no GUI application object, so the test also runs where there is no display.
QTEST_GUILESS_MAIN(TstTga)
