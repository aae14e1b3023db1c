/*
 * Loads, saves and recolours images, maps them to a palette and reads palette files. The file
 * loaders read the whole file and pass its bytes to the matching byte loader, which picks a
 * decoder: the TGA decoder when the format says so, a stricter path for BMP, Qt for the rest.
 * Loaders report through their return value, where an empty string means success and other text
 * says what failed. The pixel functions leave their source as it was and work on a copy, except
 * copyImageToImage(), which paints into its target.
 */
#include "zrimageext.h"

#include "zrbytereader.h"
#include "zrtgadecoder.h"
#include "zrutils.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <QFileInfo>
#include <QPainter>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Zr {

namespace {

// Alpha plays no part. Distances are only compared, so no root is taken; the largest, 3 * 255 *
// 255 = 195075, fits an int easily.
int squaredDistance(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// The bytes of an image, telling whether its reader asked for more than
// they hold: Qt's BMP reader keeps what it read of a file cut short and
// reports success.
class BoundedBytes : public QIODevice
{
public:
    explicit BoundedBytes(const QByteArray& data)
        : m_data(data)
    {
    }
    // readData() copies from pos(), which stays 0 on a sequential device.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool wasAskedPastTheEnd() const { return m_askedPastTheEnd; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // With 10 bytes held and the position at 8, a request for 4 copies 2 and sets the flag.
        // Once set, the flag stays, so it can be asked after the whole read.
        const qint64 count = qBound(qint64(0), m_data.size() - pos(), maxSize);
        m_askedPastTheEnd = m_askedPastTheEnd || count < maxSize;
        if (count > 0)
            std::memcpy(data, m_data.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_data;
    bool m_askedPastTheEnd = false;
};

// A named format decides alone and must come in upper case, as imageFromQByteArray() passes it;
// without one the data's own signature decides.
bool isBmp(const QByteArray& data, const QByteArray& format)
{
    if (!format.isEmpty())
        return format == "BMP";
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer) == "bmp";
}

// A BMP is taken whole or refused. The pixels a run-length BMP skips are
// left as the image held them, so they are zero from the start, never
// whatever memory held.
QString bmpFromQByteArray(const QByteArray& data, QImage& image)
{
    BoundedBytes bytes(data);
    // Unbuffered matters: a buffered device fetches ahead in blocks, which would run past the end
    // of a complete file too and set the flag for it.
    bytes.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QImageReader reader(&bytes, "bmp");
    if (!reader.canRead())
        return QStringLiteral("Unsupported image format!");
    const QSize size = reader.size();
    QImage pixels;
    // A negative height marks a top-down BMP.
    const int height = size.height() == std::numeric_limits<int>::min() ? -1 : qAbs(size.height());
    // The smallest int has no positive counterpart, so taking its absolute value would overflow;
    // -1 stands in for it above. The pixels are made here, ahead of the read, because only then
    // can they be zeroed.
    if (QImageIOHandler::allocateImage(QSize(size.width(), height),
                                       reader.imageFormat(), &pixels))
        pixels.fill(0);
    const bool isRead = reader.read(&pixels);
    // Asked before the result of read(), which may be true for data cut short. The caller's image
    // is still untouched at this point.
    if (bytes.wasAskedPastTheEnd())
        return QStringLiteral("The image data ends before its pixels do!");
    if (!isRead) {
        const QString tooLarge = ZrImageExt::allocationLimitError(data, QStringLiteral("BMP"));
        return tooLarge.isEmpty() ? QStringLiteral("Unsupported image format!") : tooLarge;
    }
    image = pixels;
    return QString();
}

// A 32-bit ARGB copy of the image with every pixel passed through the operation.
template <typename PixelOperation>
QImage mapPixels(const QImage& image, PixelOperation operation)
{
    // The source is not modified, and a null image comes back null, since its copy has no rows to
    // visit.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = operation(line[x]);
    }
    return result;
}

// Reads a whole file and hands its bytes to the decoder; the file utility's text when
// the file cannot be read.
template <typename Decoder>
QString decodeFile(const QString& fileName, Decoder decoder)
{
    // The decoder runs only after a successful read, and its text is returned as it is.
    QByteArray data;
    if (!ZrUtils::readFile(fileName, data))
        return ZrUtils::lastError();
    return decoder(data);
}

// Fills in the caller's own string, so the caller learns which format was used: 'a.b.jpg' gives
// 'JPG'. A name without a suffix leaves it empty, and the data then decides. A format already
// given wins over the suffix.
void formatFromSuffix(const QString& fileName, QString& format)
{
    if (format.isEmpty())
        format = QFileInfo(fileName).suffix().toUpper();
}

} // namespace

