#ifndef TESTUTIL_COLOURS_H
#define TESTUTIL_COLOURS_H

#include <QColor>

// Colours of the TV Computer's palette that the fixtures draw with.
inline const QColor lightRed(255, 0, 0);
inline const QColor darkBlue(0, 0, 146);
inline const QColor lightGreen(0, 255, 0);

#endif
