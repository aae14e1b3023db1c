/*
 * Cuts a font image into equal cells, maps characters to cell indexes and paints text cell by
 * cell. The image has to be set before the chartable, because setChartable() checks each index
 * against the glyphs at hand and setBitmaps() drops the table. Colour and transparency changes
 * rewrite the cut glyphs, while the source image stays as given. The two load functions read a
 * file and hand its content to the matching set function.
 */
#include "zrbitmapfont.h"

#include "zrimageext.h"
#include "zrutils.h"

#include <QPainter>

namespace Zr {

ZrBitmapFont::ZrBitmapFont(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
}

// A copy gets no parent: sharing the source's parent would delete it twice.
ZrBitmapFont::ZrBitmapFont(const ZrBitmapFont& other)
    : QObject(nullptr), ZrObject(other.objectName())
{
    _copyContent(other);
}

ZrBitmapFont::~ZrBitmapFont() = default;

// The parent stays as it is; the name is set apart from the content, as _copyContent() leaves it
// out.
ZrBitmapFont& ZrBitmapFont::operator=(const ZrBitmapFont& other)
{
    if (this == &other)
        return *this;
    _copyContent(other);
    setObjectName(other.objectName());
    return *this;
}

bool ZrBitmapFont::loadBitmaps(const QString& fileName, const int& charWidth,
                               const int& charHeight)
{
    QString format;
    QImage image;
    const QString error = ZrImageExt::imageFromFile(fileName, format, image);
    if (!error.isEmpty()) {
        _setLastError(QStringLiteral("Couldn't load font bitmap file: '%1'! %2").arg(fileName, error),
                      ZR_SOURCE_POS);
        return false;
    }
    return setBitmaps(image, charWidth, charHeight);
}

bool ZrBitmapFont::setBitmaps(const QImage& image, const int& charWidth, const int& charHeight)
{
    // The zero tests come first, since the remainders divide by these values. A 128x64 image fits
    // 8x16 cells, but not 10x16, as 128 % 10 is 8.
    if (charWidth <= 0 || charHeight <= 0 || image.width() % charWidth != 0
        || image.height() % charHeight != 0) {
        _setLastError(QStringLiteral("Font image size: %1x%2 does not fit font size: %3x%4!")
                          .arg(QString::number(image.width()), QString::number(image.height()),
                               QString::number(charWidth), QString::number(charHeight)),
                      ZR_SOURCE_POS);
        return false;
    }
    m_fontImage = image;
    m_glyphs = ZrImageExt::splitImage(image, charWidth, charHeight);
    // The old indexes pointed into the glyphs just replaced.
    m_chartableLines.clear();
    m_chartable.clear();
    return true;
}

bool ZrBitmapFont::loadChartable(const QString& fileName)
{
    QStringList lines;
    if (!ZrUtils::readTxtFile(fileName, lines, QStringLiteral("UTF-8"))) {
        _setLastError(QStringLiteral("Couldn't load chartable file: '%1'!").arg(fileName),
                      ZR_SOURCE_POS);
        return false;
    }
    return setChartable(lines);
}

// Bad lines are reported and skipped, and the result is true even when none was usable; the old
// table is gone either way.
bool ZrBitmapFont::setChartable(const QList<QString>& lines)
{
    m_chartableLines.clear();
    m_chartable.clear();
    // Without glyphs this is -1 and the range test below rejects every index.
    const QString glyphMax = QString::number(m_glyphs.size() - 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString lineNumber = QString::number(i + 1);
        const QStringList parts = lines.at(i).split(QLatin1Char('\t'), Qt::KeepEmptyParts);
        // A line that begins with the tab has no character to map.
        if (parts.size() != 2 || parts.at(0).isEmpty()) {
            _setLastError(QStringLiteral("Invalid line: %1! The line must be contain 2 parts: "
                                         "UTF-8 character and Bitmap index separated by tab")
                              .arg(lineNumber),
                          ZR_SOURCE_POS);
            continue;
        }
        // Only the first UTF-16 unit counts: "AB" before the tab maps A.
        const QChar character = parts.at(0).at(0);
        bool isNumber = false;
        const int index = parts.at(1).toInt(&isNumber, 10);
        if (!isNumber) {
            _setLastError(QStringLiteral("Invalid line: %1! The Bitmap index: '%2' must be a valid "
                                         "integer value")
                              .arg(lineNumber, parts.at(1)),
                          ZR_SOURCE_POS);
            continue;
        }
        if (index < 0 || index >= m_glyphs.size()) {
            _setLastError(QStringLiteral("Invalid index: %1 in line: %2! The index must be 0-%3")
                              .arg(QString::number(index), lineNumber, glyphMax),
                          ZR_SOURCE_POS);
            continue;
        }
        const auto existing = m_chartable.constFind(character);
        if (existing != m_chartable.constEnd()) {
            _writeLog(QStringLiteral("The character: '%1' in line: %2 is already exist in "
                                     "chartable with index: %3!")
                          .arg(QString(character), lineNumber, QString::number(existing.value())),
                      QtWarningMsg, ZR_SOURCE_POS);
        }
        // For a repeated character the later line wins.
        m_chartable.insert(character, index);
    }
    // Kept as given, skipped lines included, so chartable() can list more than chartables() holds.
    m_chartableLines = lines;
    return true;
}

QList<QString> ZrBitmapFont::chartable() const
{
    return m_chartableLines;
}

QMap<QChar, int> ZrBitmapFont::chartables() const
{
    return m_chartable;
}

QImage ZrBitmapFont::fontBitmap() const
{
    return m_fontImage;
}

QList<QImage> ZrBitmapFont::fontBitmaps() const
{
    return m_glyphs;
}

// A character without a glyph still takes up a cell, left unpainted. Zero or less turns a limit
// off, and maxLines has an effect only together with charsPerLine, since line grows only at a
// wrap. With 3 per line and 2 lines, the sixth character moves line to 3 and the loop ends, so at
// most six cells are drawn.
void ZrBitmapFont::outText(QImage& destination, const int& x, const int& y, const QString& text,
                           const int& charsPerLine, const int& maxLines) const
{
    if (m_glyphs.isEmpty() || destination.isNull())
        return;
    const int cellWidth = m_glyphs.first().width();
    const int cellHeight = m_glyphs.first().height();
    QPainter painter(&destination);
    int penX = x;
    int penY = y;
    int column = 1;
    int line = 1;
    for (const QChar character : text) {
        const auto glyph = m_chartable.constFind(character);
        if (glyph != m_chartable.constEnd())
            painter.drawImage(penX, penY, m_glyphs.at(glyph.value()));
        penX += cellWidth;
        ++column;
        if (charsPerLine > 0 && column > charsPerLine) {
            penY += cellHeight;
            ++line;
            penX = x;
            column = 1;
        }
        if (maxLines > 0 && line > maxLines)
            break;
    }
    painter.end();
}

void ZrBitmapFont::setTextColor(const QColor& color)
{
    _recolor(m_textColor, color);
}

QColor ZrBitmapFont::textColor() const
{
    return m_textColor;
}

void ZrBitmapFont::setBackgroundColor(const QColor& color)
{
    _recolor(m_backgroundColor, color);
}

QColor ZrBitmapFont::backgroundColor() const
{
    return m_backgroundColor;
}

void ZrBitmapFont::setTransparent(const int& alpha)
{
    // The glyphs are converted while m_backgroundColor still names their present pixels; the new
    // alpha is stored afterwards, so that a later recolouring looks for the changed ones.
    for (QImage& glyph : m_glyphs)
        glyph = ZrImageExt::convertToTransparent(glyph, m_backgroundColor, alpha);
    // Only the low byte reaches the pixels, so the stored colour keeps to it too.
    m_backgroundColor.setAlpha(alpha & 0xFF);
}

// The stored colour names the pixels to replace, then follows them.
void ZrBitmapFont::_recolor(QColor& stored, const QColor& color)
{
    // stored refers to a member and must keep the old colour until every glyph is done. Once text
    // and background have the same colour, later calls cannot tell their pixels apart.
    for (QImage& glyph : m_glyphs)
        glyph = ZrImageExt::convertColor(glyph, stored, color);
    stored = color;
}

// Qt shares the images and containers until one side writes, so recolouring a copy leaves the
// source's glyphs alone.
void ZrBitmapFont::_copyContent(const ZrBitmapFont& other)
{
    m_fontImage = other.m_fontImage;
    m_glyphs = other.m_glyphs;
    m_chartableLines = other.m_chartableLines;
    m_chartable = other.m_chartable;
    m_backgroundColor = other.m_backgroundColor;
    m_textColor = other.m_textColor;
}

} // namespace Zr
