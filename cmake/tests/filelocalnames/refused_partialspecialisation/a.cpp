/*
 * Matches Box for pointer types, so Box<int*>::value() gives 1 here.
 */
#include "shapes.h"

template <typename T>
struct Box<T*> // refused
{
    static int value() { return 1; }
};
