/*
 * Draws a bitmap font from text patterns and produces the character table that goes with it. The
 * requested codes are first turned into a string of characters, and a character's position in that
 * string is its glyph index in both results. Glyphs are built as grids of '.' and '#', either
 * straight from a hand-drawn shape or by laying a mark over a finished base letter, and are looked
 * up by character. Nothing is cached: each call builds its data anew, and the picture and table
 * match because both walk the same string.
 */
#include "hafont.h"

#include "zr8bittvc.h"

#include <QHash>

namespace {

// A shape fills columns 1 to 5 and rows 2 to 9 of its cell. Columns 0, 6 and 7 keep neighbours
// apart, and rows 0 and 1 are left for the marks of capitals.
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 10;
constexpr int kGlyphCount = 128;
// Glyph index 0 stands for this code, so index is code minus 32: code 65 is glyph 33, and the last
// code, 159, is glyph 127.
constexpr int kFirstCode = 32;

// Hand-drawn shapes, 5 pixels wide and 8 rows high, drawn from the cell's
// third row down: capitals use rows 0 to 6, small letters rows 2 to 6,
// descenders reach row 7. Rows are separated by blanks.
struct Shape
{
    char16_t character;
    // Eight groups of five, split by exactly one blank. A second blank would count as an empty row
    // and push the rest down, past the end of the cell.
    const char* rows;
};

// The order is free, as entries are found by character; of two entries for one character the later
// would win. Letters named as a base in kComposed must be here too, apart from the dotless i,
// which allGlyphs() adds itself.
const Shape kShapes[] = {
    { u' ', "..... ..... ..... ..... ..... ..... ..... ....." },
    { u'!', "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.. ....." },
    { u'"', ".#.#. .#.#. .#.#. ..... ..... ..... ..... ....." },
    { u'#', ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#. ....." },
    { u'$', "..#.. .#### #.#.. .###. ..#.# ####. ..#.. ....." },
    { u'%', "##... ##..# ...#. ..#.. .#... #..## ...## ....." },
    { u'&', ".##.. #..#. #.#.. .#... #.#.# #..#. .##.# ....." },
    { u'\'', "..#.. ..#.. .#... ..... ..... ..... ..... ....." },
    { u'(', "...#. ..#.. .#... .#... .#... ..#.. ...#. ....." },
    { u')', ".#... ..#.. ...#. ...#. ...#. ..#.. .#... ....." },
    { u'*', "..... ..#.. #.#.# .###. #.#.# ..#.. ..... ....." },
    { u'+', "..... ..#.. ..#.. ##### ..#.. ..#.. ..... ....." },
    { u',', "..... ..... ..... ..... ..... .##.. ..#.. .#..." },
    { u'-', "..... ..... ..... ##### ..... ..... ..... ....." },
    { u'.', "..... ..... ..... ..... ..... .##.. .##.. ....." },
    { u'/', "....# ...#. ...#. ..#.. .#... .#... #.... ....." },
    { u'0', ".###. #...# #..## #.#.# ##..# #...# .###. ....." },
    { u'1', "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###. ....." },
    { u'2', ".###. #...# ....# ..##. .#... #.... ##### ....." },
    { u'3', "####. ....# ....# .###. ....# ....# ####. ....." },
    { u'4', "...#. ..##. .#.#. #..#. ##### ...#. ...#. ....." },
    { u'5', "##### #.... ####. ....# ....# #...# .###. ....." },
    { u'6', "..##. .#... #.... ####. #...# #...# .###. ....." },
    { u'7', "##### ....# ...#. ..#.. .#... .#... .#... ....." },
    { u'8', ".###. #...# #...# .###. #...# #...# .###. ....." },
    { u'9', ".###. #...# #...# .#### ....# ...#. .##.. ....." },
    { u':', "..... .##.. .##.. ..... .##.. .##.. ..... ....." },
    { u';', "..... .##.. .##.. ..... .##.. ..#.. .#... ....." },
    { u'<', "...#. ..#.. .#... #.... .#... ..#.. ...#. ....." },
    { u'=', "..... ..... ##### ..... ##### ..... ..... ....." },
    { u'>', ".#... ..#.. ...#. ....# ...#. ..#.. .#... ....." },
    { u'?', ".###. #...# ....# ...#. ..#.. ..... ..#.. ....." },
    { u'@', ".###. #...# #.### #.#.# #.### #.... .###. ....." },
    { u'A', ".###. #...# #...# ##### #...# #...# #...# ....." },
    { u'B', "####. #...# #...# ####. #...# #...# ####. ....." },
    { u'C', ".###. #...# #.... #.... #.... #...# .###. ....." },
    { u'D', "###.. #..#. #...# #...# #...# #..#. ###.. ....." },
    { u'E', "##### #.... #.... ####. #.... #.... ##### ....." },
    { u'F', "##### #.... #.... ####. #.... #.... #.... ....." },
    { u'G', ".###. #...# #.... #.### #...# #...# .#### ....." },
    { u'H', "#...# #...# #...# ##### #...# #...# #...# ....." },
    { u'I', ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ....." },
    { u'J', "..### ...#. ...#. ...#. ...#. #..#. .##.. ....." },
    { u'K', "#...# #..#. #.#.. ##... #.#.. #..#. #...# ....." },
    { u'L', "#.... #.... #.... #.... #.... #.... ##### ....." },
    { u'M', "#...# ##.## #.#.# #.#.# #...# #...# #...# ....." },
    { u'N', "#...# #...# ##..# #.#.# #..## #...# #...# ....." },
    { u'O', ".###. #...# #...# #...# #...# #...# .###. ....." },
    { u'P', "####. #...# #...# ####. #.... #.... #.... ....." },
    { u'Q', ".###. #...# #...# #...# #.#.# #..#. .##.# ....." },
    { u'R', "####. #...# #...# ####. #.#.. #..#. #...# ....." },
    { u'S', ".#### #.... #.... .###. ....# ....# ####. ....." },
    { u'T', "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ....." },
    { u'U', "#...# #...# #...# #...# #...# #...# .###. ....." },
    { u'V', "#...# #...# #...# #...# #...# .#.#. ..#.. ....." },
    { u'W', "#...# #...# #...# #.#.# #.#.# #.#.# .#.#. ....." },
    { u'X', "#...# #...# .#.#. ..#.. .#.#. #...# #...# ....." },
    { u'Y', "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.. ....." },
    { u'Z', "##### ....# ...#. ..#.. .#... #.... ##### ....." },
    { u'[', ".###. .#... .#... .#... .#... .#... .###. ....." },
    { u'\\', "#.... .#... .#... ..#.. ...#. ...#. ....# ....." },
    { u']', ".###. ...#. ...#. ...#. ...#. ...#. .###. ....." },
    { u'^', "..#.. .#.#. #...# ..... ..... ..... ..... ....." },
    { u'_', "..... ..... ..... ..... ..... ..... ..... #####" },
    { u'`', ".#... ..#.. ...#. ..... ..... ..... ..... ....." },
    { u'a', "..... ..... .###. ....# .#### #...# .#### ....." },
    { u'b', "#.... #.... ####. #...# #...# #...# ####. ....." },
    { u'c', "..... ..... .###. #.... #.... #...# .###. ....." },
    { u'd', "....# ....# .#### #...# #...# #...# .#### ....." },
    { u'e', "..... ..... .###. #...# ##### #.... .###. ....." },
    { u'f', "..##. .#..# .#... ###.. .#... .#... .#... ....." },
    { u'g', "..... ..... .#### #...# #...# .#### ....# .###." },
    { u'h', "#.... #.... #.##. ##..# #...# #...# #...# ....." },
    { u'i', "..#.. ..... .##.. ..#.. ..#.. ..#.. .###. ....." },
    { u'j', "...#. ..... ..##. ...#. ...#. ...#. #..#. .##.." },
    { u'k', "#.... #.... #..#. #.#.. ##... #.#.. #..#. ....." },
    { u'l', ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ....." },
    { u'm', "..... ..... ##.#. #.#.# #.#.# #.#.# #.#.# ....." },
    { u'n', "..... ..... #.##. ##..# #...# #...# #...# ....." },
    { u'o', "..... ..... .###. #...# #...# #...# .###. ....." },
    { u'p', "..... ..... ####. #...# #...# ####. #.... #...." },
    { u'q', "..... ..... .#### #...# #...# .#### ....# ....#" },
    { u'r', "..... ..... #.##. ##..# #.... #.... #.... ....." },
    { u's', "..... ..... .#### #.... .###. ....# ####. ....." },
    { u't', ".#... .#... ###.. .#... .#... .#..# ..##. ....." },
    { u'u', "..... ..... #...# #...# #...# #..## .##.# ....." },
    { u'v', "..... ..... #...# #...# #...# .#.#. ..#.. ....." },
    { u'w', "..... ..... #...# #...# #.#.# #.#.# .#.#. ....." },
    { u'x', "..... ..... #...# .#.#. ..#.. .#.#. #...# ....." },
    { u'y', "..... ..... #...# #...# #...# .#### ....# .###." },
    { u'z', "..... ..... ##### ...#. ..#.. .#... ##### ....." },
    { u'{', "...#. ..#.. ..#.. .#... ..#.. ..#.. ...#. ....." },
    { u'|', "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ....." },
    { u'}', ".#... ..#.. ..#.. ...#. ..#.. ..#.. .#... ....." },
    { u'~', "..... ..... .#... #.#.# ...#. ..... ..... ....." },
    { u'\u02D8', "#...# .###. ..... ..... ..... ..... ..... ....." },
    { u'\u00A4', "..... #...# .###. .#.#. .###. #...# ..... ....." },
    { u'\u00A7', ".###. #.... .##.. #..#. .##.. ...#. ###.. ....." },
    { u'\u00A8', ".#.#. ..... ..... ..... ..... ..... ..... ....." },
    { u'\u00B0', ".##.. #..#. #..#. .##.. ..... ..... ..... ....." },
};

// Marks drawn over a base letter, as rows of the whole 10-row cell.
enum class Mark { Acute, DoubleAcute, Diaeresis, Caron, Dot, Ogonek, Cedilla, Stroke };

struct Composed
{
    char16_t character;
    // Must already have a glyph when this entry is built. An unknown base would give a list
    // without rows, and drawing the mark would then index past its end.
    char16_t base;
    Mark mark;
};

// Accented letters reuse the base shape, so a change to the shape of O also changes its acute,
// diaeresis and double acute forms. A character found neither here nor in kShapes gets a blank
// cell.
const Composed kComposed[] = {
    { u'\u0104', u'A', Mark::Ogonek },      { u'\u00C1', u'A', Mark::Acute },
    { u'\u00C9', u'E', Mark::Acute },       { u'\u00CD', u'I', Mark::Acute },
    { u'\u00D3', u'O', Mark::Acute },       { u'\u00D6', u'O', Mark::Diaeresis },
    { u'\u0150', u'O', Mark::DoubleAcute }, { u'\u00DA', u'U', Mark::Acute },
    { u'\u00DC', u'U', Mark::Diaeresis },   { u'\u0170', u'U', Mark::DoubleAcute },
    { u'\u0141', u'L', Mark::Stroke },      { u'\u013D', u'L', Mark::Caron },
    { u'\u015A', u'S', Mark::Acute },       { u'\u00E1', u'a', Mark::Acute },
    { u'\u00E9', u'e', Mark::Acute },       { u'\u00ED', u'\u0131', Mark::Acute },
    { u'\u00F3', u'o', Mark::Acute },       { u'\u00F6', u'o', Mark::Diaeresis },
    { u'\u0151', u'o', Mark::DoubleAcute }, { u'\u00FA', u'u', Mark::Acute },
    { u'\u00FC', u'u', Mark::Diaeresis },   { u'\u0171', u'u', Mark::DoubleAcute },
    { u'\u0160', u'S', Mark::Caron },       { u'\u015E', u'S', Mark::Cedilla },
    { u'\u0164', u'T', Mark::Caron },       { u'\u0179', u'Z', Mark::Acute },
    { u'\u017D', u'Z', Mark::Caron },       { u'\u017B', u'Z', Mark::Dot },
};

// The TVC character of every code from 32 to 159.
QString tvcCharacters()
{
    QByteArray codes;
    // From 128 up the cast may give a negative char, but the byte keeps its value, which is what
    // the conversion reads.
    for (int code = kFirstCode; code < kFirstCode + kGlyphCount; ++code)
        codes.append(char(code));
    // Callers take the position in this string as the glyph index, so they rely on one UTF-16 unit
    // for each code. A code that yielded none or two would shift the glyphs after it.
    return Zr::Zr8BitTVC::TVCStrToQString(codes);
}

using Glyph = QList<QString>; // 10 rows of 8 characters, '#' set

// The starting grid for shapes, and also what bitmap() draws for a character without a glyph.
Glyph emptyGlyph()
{
    return Glyph(kCellHeight, QString(kCellWidth, QLatin1Char('.')));
}

Glyph shapeGlyph(const char* rows)
{
    Glyph glyph = emptyGlyph();
    const QStringList shapeRows = QString::fromLatin1(rows).split(QLatin1Char(' '));
    for (int row = 0; row < shapeRows.size(); ++row) {
        // Moves the shape one column right and two rows down. The top row of A, ".###.", lands in
        // cell row 2, columns 2 to 4; the descender row 7 lands in row 9, the last one.
        for (int column = 0; column < shapeRows.at(row).size(); ++column)
            glyph[row + 2][column + 1] = shapeRows.at(row).at(column);
    }
    return glyph;
}

// Only adds pixels: a '.' leaves what is there, so a mark can cross its letter without erasing it.
// The row must lie in the cell and the pattern may have at most 8 characters, since neither is
// checked.
void set(Glyph& glyph, int row, const char* pixels)
{
    for (int column = 0; pixels[column]; ++column) {
        if (pixels[column] == '#')
            glyph[row][column] = QLatin1Char('#');
    }
}

// Small letters have their marks two rows lower than capitals.
void addMark(Glyph& glyph, Mark mark, bool capital)
{
    // Capitals begin in cell row 2, leaving rows 0 and 1 free. The small letters used as bases
    // begin in row 4, so their marks fit in rows 2 and 3.
    const int top = capital ? 0 : 2;
    switch (mark) {
    case Mark::Acute:
        set(glyph, top, "....#...");
        set(glyph, top + 1, "...#....");
        break;
    case Mark::DoubleAcute:
        set(glyph, top, "...#.#..");
        set(glyph, top + 1, "..#.#...");
        break;
    case Mark::Diaeresis:
        set(glyph, top, "..#.#...");
        break;
    case Mark::Caron:
        set(glyph, top, "..#.#...");
        set(glyph, top + 1, "...#....");
        break;
    case Mark::Dot:
        set(glyph, top, "...#....");
        break;
    // This mark and the two below use fixed cell rows and ignore the top row computed above. Row 9
    // lies just under the capitals, which end in row 8.
    case Mark::Ogonek:
        set(glyph, 9, ".....##.");
        break;
    case Mark::Cedilla:
        set(glyph, 9, "..##....");
        break;
    // Fitted to the L, whose stem is in column 1: the pixels in columns 3, 2 and 0 form a slanting
    // line with the stem filling the gap.
    case Mark::Stroke:
        set(glyph, 5, "...#....");
        set(glyph, 6, "..#.....");
        set(glyph, 7, "#.......");
        break;
    }
}

// Plain shapes go in first because the composed letters look up their base among them. The small i
// can't serve as a base for the acute, since its dot sits in row 2, where the mark begins.
QHash<char16_t, Glyph> allGlyphs()
{
    QHash<char16_t, Glyph> glyphs;
    for (const Shape& shape : kShapes)
        glyphs.insert(shape.character, shapeGlyph(shape.rows));
    // The dotless i that carries the acute of the small i.
    glyphs.insert(u'\u0131', shapeGlyph("..... ..... .##.. ..#.. ..#.. ..#.. .###. ....."));
    for (const Composed& composed : kComposed) {
        // A copy, so the mark doesn't show up on the plain letter or on other letters built from
        // the same base.
        Glyph glyph = glyphs.value(composed.base);
        // Tests the base and not the composed character. The dotless i counts as lowercase, so its
        // acute goes to rows 2 and 3.
        const bool capital = QChar(composed.base).isUpper();
        addMark(glyph, composed.mark, capital);
        glyphs.insert(composed.character, glyph);
    }
    return glyphs;
}

} // namespace

namespace HaFont {

QImage bitmap()
{
    const QString characters = tvcCharacters();
    const QHash<char16_t, Glyph> glyphs = allGlyphs();
    // One row of 128 cells, 1024 by 10 pixels. The constructor leaves the pixels uninitialised, so
    // the fill must come before any drawing; the loops below set only black ones.
    QImage image(kCellWidth * kGlyphCount, kCellHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int index = 0; index < characters.size(); ++index) {
        // A character without a glyph leaves a white cell and no message, so a gap in the tables
        // shows only in the picture.
        const Glyph glyph = glyphs.value(characters.at(index).unicode(), emptyGlyph());
        for (int y = 0; y < kCellHeight; ++y) {
            for (int x = 0; x < kCellWidth; ++x) {
                // Glyph 33 starts at x = 264. If it holds the A, its top row blackens x 266 to 268
                // at y = 2.
                if (glyph.at(y).at(x) == QLatin1Char('#'))
                    image.setPixel(index * kCellWidth + x, y, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}

// The number in a line is the index counted from 0, not the code: the character of code 65 is
// listed with 33. Lines carry no line ending, so the caller joins them.
QStringList chartable()
{
    const QString characters = tvcCharacters();
    QStringList lines;
    for (int index = 0; index < characters.size(); ++index)
        lines.append(QStringLiteral("%1\t%2").arg(characters.at(index), QString::number(index)));
    return lines;
}

} // namespace HaFont
