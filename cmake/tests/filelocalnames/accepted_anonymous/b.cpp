#include "shapes.h"

int useA();

#ifdef LOCAL_FACTOR
#error a.cpp's macro reached this file
#endif

namespace {
int scaled(double value)
{
    return static_cast<int>(value * 2);
}
} // namespace

int main()
{
    return scaled(3.0) == 6 && useA() == 43 && Box<long>::value() == 2 ? 0 : 1;
}
