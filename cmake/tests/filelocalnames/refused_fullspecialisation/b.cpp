/*
 * Exits 0 only when Box<long>::value() is 2, so not from a.cpp's specialisation.
 */
#include "shapes.h"

int main()
{
    return Box<long>::value() == 2 ? 0 : 1; // refused
}
