/*
 * Converts colours and pictures to and from the pixel bytes of the TVC's 16-colour mode, where one
 * byte holds two interleaved pixels. Encoding walks an image row by row, maps pixels to TVC
 * colours by an exact table match or else the closest colour, and packs them in pairs. Decoding
 * goes through decodePixelBytes, which gets its bytes from a small reader object, so pictures and
 * sprite frames share one loop. The table and palettes are constants, so calls share no changing
 * state. The bytes carry no size, so the caller must supply the width when decoding.
 */
#include "zr8bittvccolor16.h"

#include "zrimageext.h"

#include <QtGlobal>

#include <limits>

namespace Zr {

namespace {

// The RGB of a row must have 0xFF as its alpha byte, because exactRowOfRgb sets that byte in the
// pixel and then compares whole 32-bit values.
struct TVCColorRow
{
    ZrTVC16Colors value;
    QRgb rgb;
};

// In enumeration order, which is also the search order of the distinct
// colours; the first row of an RGB value names it, so black reads as 0.
constexpr TVCColorRow tvcColorTable[] = {
    {TVC16ColorDarkBlack, 0xFF000000},   {TVC16ColorDarkBlue, 0xFF000092},
    {TVC16ColorDarkRed, 0xFF920000},     {TVC16ColorDarkMagenta, 0xFF920092},
    {TVC16ColorDarkGreen, 0xFF009200},   {TVC16ColorDarkCyan, 0xFF009292},
    {TVC16ColorDarkYellow, 0xFF929200},  {TVC16ColorGray, 0xFF929292},
    {TVC16ColorBlack, 0xFF000000},       {TVC16ColorLightBlue, 0xFF0000FF},
    {TVC16ColorLightRed, 0xFFFF0000},    {TVC16ColorLightMagenta, 0xFFFF00FF},
    {TVC16ColorLightGreen, 0xFF00FF00},  {TVC16ColorLightCyan, 0xFF00FFFF},
    {TVC16ColorLightYellow, 0xFFFFFF00}, {TVC16ColorWhite, 0xFFFFFFFF},
};

QList<ZrColor> toPalette(std::initializer_list<QRgb> colors)
{
    QList<ZrColor> palette;
    palette.reserve(qsizetype(colors.size()));
    for (const QRgb rgb : colors)
        palette.append(ZrColor(rgb));
    return palette;
}

// Leaves out value 128, whose RGB is the same black as value 0, so the 16 rows give 15 distinct
// colours in table order.
QList<ZrColor> buildTVCColorList()
{
    QList<ZrColor> palette;
    for (const TVCColorRow& row : tvcColorTable) {
        if (row.value != TVC16ColorBlack)
            palette.append(ZrColor(row.rgb));
    }
    return palette;
}

// Built during static initialisation from a constexpr table that is ready by then. The static
// initialisers of other source files have no fixed order relative to this one, so they can't count
// on a filled list.
const QList<ZrColor> tvcColors = buildTVCColorList();

// In this list and in darkColors the index is a hue code: bit 0 is blue, bit 1 red and bit 2
// green. Index 5 is therefore cyan in both, 0x00FFFF here and 0x009292 there; reordering just one
// list breaks that pairing.
const QList<ZrColor> brightColors = toPalette({0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00,
                                               0x00FFFF, 0xFFFF00, 0xFFFFFF});

const QList<ZrColor> darkColors = toPalette({0x000000, 0x000092, 0x920000, 0x920092, 0x009200,
                                             0x009292, 0x929200, 0x929292});

// Levels 0, 60, 128, 147, 201 and 255 in hue families, then white and black.
const QList<ZrColor> hueColors = toPalette({
    0x000366, 0xC9003C, 0xC93C80, 0xFF0080, 0x93003C, 0x80003C, 0xC90080,
    // magenta
    0xFF00FF, 0xC900C9, 0x930093, 0x800080, 0x3C003C, 0xC93CC9, 0xFF80FF, 0x933C93, 0x803C80,
    0xC980C9,
    // violet
    0x8000C9, 0x3C0080, 0x8000FF, 0x3C0093, 0x803CC9, 0x3C00C9,
    // blue
    0x0000FF, 0x0000C9, 0x000093, 0x000080, 0x00003C, 0x3C3CC9, 0x8080FF, 0x3C3C93, 0x3C3C80,
    0x8080C9,
    // azure
    0x003CC9, 0x3C80C9, 0x0080FF, 0x003C93, 0x003C80, 0x0080C9,
    // cyan
    0x00FFFF, 0x00C9C9, 0x009393, 0x008080, 0x003C3C, 0x3CC9C9, 0x80FFFF, 0x3C9393, 0x3C8080,
    0x80C9C9,
    // spring green
    0x00C980, 0x00803C, 0x00FF80, 0x00933C, 0x3CC980, 0x00C93C,
    // green
    0x00FF00, 0x00C900, 0x009300, 0x008000, 0x003C00, 0x3CC93C, 0x80FF80, 0x3C933C, 0x3C803C,
    0x80C980,
    // chartreuse
    0x3CC900, 0x80C93C, 0x80FF00, 0x3C9300, 0x3C8000, 0x80C900,
    // yellow
    0xFFFF00, 0xC9C900, 0x939300, 0x808000, 0x3C3C00, 0xC9C93C, 0xFFFF80, 0x93933C, 0x80803C,
    0xC9C980,
    // orange
    0xC98000, 0x803C00, 0xFF8000, 0x933C00, 0xC9803C, 0xC93C00,
    // red
    0xFF0000, 0xC90000, 0x930000, 0x800000, 0x3C0000, 0xC93C3C, 0xFF8080, 0x933C3C, 0x803C3C,
    0xC98080,
    0xFFFFFF, 0x000000});

// QColor equality includes alpha, so a translucent colour matches no row. Real black stops at the
// first row and gives 0, while a colour without a row gives 128; both values show as black.
ZrTVC16Colors valueOfTVCColor(const QColor& color)
{
    for (const TVCColorRow& row : tvcColorTable) {
        if (QColor::fromRgb(row.rgb) == color)
            return row.value;
    }
    return TVC16ColorBlack;
}

// Image pixels are opaque RGB values, so an exact match needs no QColor:
// the row of the pixel's colour when it is a TVC colour already.
const TVCColorRow* exactRowOfRgb(QRgb rgb)
{
    // Forcing the alpha byte makes the top byte of the pixel irrelevant: 0x00FF0000 and 0xFFFF0000
    // both find light red.
    const QRgb opaque = rgb | 0xFF000000;
    for (const TVCColorRow& row : tvcColorTable) {
        if (row.rgb == opaque)
            return &row;
    }
    return nullptr;
}

// An exact pixel takes its value straight from the table, so 0xFFFF0000 gives 136 without a colour
// search. Only a pixel without a row pays for the conversion to QColor and the closest-colour
// lookup.
ZrTVC16Colors tvcColorOfRgb(QRgb rgb)
{
    const TVCColorRow* row = exactRowOfRgb(rgb);
    return row ? row->value : Zr8BitTVCColor16::QColorToTVC16Color(QColor(rgb));
}

QRgb tvcRgbOfRgb(QRgb rgb)
{
    const TVCColorRow* row = exactRowOfRgb(rgb);
    return row ? row->rgb : Zr8BitTVCColor16::closestColor(QColor(rgb)).rgb();
}

// Intensity sets one level for all lit components. The dark level 146 is 0x92, the same as in
// tvcColorTable, so a decoded pixel matches a row exactly when it is encoded again. Intensity
// without a colour bit stays black.
QRgb pixelRgb(bool intensity, bool green, bool red, bool blue)
{
    const int level = intensity ? 255 : 146;
    return qRgb(red ? level : 0, green ? level : 0, blue ? level : 0);
}

// The left pixel owns the odd bits. In 136, binary 10001000, bits 7 and 3 are set, which means
// intensity and red, so the result is (255, 0, 0).
QRgb leftRgb(unsigned char byte)
{
    return pixelRgb(byte & 0x80, byte & 0x20, byte & 0x08, byte & 0x02);
}

// Each right bit lies just below its left counterpart, so 68, half of 136, gives the same light
// red here.
QRgb rightRgb(unsigned char byte)
{
    return pixelRgb(byte & 0x40, byte & 0x10, byte & 0x04, byte & 0x01);
}

// Rounds up, so 5 pixels take 3 bytes. Adding the remainder instead of computing width + 1 avoids
// an overflow at the largest int.
int rowBytesOf(int width)
{
    return width / 2 + width % 2;
}

// Returns a reference to one of its arguments, so both must outlive its use. The converted image
// is filled only when the format isn't already 32-bit; an ARGB32 image keeps its alpha bytes.
const QImage& asRgb32(const QImage& image, QImage& converted)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    converted = image.convertToFormat(QImage::Format_RGB32);
    return converted;
}

// Fills a width by rows image from pixel bytes; a byte past the data reads as 0.
template<typename ByteAt>
QImage decodePixelBytes(qsizetype byteCount, int width, ByteAt byteAt, const char* caller)
{
    // This test must come before the division below, because a width of 0 would give 0 bytes per
    // row.
    if (width < 1) {
        qWarning("%s: refused the width %d, it must be at least 1!", caller, width);
        return QImage();
    }
    const qsizetype rowBytes = rowBytesOf(width);
    // A partly filled last row counts as a whole one: 7 bytes at width 5, with 3 bytes per row,
    // give 3 rows, and the 2 bytes lacking at the end read as 0. Empty data give 0 rows and a null
    // image without a warning.
    const qsizetype rows = byteCount / rowBytes + (byteCount % rowBytes ? 1 : 0);
    if (rows == 0)
        return QImage();
    if (rows > std::numeric_limits<int>::max()) {
        qWarning("%s: the data hold too many rows for an image!", caller);
        return QImage();
    }
    QImage image(width, int(rows), QImage::Format_RGB32);
    if (image.isNull()) {
        qWarning("%s: couldn't create an image of %d by %lld pixels!", caller, width,
                 qlonglong(rows));
        return image;
    }
    // The index runs on across rows and isn't derived from y, which works because each row
    // consumes exactly rowBytes steps of the inner loop.
    qsizetype index = 0;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; x += 2, ++index) {
            const unsigned char byte = index < byteCount ? byteAt(index) : 0;
            line[x] = leftRgb(byte);
            // With an odd width the last byte of a row has no right pixel in the image, so its
            // right half is dropped.
            if (x + 1 < width)
                line[x + 1] = rightRgb(byte);
        }
    }
    return image;
}

