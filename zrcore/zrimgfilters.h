#ifndef ZRIMGFILTERS_H
#define ZRIMGFILTERS_H

#include "zrcolor.h"
#include "zrcore_global.h"
#include "zrobject.h"
#include "zrrgb.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

namespace Zr {

// The order to spread a share of a quantisation error onto one pixel.
struct ZrDitherOnePixelParams
{
    ZrDitherOnePixelParams(int x, int y, int errorRed, int errorGreen, int errorBlue,
                           double numerator, double denominator)
        : x(x), y(y), errorRed(errorRed), errorGreen(errorGreen), errorBlue(errorBlue),
          numerator(numerator), denominator(denominator)
    {
    }

    int x;
    int y;
    int errorRed;
    int errorGreen;
    int errorBlue;
    double numerator;
    double denominator;
};

// Holds one image as a bordered 32-bit working copy with direct pixel access,
// named snapshots and error-diffusion dithering onto a palette.
class ZRCORE_EXPORT ZrImgFilters : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrImgFilters(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrImgFilters() override;

    static const QString className() { return QStringLiteral("ZrImgFilters"); }

    void setImage(const QImage& image, const int& border, const bool& snapshot);
    QImage image();

    // Valid coordinates run from -border to width/height + border - 1; not checked.
    ZrRgb* pixel(const int& x, const int& y) const;
    void setPixel(const int& x, const int& y, const ZrRgb& rgb) const;

public slots:
    void sanpshot(const QString& name);
    void restore(const QString& name = QStringLiteral("original"));
    void dithering(const ZrPalette& palette);

protected:
    void _onePixelDither(const ZrDitherOnePixelParams& params) const;

private:
    void _rebuildRows();

    QImage workImage;
    QHash<QString, QImage> snapshots;
    int height = 0;
    int width = 0;
    int border = 0;
    QList<ZrRgb*> rows;
};

} // namespace Zr

#endif
