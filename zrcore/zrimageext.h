#ifndef ZRIMAGEEXT_H
#define ZRIMAGEEXT_H

#include "zrcolor.h"
#include "zrcolorcache.h"
#include "zrcore_global.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

namespace Zr {

// Static image toolbox: palettes, pixel operations, loading and saving.
class ZRCORE_EXPORT ZrImageExt
{
public:
    ZrImageExt() = delete;

    // Colours and palettes
    static int colorDistance(const ZrColor& a, const ZrColor& b);
    static ZrColor closestColor(const ZrColor& color, const QList<ZrColor>& palette,
                                ZrColorCache* cache = nullptr);
    static ZrColor generatePattern(const ZrColor& first, const ZrColor& second);
    static QList<ZrColor> generatePatternedPalette(const QList<ZrColor>& palette);
    static QImage toPaletteImage(const QImage& image, const QList<ZrColor>& palette,
                                 const bool& usePatterns, ZrColorCache* cache = nullptr);

    // Pixel operations
    static QImage convertColor(const QImage& image, QColor from, QColor to);
    static QImage convertToTransparent(const QImage& image, QColor color, const int& alpha);
    static QImage disableTransparency(const QImage& image, QColor color);
    static QImage borderingImg(const QImage& image, const int& border);
    static void copyImageToImage(QImage& target, const int& x, const int& y,
                                 const QImage& source);
    static QList<QImage> splitImage(const QImage& image, const int& width, const int& height);
    static QString imageToASCII(QImage& image, QString lineEnd, QString chars);

    // Loading and saving; the loaders return an error text, empty on success
    static QString imageFromFile(const QString& fileName, QString& format, QImage& image);
    static QString imageFromQByteArray(const QByteArray& data, const QString& format,
                                       QImage& image);
    static QString imagesFromFile(const QString& fileName, QString& format,
                                  QList<QImage*>& images);
    static QString imagesFromQByteArray(const QByteArray& data, const QString& format,
                                        QList<QImage*>& images);
    static bool imageToQByteArray(const QImage& image, const QString& format, QByteArray& data);
    // Why Qt refuses to decode the image for its size: it is over Qt's
    // allocation limit, or the system has no memory for its pixels now.
    // Empty when neither.
    static QString allocationLimitError(const QByteArray& data, const QString& format);

    // TGA images
    static QString tgaFromFile(const QString& fileName, QImage& image);
    static QString tgaFromQByteArray(const QByteArray& data, QImage& image);

    // RIFF palette files
    static QString loadPalFile(const QString& fileName, QList<ZrColor>& palette);
};

} // namespace Zr

#endif
