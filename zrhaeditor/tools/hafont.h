#ifndef HAFONT_H
#define HAFONT_H

#include <QImage>
#include <QStringList>

namespace HaFont {

// The game font: 128 glyphs of 8 by 10 pixels in one row, black on white,
// one glyph per TVC character code from 32 to 159.
QImage bitmap();

// One line per glyph: the character, a tab and the glyph index.
QStringList chartable();

} // namespace HaFont

#endif