// ---------------------------------------------------------------- colours

int ZrImageExt::colorDistance(const ZrColor& a, const ZrColor& b)
{
    return squaredDistance(a.rgb(), b.rgb());
}

// Scans the whole palette unless the cache knows the colour. The cache is keyed by colour alone
// and answers before the palette is looked at, so one cache must serve one palette only. An empty
// palette gives a default ZrColor.
ZrColor ZrImageExt::closestColor(const ZrColor& color, const QList<ZrColor>& palette,
                                 ZrColorCache* cache)
{
    const QRgb rgb = color.rgb();
    if (cache) {
        if (const ZrColor* cached = cache->find(rgb))
            return *cached;
    }

    const ZrColor* best = nullptr;
    int bestDistance = 0;
    for (const ZrColor& entry : palette) {
        const int distance = squaredDistance(rgb, entry.rgb());
        // Nothing can be closer, so the scan stops here; such a match is not put in the cache.
        if (distance == 0)
            return entry;
        // Strictly smaller, so among equally close entries the earliest in the palette wins.
        if (!best || distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    ZrColor result = best ? *best : ZrColor();
    if (cache)
        cache->insert(rgb, result);
    return result;
}

// The mean is what closestColor() compares against, while the pattern keeps the two real colours
// that are drawn side by side. Halves round down: 255 and 0 give 127.
ZrColor ZrImageExt::generatePattern(const ZrColor& first, const ZrColor& second)
{
    ZrColor mean((first.red() + second.red()) / 2, (first.green() + second.green()) / 2,
                 (first.blue() + second.blue()) / 2, 255);
    mean.setPattern({first.rgb(), second.rgb()});
    return mean;
}

// Appends one mix for each pair of entries, so 16 colours become 16 + 120 = 136. The plain colours
// come first, which lets them win a tie against a mix in closestColor().
QList<ZrColor> ZrImageExt::generatePatternedPalette(const QList<ZrColor>& palette)
{
    QList<ZrColor> result = palette;
    const qsizetype n = palette.size();
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j)
            result.append(generatePattern(palette.at(j), palette.at(i)));
    }
    return result;
}

// Replaces each pixel by its closest palette colour. With patterns on, a mixed colour is drawn as
// two neighbouring pixels of its two real colours; the left pixel alone chooses the mix, and the
// right one is overwritten without being matched.
QImage ZrImageExt::toPaletteImage(const QImage& image, const QList<ZrColor>& palette,
                                  const bool& usePatterns, ZrColorCache* cache)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    const int width = result.width();
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        // The row above is read from the result, so it already holds palette colours and can be
        // compared with the pattern's.
        const auto* above = y > 0 ? reinterpret_cast<const QRgb*>(result.constScanLine(y - 1))
                                  : nullptr;
        int x = 0;
        while (x < width) {
            ZrColor found = closestColor(ZrColor(line[x]), palette, cache);
            if (!usePatterns || !found.hasPattern()) {
                line[x] = found.rgba();
                ++x;
                continue;
            }
            // Starts with the other colour when the left neighbour already has the first one, so
            // that the two alternate along the row.
            if (x > 0 && line[x - 1] == found.patternColor1())
                found.swapPattern();
            // Aims at a checkerboard: under A B the pair A B is turned into B A. Under A A either
            // order would repeat one of them, so the pair stays. This runs after the test on the
            // left neighbour and may turn its swap back.
            if (above && above[x] == found.patternColor1()) {
                if (x + 1 >= width || above[x + 1] != found.patternColor1())
                    found.swapPattern();
            }
            line[x] = found.patternColor1();
            // In the last column there is room for the first colour only.
            if (x + 1 < width)
                line[x + 1] = found.patternColor2();
            x += 2;
        }
    }
    return result;
}

// ---------------------------------------------------------------- pixels

