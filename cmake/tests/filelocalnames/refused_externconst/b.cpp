/*
 * Exits 0 only when constLimit is 2 here; a.cpp defines one of 1.
 */
#include "shapes.h"

namespace Zr {
int externConstB()
{
    return constLimit; // refused
}
} // namespace Zr

int main()
{
    return Zr::externConstB() == 2 ? 0 : 1;
}
