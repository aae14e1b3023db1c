#include "flags.h"

// Undefines a header's macro for itself, and for the files after it.
#undef FLAGS_ON
