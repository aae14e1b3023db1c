/*
 * Reads configured.h with SHAPES_WIDE defined, then restores the macro's earlier state.
 */
#pragma push_macro("SHAPES_WIDE")
#define SHAPES_WIDE // refused
#include "configured.h"
#pragma pop_macro("SHAPES_WIDE")

[[maybe_unused]] static const int wideWidth = width;
