/*
 * Returns 2 whatever the argument, so another result means a different overload was called.
 */
#include "helper.h"

int helper(int)
{
    return 2;
}
