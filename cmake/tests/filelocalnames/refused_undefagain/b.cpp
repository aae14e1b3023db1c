/*
 * Exits 0 only when configured.h gives a width of 2, with no SHAPES_WIDE defined here.
 */
#include "configured.h"

int main()
{
    return width == 2 ? 0 : 1;
}
