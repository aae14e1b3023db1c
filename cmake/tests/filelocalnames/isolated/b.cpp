/*
 * Calls one function from each of the three sources with 3 and exits 0 only for 30, 6 and 3.
 */
#include "isolated.h"

#include <cstdio>

namespace {
namespace ZR_FILE_ID {

using namespace Units; // here it cannot reach c.cpp

int scaled(double value)
{
    return static_cast<int>(value * 2);
}

} // namespace ZR_FILE_ID
} // namespace

int main()
{
    const int a = scaledInA(3);
    const int b = ZR_FILE_ID::scaled(3);
    // Units::toPixels(int) would give 300 here.
    const int c = toPixelsInC(3);
    std::printf("a %d b %d c %d\n", a, b, c);
    return a == 30 && b == 6 && c == 3 ? 0 : 1;
}
