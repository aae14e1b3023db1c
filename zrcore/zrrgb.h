#ifndef ZRRGB_H
#define ZRRGB_H

#include <QColor>
#include <QtGlobal>

// One pixel of a 32-bit ARGB image, laid over the pixel's own memory so that
// rows of QImage::Format_ARGB32 can be addressed as arrays of it.
struct ZrRgb
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    quint8 blue = 0;
    quint8 green = 0;
    quint8 red = 0;
    quint8 alpha = 255;
#else
    quint8 alpha = 255;
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;
#endif

    ZrRgb() = default;
    ZrRgb(quint8 r, quint8 g, quint8 b, quint8 a)
    {
        red = r;
        green = g;
        blue = b;
        alpha = a;
    }
    explicit ZrRgb(const QColor& color)
        : ZrRgb(quint8(color.red()), quint8(color.green()), quint8(color.blue()),
                quint8(color.alpha()))
    {
    }
};

static_assert(sizeof(ZrRgb) == sizeof(QRgb), "ZrRgb must overlay one 32-bit pixel");

#endif
