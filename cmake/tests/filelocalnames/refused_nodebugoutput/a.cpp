// Silences the debug output of this file only, compiled on its own.
#define NO_DEBUG_OUTPUT // refused
#include "logging.h"
#undef NO_DEBUG_OUTPUT
