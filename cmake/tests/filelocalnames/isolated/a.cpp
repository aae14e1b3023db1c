#include "isolated.h"

// Two files with a helper of one name and different parameter types: in one
// batch, b.cpp's call with an int would bind to a.cpp's helper (30, not 6).
namespace {
namespace ZR_FILE_ID {

int scaled(int value)
{
    return value * 10;
}

} // namespace ZR_FILE_ID
} // namespace

int scaledInA(int value)
{
    return ZR_FILE_ID::scaled(value);
}
