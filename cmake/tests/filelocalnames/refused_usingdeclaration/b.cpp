#include "helper.h"

// The library's helper(int): a.cpp's helper(long) must not reach it.
int main()
{
    return helper(5L) == 2 ? 0 : 1; // refused
}
