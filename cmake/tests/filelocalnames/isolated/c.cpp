#include "isolated.h"

namespace {
namespace ZR_FILE_ID {

// Not Units::toPixels(int), which b.cpp's using-directive sees.
int toPixels(double value)
{
    return static_cast<int>(value);
}

} // namespace ZR_FILE_ID
} // namespace

int toPixelsInC(int value)
{
    return ZR_FILE_ID::toPixels(value);
}
