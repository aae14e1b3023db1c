/*
 * Adds 5, so helper(5L) gives 10; inline leaves its linkage external.
 */
#include "helper.h"

inline int helper(long value)
{
    return static_cast<int>(value) + 5;
}