// The pixel bytes of a picture, and of a sprite frame with its mask plane
// laid over its colour plane. Named types, not lambdas: a lambda's type names
// its source file, and Clang writes that path into decodePixelBytes's name.
struct PictureBytes
{
    const QByteArray& bytes;

    unsigned char operator()(qsizetype i) const { return static_cast<unsigned char>(bytes.at(i)); }
};

// Adds the mask byte, found half a frame further on, to the colour byte. A transparent pixel has
// colour bits 0 and all four mask bits set, so a fully masked byte reads as 0x00 | 0xFF and both
// its pixels come out white.
struct SpriteFrameBytes
{
    const QByteArray& frame;
    qsizetype half;

    unsigned char operator()(qsizetype i) const
    {
        return static_cast<unsigned char>(frame.at(i) | frame.at(half + i));
    }
};

} // namespace

const QList<ZrColor>& Zr8BitTVCColor16::tvcColorList()
{
    return tvcColors;
}

const QList<ZrColor>& Zr8BitTVCColor16::brightColorList()
{
    return brightColors;
}

const QList<ZrColor>& Zr8BitTVCColor16::darkColorList()
{
    return darkColors;
}

const QList<ZrColor>& Zr8BitTVCColor16::hueColorList()
{
    return hueColors;
}

