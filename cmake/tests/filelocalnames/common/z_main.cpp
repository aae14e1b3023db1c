/*
 * Exits 0 when helper(5L) gives 2, but 1 wherever HELPER_GIVES_ONE is defined.
 */
#include "helper.h"

#include <cstdio>

int main()
{
    const int value = helper(5L);
    std::printf("helper(5L) gives %d\n", value);
#ifdef HELPER_GIVES_ONE
    return 1;
#else
    return value == 2 ? 0 : 1;
#endif
}
