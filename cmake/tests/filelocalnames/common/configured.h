#ifndef CONFIGURED_H
#define CONFIGURED_H

// A header a macro configures: 1 with SHAPES_WIDE, 2 without.
#ifdef SHAPES_WIDE
const int width = 1;
#else
const int width = 2;
#endif

#endif
