/*
 * Keeps a padded 32-bit image together with a table of pointers to its rows, and edits pixels in
 * place through that table. setImage fills both and has to succeed before any pixel is accessed;
 * restore puts a saved copy of equal size back and renews the table. Dithering works on the same
 * pixels row by row, handing each colour error to neighbours not yet visited. What image returns
 * has the padding cut off again.
 */
#include "zrimgfilters.h"

#include "zrimageext.h"

#include <cmath>

namespace Zr {

ZrImgFilters::ZrImgFilters(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
}

ZrImgFilters::~ZrImgFilters() = default;

void ZrImgFilters::setImage(const QImage& image, const int& border, const bool& snapshot)
{
    // A refused border leaves the previous image, sizes and row pointers in place.
    if (border < 0) {
        _setLastError(QStringLiteral("Invalid image border: %1! It must be 0 or more.")
                          .arg(border),
                      ZR_SOURCE_POS);
        return;
    }
    this->border = border;
    // Converted again after padding, since the rows are read as ZrRgb and need this layout
    // whatever format the padding step returns.
    workImage = ZrImageExt::borderingImg(image.convertToFormat(QImage::Format_ARGB32), border)
                    .convertToFormat(QImage::Format_ARGB32);
    _rebuildRows();
    width = workImage.isNull() ? 0 : workImage.width() - 2 * border;
    height = workImage.isNull() ? 0 : workImage.height() - 2 * border;
    if (snapshot)
        sanpshot(QStringLiteral("original"));
}

QImage ZrImgFilters::image()
{
    return workImage.copy(border, border, width, height);
}

ZrRgb* ZrImgFilters::pixel(const int& x, const int& y) const
{
    // With a border of 1, pixel(-1, -1) is the first entry of row 0 and pixel(0, 0) the second
    // entry of row 1.
    return rows.at(border + y) + border + x;
}

void ZrImgFilters::setPixel(const int& x, const int& y, const ZrRgb& rgb) const
{
    *pixel(x, y) = rgb;
}

void ZrImgFilters::sanpshot(const QString& name)
{
    if (name.isEmpty())
        return;
    // A deep copy: the working pixels are written through raw row pointers.
    snapshots.insert(name, workImage.copy());
}

void ZrImgFilters::restore(const QString& name)
{
    const auto it = snapshots.constFind(name);
    if (it == snapshots.constEnd())
        return;
    // Both sizes include the border. Snapshots outlive setImage, so one taken from an earlier
    // image can turn up here.
    if (it->size() != workImage.size()) {
        _setLastError(QStringLiteral("Snapshot: '%1' size: %2x%3 does not fit the image size: "
                                     "%4x%5!")
                          .arg(name, QString::number(it->width()), QString::number(it->height()),
                               QString::number(workImage.width()),
                               QString::number(workImage.height())),
                      ZR_SOURCE_POS);
        return;
    }
    // Copied, so that later edits leave the snapshot intact for another restore; the old row
    // pointers end with the replaced pixels.
    workImage = it->copy();
    _rebuildRows();
}

void ZrImgFilters::dithering(const ZrPalette& palette)
{
    if (width <= 0 || height <= 0)
        return;
    // The shares of the last row and of the outer columns land in the border.
    if (border < 1) {
        _setLastError(QStringLiteral("Dithering needs an image border of at least 1 pixel!"),
                      ZR_SOURCE_POS);
        return;
    }
    ZrColorCache cache;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Already holds the shares received from the left and from the row above.
            const ZrColor oldColor(*pixel(x, y));
            const ZrColor newColor = ZrImageExt::closestColor(oldColor, palette, &cache);
            setPixel(x, y, ZrRgb(newColor));
            const int errorRed = oldColor.red() - newColor.red();
            const int errorGreen = oldColor.green() - newColor.green();
            const int errorBlue = oldColor.blue() - newColor.blue();
            // Floyd-Steinberg weights.
            _onePixelDither({x + 1, y, errorRed, errorGreen, errorBlue, 7, 16});
            _onePixelDither({x - 1, y + 1, errorRed, errorGreen, errorBlue, 3, 16});
            _onePixelDither({x, y + 1, errorRed, errorGreen, errorBlue, 5, 16});
            _onePixelDither({x + 1, y + 1, errorRed, errorGreen, errorBlue, 1, 16});
        }
    }
}

void ZrImgFilters::_onePixelDither(const ZrDitherOnePixelParams& params) const
{
    ZrRgb* target = pixel(params.x, params.y);
    const auto spread = [&params](int channel, int error) {
        // The double numerator keeps the fraction until the sum is truncated: channel 100 with
        // error -10 at 7/16 gives 95.625, stored as 95.
        const double value = channel + error * params.numerator / params.denominator;
        return quint8(qBound(0.0, std::trunc(value), 255.0));
    };
    *target = ZrRgb(spread(target->red, params.errorRed), spread(target->green, params.errorGreen),
                    spread(target->blue, params.errorBlue), 255);
}

void ZrImgFilters::_rebuildRows()
{
    rows.clear();
    rows.reserve(workImage.height());
    for (int y = 0; y < workImage.height(); ++y)
        rows.append(reinterpret_cast<ZrRgb*>(workImage.scanLine(y)));
}

} // namespace Zr
