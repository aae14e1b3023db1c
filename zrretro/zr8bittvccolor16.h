/*
 * Defines the colour values, the pixel byte and the conversion functions of the TVC's 16-colour
 * mode. A colour travels as a left-pixel bit pattern; shifted right by one it becomes the
 * right-pixel pattern, and the two combined by OR form one byte of video memory. Whole pictures
 * and sprite frames are sequences of such bytes, row by row. The class has only static functions
 * and keeps no state, so they can be called in any order.
 */
#ifndef ZR8BITTVCCOLOR16_H
#define ZR8BITTVCCOLOR16_H

#include "zrcolor.h"
#include "zrretro_global.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

namespace Zr {

// A TVC colour as the bit pattern of the left pixel of a pixel byte:
// intensity in bit 7, green in bit 5, red in bit 3, blue in bit 1.
enum ZrTVC16Colors : unsigned char {
    TVC16ColorDarkBlack = 0,
    TVC16ColorDarkBlue = 2,
    TVC16ColorDarkRed = 8,
    TVC16ColorDarkMagenta = 10,
    TVC16ColorDarkGreen = 32,
    TVC16ColorDarkCyan = 34,
    TVC16ColorDarkYellow = 40,
    TVC16ColorGray = 42,
    // Intensity without a colour bit, which shows the same black as 0. From here on each value is
    // the dark one plus 128, for example light red is 8 + 128 = 136.
    TVC16ColorBlack = 128,
    TVC16ColorLightBlue = 130,
    TVC16ColorLightRed = 136,
    TVC16ColorLightMagenta = 138,
    TVC16ColorLightGreen = 160,
    TVC16ColorLightCyan = 162,
    TVC16ColorLightYellow = 168,
    TVC16ColorWhite = 170
};

// The same colours as the bit pattern of the right pixel (one bit lower).
enum ZrTVC16Palette : unsigned char {
    // Must stay equal to half of the matching ZrTVC16Colors value, since the conversions shift
    // instead of using a second table: 170 for white becomes 85.
    TVC16PaletteDarkBlack = 0,
    TVC16PaletteDarkBlue = 1,
    TVC16PaletteDarkRed = 4,
    TVC16PaletteDarkMagenta = 5,
    TVC16PaletteDarkGreen = 16,
    TVC16PaletteDarkCyan = 17,
    TVC16PaletteDarkYellow = 20,
    TVC16PaletteGray = 21,
    TVC16PaletteBlack = 64,
    TVC16PaletteLightBlue = 65,
    TVC16PaletteLightRed = 68,
    TVC16PaletteLightMagenta = 69,
    TVC16PaletteLightGreen = 80,
    TVC16PaletteLightCyan = 81,
    TVC16PaletteLightYellow = 84,
    TVC16PaletteWhite = 85
};

// One byte of 16-colour video memory: two pixels, their bits interleaved.
union ZrTVC16Pixel {
    // Not explicit, so a plain byte converts by itself; without an argument both pixels are dark
    // black.
    constexpr ZrTVC16Pixel(unsigned char value = 0) : byte(value) {}
    constexpr operator unsigned char() const { return byte; }

    unsigned char byte;
    struct
    {
        // Listed from bit 0 upwards. C++ leaves the placement of bit-fields to the implementation,
        // so the masks used for decoding, such as 0x80 for left intensity, don't depend on this
        // struct.
        unsigned char rightBlue : 1;
        unsigned char leftBlue : 1;
        unsigned char rightRed : 1;
        unsigned char leftRed : 1;
        unsigned char rightGreen : 1;
        unsigned char leftGreen : 1;
        unsigned char rightIntensity : 1;
        unsigned char leftIntensity : 1;
    } bits;
};

// Colours, pixel bytes, bitmaps and sprite frames of the TVC's 16-colour mode.
class ZRRETRO_EXPORT Zr8BitTVCColor16
{
public:
    static const QString className() { return QStringLiteral("Zr8BitTVCColor16"); }

    // The 15 distinct TVC colours; their order settles nearest-colour ties.
    static const QList<ZrColor>& tvcColorList();
    // Eight colours, with black first, in the same hue order as darkColorList.
    static const QList<ZrColor>& brightColorList();
    static const QList<ZrColor>& darkColorList();
    static const QList<ZrColor>& hueColorList();

    static QColor closestColor(const QColor& color);
    static ZrTVC16Colors QColorToTVC16Color(const QColor& color);
    static ZrTVC16Palette QColorToTVC16Palette(const QColor& color);
    static unsigned char QColorToUChar(const QColor& color);
    static QColor QColorFromUChar(const unsigned char& value);
    static ZrTVC16Colors TVC16ColorFromUChar(const unsigned char& value);
    static unsigned char TVC16ColorToUChar(const ZrTVC16Colors& value);
    static QColor TVC16ColorToQColor(const ZrTVC16Colors& value);
    // Takes right-pixel values; a value that matches none gives an invalid colour.
    static QColor TVC16PaletteToQColor(const ZrTVC16Palette& value);
    static QString TVC16ColorToRGBString(const ZrTVC16Colors& value);

    static ZrTVC16Pixel TVC16PixelFromTVC16Colors(const ZrTVC16Colors& left,
                                                  const ZrTVC16Colors& right);
    static ZrTVC16Pixel TVC16PixelFromQColors(const QColor& left, const QColor& right);
    static void TVC16PixelToQColors(const ZrTVC16Pixel& pixel, QColor& left, QColor& right);

    static QByteArray QImageToTVC16Bin(const QImage& image);
    static QImage QImageFromTVC16Bin(const QByteArray& bytes, const int& width);
    static QImage QImageToTVC16ColoredQImage(const QImage& image);
    static QByteArray QImageToTVC16SpriteFrame(QImage image, QColor transparent);
    // The width must be the one used for encoding, as the frame doesn't store it. The height
    // follows from the length.
    static QImage QImageFromTVC16SpriteFrame(const QByteArray& frame, const int& width);
    static QByteArray QImagesToTVC16Sprite(const QList<QImage>& frames,
                                           const QColor& transparent);
    static QList<QImage> QImagesFromTVC16Sprite(const QByteArray& bytes, const int& width,
                                                const int& height);
};

} // namespace Zr

#endif
