/*
 * A QColor that can also carry a pair of colours; the pair is either absent or exactly two
 * entries, and the accessors rely on that.
 */
#ifndef ZRCOLOR_H
#define ZRCOLOR_H

#include "zrrgb.h"

#include <QColor>
#include <QList>
#include <QMetaType>

// A colour that may stand for the side-by-side alternation of two others.
class ZrColor : public QColor
{
public:
    ZrColor() = default;
    ZrColor(const QColor& color) : QColor(color) {}
    ZrColor(Qt::GlobalColor color) : QColor(color) {}
    ZrColor(int r, int g, int b, int a) : QColor(r, g, b, a) {}
    ZrColor(QRgb rgb) : QColor(rgb) {}
    ZrColor(const ZrRgb& pixel) : QColor(pixel.red, pixel.green, pixel.blue, pixel.alpha) {}

    bool hasPattern() const { return pattern.size() == 2; }
    // Without a pattern both getters return 0, which is also a valid QRgb, so hasPattern() must
    // tell the cases apart.
    QRgb patternColor1() const { return hasPattern() ? pattern.at(0) : 0; }
    QRgb patternColor2() const { return hasPattern() ? pattern.at(1) : 0; }

    // A list of any other length is ignored: an empty one does not clear an earlier pattern.
    void setPattern(const QList<QRgb>& colors)
    {
        if (colors.size() == 2)
            pattern = colors;
    }

    void swapPattern()
    {
        if (hasPattern())
            pattern.swapItemsAt(0, 1);
    }

private:
    QList<QRgb> pattern;
};

// Palette order decides ties of the nearest-colour search.
typedef QList<ZrColor> ZrPalette;

Q_DECLARE_METATYPE(ZrColor)

#endif