QImage ZrImageExt::convertColor(const QImage& image, QColor from, QColor to)
{
    // Alpha is compared as well: a half-transparent red pixel does not match an opaque red.
    const QRgb fromValue = from.rgba();
    const QRgb toValue = to.rgba();
    return mapPixels(image,
                                 [=](QRgb pixel) { return pixel == fromValue ? toValue : pixel; });
}

// Matches on red, green and blue whatever the pixel's own alpha, then gives the matching pixels
// the new alpha and keeps their colour.
QImage ZrImageExt::convertToTransparent(const QImage& image, QColor color, const int& alpha)
{
    const QRgb rgbMask = 0x00FFFFFF;
    const QRgb colorValue = color.rgb() & rgbMask;
    // Only the low eight bits count: 255 stays 255, while 256 becomes 0.
    const QRgb alphaValue = QRgb(alpha & 0xFF) << 24;
    return mapPixels(image, [=](QRgb pixel) {
        return (pixel & rgbMask) == colorValue ? colorValue | alphaValue : pixel;
    });
}

// Nothing is blended: a pixel with alpha 254 is replaced by the opaque colour just as one with
// alpha 0 is.
QImage ZrImageExt::disableTransparency(const QImage& image, QColor color)
{
    const QRgb opaque = color.rgb() | 0xFF000000;
    return mapPixels(image,
                                 [=](QRgb pixel) { return qAlpha(pixel) == 255 ? pixel : opaque; });
}

QImage ZrImageExt::borderingImg(const QImage& image, const int& border)
{
    if (image.isNull())
        return QImage();
    // The enlarged copy serves as the background, so the border shows stretched parts of the image
    // itself. A 10x10 image with a border of 2 becomes 14x14, with the original laid over it at
    // (2, 2).
    QImage result = image.scaled(image.width() + 2 * border, image.height() + 2 * border,
                                 Qt::IgnoreAspectRatio, Qt::FastTransformation);
    copyImageToImage(result, border, border, image);
    return result;
}

// Grows the target to the right and downwards when the source would not fit: an 8x8 source at (6,
// 0) on a 10x10 target makes it 14x10. Growing replaces the target by an RGB32 image, which
// carries no alpha. A null target starts out black.
void ZrImageExt::copyImageToImage(QImage& target, const int& x, const int& y,
                                  const QImage& source)
{
    const int neededWidth = x + source.width();
    const int neededHeight = y + source.height();
    if (target.width() < neededWidth || target.height() < neededHeight) {
        QImage grown(qMax(neededWidth, target.width()), qMax(neededHeight, target.height()),
                     QImage::Format_RGB32);
        // The part that neither image covers must not keep stale memory.
        grown.fill(Qt::black);
        if (!target.isNull()) {
            QPainter painter(&grown);
            painter.drawImage(0, 0, target);
        }
        target = grown;
    }
    // A painter cannot work on a null image, and growing may have left the target null.
    if (source.isNull() || target.isNull())
        return;
    QPainter painter(&target);
    painter.drawImage(x, y, source);
}

// Cells come row by row, left to right, each of the full size. An image of 100x50 cut into 40x40
// gives 3 * 2 = 6 cells; what lies beyond the image's edge is filled with zero pixels.
QList<QImage> ZrImageExt::splitImage(const QImage& image, const int& width, const int& height)
{
    QList<QImage> cells;
    if (image.isNull() || width <= 0 || height <= 0)
        return cells;
    for (int top = 0; top < image.height(); top += height) {
        for (int left = 0; left < image.width(); left += width)
            cells.append(image.copy(left, top, width, height));
    }
    return cells;
}

// Expects chars to run from the one for white to the one for black. Each row ends with lineEnd,
// the last one too.
QString ZrImageExt::imageToASCII(QImage& image, QString lineEnd, QString chars)
{
    QString text;
    if (image.isNull() || chars.isEmpty())
        return text;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const qint64 n = chars.size();
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const qint64 sum = qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]);
            // The sum is at most 765, so dividing by 768 keeps the level below n. With 10
            // characters white gives 7650 / 768 = 9 and takes the first character; black gives 0
            // and takes the last.
            const qint64 level = (sum * n) / 768;
            text.append(chars.at(n - 1 - level));
        }
        text.append(lineEnd);
    }
    return text;
}

