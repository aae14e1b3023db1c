/*
 * Exits 0 only when helper(5L) gives 2; a.cpp's helper(long) would give 7.
 */
#include "helper.h"

int main()
{
    return helper(5L) == 2 ? 0 : 1;
}
