#include "helper.h"

inline int helper(long value) // refused
{
    return static_cast<int>(value) + 5;
}
