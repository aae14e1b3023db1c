/*
 * Adds 5 after a cast to int: helper(5L) deduces long and gives 10.
 */
#include "helper.h"

template <typename T>
int helper(T value)
{
    return static_cast<int>(value) + 5;
}