// The first loop returns a TVC colour unchanged, so the distance search only runs for other
// colours. A translucent colour also goes on to the search, since equality compares alpha.
QColor Zr8BitTVCColor16::closestColor(const QColor& color)
{
    for (const ZrColor& tvcColor : tvcColors) {
        if (tvcColor == color)
            return tvcColor;
    }
    return ZrImageExt::closestColor(ZrColor(color), tvcColors, nullptr);
}

ZrTVC16Colors Zr8BitTVCColor16::QColorToTVC16Color(const QColor& color)
{
    return valueOfTVCColor(closestColor(color));
}

// Each palette value is its colour value one bit lower, 128 included.
ZrTVC16Palette Zr8BitTVCColor16::QColorToTVC16Palette(const QColor& color)
{
    return ZrTVC16Palette(QColorToTVC16Color(color) >> 1);
}

unsigned char Zr8BitTVCColor16::QColorToUChar(const QColor& color)
{
    return QColorToTVC16Color(color);
}

// A byte that is no colour value, such as 1, gives an invalid QColor, because the lookup finds no
// row for it.
QColor Zr8BitTVCColor16::QColorFromUChar(const unsigned char& value)
{
    return TVC16ColorToQColor(ZrTVC16Colors(value));
}

// The cast checks nothing, so the result may be a value without an enumerator; TVC16ColorToQColor
// answers such a value with an invalid colour.
ZrTVC16Colors Zr8BitTVCColor16::TVC16ColorFromUChar(const unsigned char& value)
{
    return ZrTVC16Colors(value);
}