// ---------------------------------------------------------------- loading and saving

QString ZrImageExt::imageFromFile(const QString& fileName, QString& format, QImage& image)
{
    formatFromSuffix(fileName, format);
    return decodeFile(fileName, [&](const QByteArray& data) {
        return imageFromQByteArray(data, format, image);
    });
}

// TGA is decoded only when the format names it; with an empty format the data is left to Qt's
// detection. On the BMP and Qt paths the caller's image is set only after a complete success.
QString ZrImageExt::imageFromQByteArray(const QByteArray& data, const QString& format,
                                        QImage& image)
{
    const QString upperFormat = format.toUpper();
    if (upperFormat == QLatin1String("TGA"))
        return tgaFromQByteArray(data, image);
    const QByteArray formatName = upperFormat.toLocal8Bit();
    QImage loaded;
    try {
        if (isBmp(data, formatName))
            return bmpFromQByteArray(data, image);
        // Qt reports no more than a failure here, so the reason is worked out afterwards from the
        // header.
        if (!loaded.loadFromData(data, formatName.isEmpty() ? nullptr : formatName.constData())) {
            const QString tooLarge = allocationLimitError(data, upperFormat);
            return tooLarge.isEmpty() ? QStringLiteral("Unsupported image format!") : tooLarge;
        }
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Couldn't allocate memory to decode the image!");
    }
    image = loaded;
    return QString();
}

// Tells whether size or memory explains a failed decode, by reading the header again without
// decoding the pixels. An empty string means neither does, or that the header gives no usable
// size.
QString ZrImageExt::allocationLimitError(const QByteArray& data, const QString& format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format.toLatin1());
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return QString();
    // A reader may not know its pixel format before decoding; 32 bits a pixel are assumed then.
    const QImage::Format pixelFormat = reader.imageFormat() == QImage::Format_Invalid
            ? QImage::Format_ARGB32
            : reader.imageFormat();
    const int limit = QImageReader::allocationLimit();
    // Qt measures every image as at least 32 bits a pixel, whatever the file
    // holds: an 8-bit grey image is refused at a quarter of the limit.
    const int depth = qMax(int(QImage::toPixelFormat(pixelFormat).bitsPerPixel()), 32);
    // Computed in double, since the product can exceed an int: 10000x10000 at 32 bits needs
    // 400,000,000 bytes, over a limit of 256 MB (268,435,456 bytes).
    const double bytesNeeded = double(size.width()) * size.height() * depth / 8;
    // A limit of 0 means that Qt checks none.
    if (limit > 0 && bytesNeeded > double(limit) * 1024 * 1024) {
        return QStringLiteral("Image of %1x%2 pixels exceeds the allocation limit of %3 MB!")
            .arg(QString::number(size.width()), QString::number(size.height()),
                 QString::number(limit));
    }
    // Qt's readers fail as on bad data when the system gives no memory for
    // the pixels; such an image loads once it does.
    if (QImage(size, pixelFormat).isNull()) {
        return QStringLiteral("Couldn't allocate memory to decode the image of %1x%2 pixels! %3")
            .arg(QString::number(size.width()), QString::number(size.height()),
                 QString::fromLocal8Bit(std::strerror(ENOMEM)));
    }
    return QString();
}

QString ZrImageExt::imagesFromFile(const QString& fileName, QString& format,
                                   QList<QImage*>& images)
{
    formatFromSuffix(fileName, format);
    return decodeFile(fileName, [&](const QByteArray& data) {
        return imagesFromQByteArray(data, format, images);
    });
}

QString ZrImageExt::imagesFromQByteArray(const QByteArray& data, const QString& format,
                                         QList<QImage*>& images)
{
    // Only the pointers are dropped; images already in the list are not deleted, so their owner
    // must free them beforehand.
    images.clear();
    std::unique_ptr<QImage> image(new (std::nothrow) QImage);
    if (!image)
        return QStringLiteral("Couldn't allocate QImage instance!");
    QString error = imageFromQByteArray(data, format, *image);
    // The list gets at most one image, which the caller then owns. After a failure the list is
    // empty and the unique_ptr frees the image.
    if (error.isEmpty())
        images.append(image.release());
    return error;
}

