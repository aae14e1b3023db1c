/*
 * Exits 0 when the value deduced from 5 has the size of an int.
 */
#include "shapes.h"

int main()
{
    const Holder holder(5);
    return sizeof(holder.value) == sizeof(int) ? 0 : 1;
}
