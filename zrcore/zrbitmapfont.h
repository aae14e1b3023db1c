/*
 * Declares a font that holds all its data by value; the getters return copies, so callers cannot
 * alter the font through them. Bitmaps come first in the order of calls: the chartable is checked
 * against them and colour changes act on them.
 */
#ifndef ZRBITMAPFONT_H
#define ZRBITMAPFONT_H

#include "zrcore_global.h"
#include "zrobject.h"

#include <QChar>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

namespace Zr {

// A fixed-cell bitmap font: glyphs cut from one image and a table from
// character to glyph index; draws text into images.
class ZRCORE_EXPORT ZrBitmapFont : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrBitmapFont(const QString& name = QString(), QObject* parent = nullptr);
    ZrBitmapFont(const ZrBitmapFont& other);
    ~ZrBitmapFont() override;

    ZrBitmapFont& operator=(const ZrBitmapFont& other);

    static const QString className() { return QStringLiteral("ZrBitmapFont"); }

    bool loadBitmaps(const QString& fileName, const int& charWidth, const int& charHeight);
    bool setBitmaps(const QImage& image, const int& charWidth, const int& charHeight);
    bool loadChartable(const QString& fileName);
    bool setChartable(const QList<QString>& lines);

    QList<QString> chartable() const;
    QMap<QChar, int> chartables() const;
    QImage fontBitmap() const;
    QList<QImage> fontBitmaps() const;

    void outText(QImage& destination, const int& x, const int& y, const QString& text,
                 const int& charsPerLine, const int& maxLines) const;

    void setTextColor(const QColor& color);
    QColor textColor() const;
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const;
    void setTransparent(const int& alpha);

private:
    void _copyContent(const ZrBitmapFont& other);
    void _recolor(QColor& stored, const QColor& color);

    // The image as it was set; colour changes touch only m_glyphs.
    QImage m_fontImage;
    QList<QImage> m_glyphs;
    QList<QString> m_chartableLines;
    // Each value is a valid index into m_glyphs, which lets outText() look glyphs up without a
    // check.
    QMap<QChar, int> m_chartable;
    // The colours the glyphs are taken to have now: the first recolouring looks for these
    // defaults, opaque white behind opaque black text.
    QColor m_backgroundColor = QColor(255, 255, 255, 255);
    QColor m_textColor = QColor(0, 0, 0, 255);
};

} // namespace Zr

#endif
