#include "helper.h"

// A helper without static: external linkage, declared in no header.
int helper(long value) // refused
{
    return static_cast<int>(value) + 5;
}
