/*
 * Exits 0 only when privateLimit is 2 here; the one in private.h is 1.
 */
#include "shapes.h"

namespace Zr {
int privateHeaderB()
{
    return privateLimit; // refused
}
} // namespace Zr

int main()
{
    return Zr::privateHeaderB() == 2 ? 0 : 1;
}
