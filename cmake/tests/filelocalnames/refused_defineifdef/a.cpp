#include "helper.h"

// Read by the next file of a batch: there main() returns 1.
#define HELPER_GIVES_ONE // refused
