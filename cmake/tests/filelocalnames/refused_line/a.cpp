#include "helper.h"

// The rest of this file would claim to be another.
#line 1 "helper.h" // refused
[[maybe_unused]] static int helper(long)
{
    return 7;
}
