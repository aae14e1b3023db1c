/*
 * Copies privateLimit, 1 in private.h, into a constant of internal linkage.
 */
#include "private.h"

[[maybe_unused]] static const int limit = Zr::privateLimit;