unsigned char Zr8BitTVCColor16::TVC16ColorToUChar(const ZrTVC16Colors& value)
{
    return value;
}

QColor Zr8BitTVCColor16::TVC16ColorToQColor(const ZrTVC16Colors& value)
{
    for (const TVCColorRow& row : tvcColorTable) {
        if (row.value == value)
            return QColor::fromRgb(row.rgb);
    }
    return QColor();
}

// Shifts each table value to the right pixel's position before comparing, so 68 finds the row with
// 136 and gives light red.
QColor Zr8BitTVCColor16::TVC16PaletteToQColor(const ZrTVC16Palette& value)
{
    for (const TVCColorRow& row : tvcColorTable) {
        if (row.value >> 1 == value)
            return QColor::fromRgb(row.rgb);
    }
    return QColor();
}

QString Zr8BitTVCColor16::TVC16ColorToRGBString(const ZrTVC16Colors& value)
{
    // An unknown value gives an invalid QColor whose components are 0, so the text becomes
    // #000000. Value 34, dark cyan, gives #009292; the padding to two digits keeps the zero
    // component in place.
    const QColor color = TVC16ColorToQColor(value);
    const auto hex = [](int component) {
        return QStringLiteral("%1").arg(component, 2, 16, QLatin1Char('0'));
    };
    return QStringLiteral("#%1%2%3").arg(hex(color.red()), hex(color.green()), hex(color.blue()));
}

// Both arguments are left-pixel values, and the shift moves the second one onto the even bits.
// Light red beside white is 136 | (170 >> 1) = 136 | 85 = 221. Passing a ZrTVC16Palette value on
// the right would shift it twice.
ZrTVC16Pixel Zr8BitTVCColor16::TVC16PixelFromTVC16Colors(const ZrTVC16Colors& left,
                                                         const ZrTVC16Colors& right)
{
    return ZrTVC16Pixel(static_cast<unsigned char>(left | (right >> 1)));
}

ZrTVC16Pixel Zr8BitTVCColor16::TVC16PixelFromQColors(const QColor& left, const QColor& right)
{
    return TVC16PixelFromTVC16Colors(QColorToTVC16Color(left), QColorToTVC16Color(right));
}

void Zr8BitTVCColor16::TVC16PixelToQColors(const ZrTVC16Pixel& pixel, QColor& left,
                                           QColor& right)
{
    left = QColor::fromRgb(leftRgb(pixel.byte));
    right = QColor::fromRgb(rightRgb(pixel.byte));
}

QByteArray Zr8BitTVCColor16::QImageToTVC16Bin(const QImage& image)
{
    QImage converted;
    const QImage& source = asRgb32(image, converted);
    const int width = source.width();
    // The buffer may start uninitialised because the loops write each byte once: rowBytesOf(width)
    // bytes for every row. The product is computed as qsizetype, not int.
    QByteArray bytes(qsizetype(rowBytesOf(width)) * source.height(), Qt::Uninitialized);
    char* out = bytes.data();
    for (int y = 0; y < source.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; x += 2) {
            const ZrTVC16Colors left = tvcColorOfRgb(line[x]);
            const ZrTVC16Colors right = x + 1 < width ? tvcColorOfRgb(line[x + 1])
                                                      : TVC16ColorDarkBlack;
            *out++ = static_cast<char>(TVC16PixelFromTVC16Colors(left, right).byte);
        }
    }
    return bytes;
}

