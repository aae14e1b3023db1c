/*
 * Exits with 0 when the sum is 2: largest(4 / 2, 1) + 0 from Thing, plus acceptedC(0) = 0.
 */
#include "accepted.h"

#include <cstdio>

int main()
{
    const int value = Zr::Thing().value() + acceptedC(0);
    std::printf("value %d\n", value);
    return value == 2 ? 0 : 1;
}
