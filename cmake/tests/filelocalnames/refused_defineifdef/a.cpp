#include "helper.h"

// Read by the next file of a batch, after this one's own use.
#define HELPER_GIVES_ONE
#ifdef HELPER_GIVES_ONE
[[maybe_unused]] static const int givesOne = 1;
#endif
