/*
 * Gives Box<long> a value() of 1, where b.cpp expects 2.
 */
#include "shapes.h"

template <>
struct Box<long> // refused
{
    static int value() { return 1; }
};