bool ZrImageExt::imageToQByteArray(const QImage& image, const QString& format, QByteArray& data)
{
    data.clear();
    // The buffer writes straight into data, so its content counts only when true is returned. The
    // -1 below asks for the format's default quality.
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return false;
    const QByteArray formatName = format.toLocal8Bit();
    return image.save(&buffer, formatName.isEmpty() ? nullptr : formatName.constData(), -1);
}

// ---------------------------------------------------------------- TGA

QString ZrImageExt::tgaFromFile(const QString& fileName, QImage& image)
{
    return decodeFile(fileName,
                      [&](const QByteArray& data) { return tgaFromQByteArray(data, image); });
}

QString ZrImageExt::tgaFromQByteArray(const QByteArray& data, QImage& image)
{
    ZrTGADecoder decoder(data);
    return decoder.decode(image) ? QString() : decoder.error().message();
}

// ---------------------------------------------------------------- palette files

QString ZrImageExt::loadPalFile(const QString& fileName, QList<ZrColor>& palette)
{
    // Entries are appended as they are read, so after an error further down the palette may hold
    // part of the file's colours.
    palette.clear();
    QByteArray data;
    if (!ZrUtils::readFile(fileName, data))
        return QStringLiteral("Couldn't read file: '%1'").arg(fileName);
    // The reads up to the first chunk's size take five times 4 bytes, 20 in all, so the two
    // identifiers compared below are sure to be there.
    if (data.size() < 20)
        return QStringLiteral("Invalid file: '%1' size(%2 bytes)! Minimum length is 20 bytes.")
            .arg(fileName, QString::number(data.size()));

    ZrByteReader reader(data);
    if (QByteArray::fromRawData(reader.take(4), 4) != "RIFF")
        return QStringLiteral("File: '%1' is not a RIFF document!").arg(fileName);
    reader.skip(4);
    if (QByteArray::fromRawData(reader.take(4), 4) != "PAL ")
        return QStringLiteral("File: '%1' is not a palette!").arg(fileName);

    // Goes through the chunks to the end of the data; the entries of several data chunks add up in
    // one palette.
    while (!reader.atEnd()) {
        const char* id = reader.take(4);
        if (!id)
            return QStringLiteral("Error on read chunk header from file: '%1'!").arg(fileName);
        quint32 chunkSize = 0;
        if (!reader.readU32LE(chunkSize))
            return QStringLiteral("Error on read chunk size from file: '%1'!").arg(fileName);

        // Other chunks are skipped with their pad byte; a data chunk's entries follow
        // its version and entry-count words.
        const bool isData = QByteArray::fromRawData(id, 4) == "data";
        // An odd size is rounded up to the next even one, 5 to 6. The sum is made in 64 bits,
        // where the largest chunk size plus one does not wrap to 0.
        const qint64 skipped = isData ? (chunkSize > 0 ? 4 : 0)
                                      : (qint64(chunkSize) + 1) & ~qint64(1);
        if (!reader.skip(skipped))
            return QStringLiteral("Failed to read enough data to match chunk size! File: '%1'!")
                .arg(fileName);
        if (!isData)
            continue;
        // The offset starts past the 4 bytes already skipped, and the chunk size alone sets the
        // number of entries: a size of 12 gives offsets 4 and 8, so two colours.
        for (qint64 offset = skipped; offset < chunkSize; offset += 4) {
            quint8 red = 0;
            quint8 green = 0;
            quint8 blue = 0;
            quint8 flag = 0;
            if (!reader.readU8(red))
                return QStringLiteral("Failed to read red color in chunk! File: '%1'!").arg(fileName);
            if (!reader.readU8(green))
                return QStringLiteral("Failed to read green color in chunk! File: '%1'!")
                    .arg(fileName);
            if (!reader.readU8(blue))
                return QStringLiteral("Failed to read blue color in chunk! File: '%1'!")
                    .arg(fileName);
            // The flag has to be read to reach the next entry, but its value is not used; each
            // colour is opaque.
            if (!reader.readU8(flag))
                return QStringLiteral("Failed to read flag in chunk! File: '%1'!").arg(fileName);
            palette.append(ZrColor(red, green, blue, 255));
        }
    }
    return QString();
}

} // namespace Zr
