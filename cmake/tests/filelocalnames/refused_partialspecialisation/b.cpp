/*
 * Exits 0 only when Box<int*>::value() is 2, so not from a.cpp's pointer specialisation.
 */
#include "shapes.h"

int main()
{
    return Box<int*>::value() == 2 ? 0 : 1; // refused
}