QImage Zr8BitTVCColor16::QImageFromTVC16Bin(const QByteArray& bytes, const int& width)
{
    return decodePixelBytes(bytes.size(), width, PictureBytes{bytes},
                            "Zr8BitTVCColor16::QImageFromTVC16Bin()");
}

QImage Zr8BitTVCColor16::QImageToTVC16ColoredQImage(const QImage& image)
{
    // Works on its own image: scanLine detaches shared pixel data before the first write, so the
    // caller's picture stays unchanged.
    QImage result = image.convertToFormat(QImage::Format_RGB32, Qt::ThresholdDither);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = tvcRgbOfRgb(line[x]);
    }
    return result;
}

// Builds two planes of equal size, all colour bytes first and then all mask bytes. A transparent
// pixel gets colour 0 and its four mask bits set, 0xAA for the left and 0x55 for the right; a
// visible pixel gets mask bits 0.
QByteArray Zr8BitTVCColor16::QImageToTVC16SpriteFrame(QImage image, QColor transparent)
{
    transparent.setAlpha(255);
    QImage converted;
    const QImage flat = ZrImageExt::disableTransparency(image, transparent);
    const QImage& source = asRgb32(flat, converted);
    const QRgb transparentRgb = transparent.rgb();
    const int width = source.width();
    const qsizetype planeSize = qsizetype(rowBytesOf(width)) * source.height();
    QByteArray frame(planeSize * 2, Qt::Uninitialized);
    char* colorOut = frame.data();
    char* maskOut = colorOut + planeSize;
    for (int y = 0; y < source.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; x += 2) {
            // Compared before the mapping to TVC colours, so only the exact transparent colour is
            // clear. A pixel one level away from it is stored as a visible colour.
            const bool leftClear = (line[x] | 0xFF000000) == transparentRgb;
            // At an odd width the padding pixel counts as clear. The bounds test has to stay
            // first, since it keeps line[x + 1] from being read past the row.
            const bool rightClear = x + 1 >= width
                                    || (line[x + 1] | 0xFF000000) == transparentRgb;
            const ZrTVC16Colors left
                    = leftClear ? TVC16ColorDarkBlack : tvcColorOfRgb(line[x]);
            const ZrTVC16Colors right = rightClear ? TVC16ColorDarkBlack
                                                   : tvcColorOfRgb(line[x + 1]);
            *colorOut++ = static_cast<char>(TVC16PixelFromTVC16Colors(left, right).byte);
            *maskOut++ = static_cast<char>((leftClear ? 0xAA : 0x00) | (rightClear ? 0x55 : 0x00));
        }
    }
    return frame;
}

QImage Zr8BitTVCColor16::QImageFromTVC16SpriteFrame(const QByteArray& frame, const int& width)
{
    const qsizetype half = frame.size() / 2;
    return decodePixelBytes(half, width, SpriteFrameBytes{frame, half},
                            "Zr8BitTVCColor16::QImageFromTVC16SpriteFrame()");
}

// Frames are joined without a header or separator, so they need equal dimensions if
// QImagesFromTVC16Sprite is to split them again with one width and height.
QByteArray Zr8BitTVCColor16::QImagesToTVC16Sprite(const QList<QImage>& frames,
                                                  const QColor& transparent)
{
    QByteArray sprite;
    for (const QImage& frame : frames)
        sprite += QImageToTVC16SpriteFrame(frame, transparent);
    return sprite;
}

QList<QImage> Zr8BitTVCColor16::QImagesFromTVC16Sprite(const QByteArray& bytes, const int& width,
                                                       const int& height)
{
    if (width < 1 || height < 1) {
        qWarning("Zr8BitTVCColor16::QImagesFromTVC16Sprite(): refused the frame size %d x %d, "
                 "both must be at least 1!",
                 width, height);
        return {};
    }
    // Two planes per frame: 16 by 16 pixels take 8 * 16 * 2 = 256 bytes. The 64-bit type keeps
    // large sizes from overflowing, and the size check above guarantees a step above 0, without
    // which the loop would never end.
    const qint64 frameSize = qint64(rowBytesOf(width)) * height * 2;
    QList<QImage> frames;
    for (qint64 offset = 0; offset < bytes.size(); offset += frameSize)
        frames.append(QImageFromTVC16SpriteFrame(bytes.mid(offset, frameSize), width));
    return frames;
}

} // namespace Zr
