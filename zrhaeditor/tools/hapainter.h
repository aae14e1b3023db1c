/*
 * Gives the fifteen TVC colours as ready QColor values and a small painter that owns one picture.
 * Each drawing call changes that same picture at once, so later shapes cover earlier ones and the
 * order of calls decides what shows. Character art goes through colorOf() and dot(), and image()
 * hands out the result.
 */
#ifndef HAPAINTER_H
#define HAPAINTER_H

#include "zr8bittvccolor16.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QVector>

#include <initializer_list>

// The TVC's fifteen colours by the editor's names.
namespace HaColor {
inline QColor tvc(Zr::ZrTVC16Colors color)
{
    return Zr::Zr8BitTVCColor16::TVC16ColorToQColor(color);
}
// These are set up at program start, not at compile time. A constant in another source file may
// copy them as long as this header is included above it.
inline const QColor Black = tvc(Zr::TVC16ColorBlack);
inline const QColor DarkBlue = tvc(Zr::TVC16ColorDarkBlue);
inline const QColor DarkRed = tvc(Zr::TVC16ColorDarkRed);
inline const QColor DarkMagenta = tvc(Zr::TVC16ColorDarkMagenta);
inline const QColor DarkGreen = tvc(Zr::TVC16ColorDarkGreen);
inline const QColor DarkCyan = tvc(Zr::TVC16ColorDarkCyan);
inline const QColor DarkYellow = tvc(Zr::TVC16ColorDarkYellow);
inline const QColor Gray = tvc(Zr::TVC16ColorGray);
inline const QColor LightBlue = tvc(Zr::TVC16ColorLightBlue);
inline const QColor LightRed = tvc(Zr::TVC16ColorLightRed);
inline const QColor LightMagenta = tvc(Zr::TVC16ColorLightMagenta);
inline const QColor LightGreen = tvc(Zr::TVC16ColorLightGreen);
inline const QColor LightCyan = tvc(Zr::TVC16ColorLightCyan);
inline const QColor LightYellow = tvc(Zr::TVC16ColorLightYellow);
inline const QColor White = tvc(Zr::TVC16ColorWhite);
} // namespace HaColor

// Pixel drawing on a picture with plain, unsmoothed primitives.
class HaPainter
{
public:
    HaPainter(int width, int height, const QColor& background)
        : m_image(width, height, QImage::Format_RGB32)
    {
        m_image.fill(background);
    }

    // QImage shares its pixels until one side changes, so the returned picture is cheap and stays
    // as it was if drawing goes on.
    QImage image() const { return m_image; }

    void rect(int x, int y, int w, int h, const QColor& color)
    {
        QPainter(&m_image).fillRect(x, y, w, h, color);
    }
    void dot(int x, int y, const QColor& color)
    {
        // QImage::setPixel() needs a position inside the picture, so this test lets art overhang
        // an edge.
        if (m_image.rect().contains(x, y))
            m_image.setPixel(x, y, color.rgb());
    }
    void line(int x1, int y1, int x2, int y2, const QColor& color)
    {
        QPainter painter(&m_image);
        painter.setPen(color);
        painter.drawLine(x1, y1, x2, y2);
    }
    void ellipse(int x, int y, int w, int h, const QColor& color)
    {
        QPainter painter(&m_image);
        // With a pen the outline would make the ellipse one pixel wider and higher than w by h.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(x, y, w, h);
    }
    void polygon(std::initializer_list<QPoint> points, const QColor& color)
    {
        QPainter painter(&m_image);
        // The pen draws the edge in the fill colour, so the right and bottom corner points belong
        // to the shape too.
        painter.setPen(color);
        painter.setBrush(color);
        painter.drawPolygon(QVector<QPoint>(points));
    }
    // Rows of characters: '.' leaves a pixel, any other picks a colour.
    void art(int x, int y, std::initializer_list<const char*> rows)
    {
        int row = y;
        for (const char* text : rows) {
            for (int column = 0; text[column]; ++column) {
                // Both '.' and a letter that colorOf() doesn't know give an invalid colour, which
                // leaves the pixel alone.
                const QColor color = colorOf(text[column]);
                if (color.isValid())
                    dot(x + column, row, color);
            }
            ++row;
        }
    }

    static QColor colorOf(char code)
    {
        // Case matters: 'r' is DarkRed, 'R' is LightRed.
        switch (code) {
        case 'k': return HaColor::Black;
        case 'b': return HaColor::DarkBlue;
        case 'r': return HaColor::DarkRed;
        case 'm': return HaColor::DarkMagenta;
        case 'g': return HaColor::DarkGreen;
        case 'c': return HaColor::DarkCyan;
        case 'y': return HaColor::DarkYellow;
        case 's': return HaColor::Gray;
        case 'B': return HaColor::LightBlue;
        case 'R': return HaColor::LightRed;
        case 'M': return HaColor::LightMagenta;
        case 'G': return HaColor::LightGreen;
        case 'C': return HaColor::LightCyan;
        case 'Y': return HaColor::LightYellow;
        case 'W': return HaColor::White;
        default: return QColor();
        }
    }

private:
    QImage m_image;
};

#endif
