#include "shapes.h"

namespace Zr {
int enumB()
{
    return enumLimit; // refused
}
} // namespace Zr

int main()
{
    return Zr::enumB() == 2 ? 0 : 1;
}
