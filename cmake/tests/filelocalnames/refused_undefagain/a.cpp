// Configures a header for itself alone, and undefines the macro again: the
// include guard keeps the next file from reading the header its own way.
#define SHAPES_WIDE // refused
#include "configured.h"
#undef SHAPES_WIDE

[[maybe_unused]] static const int wideWidth = width;
