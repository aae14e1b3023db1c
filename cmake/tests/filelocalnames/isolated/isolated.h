/*
 * Declares what b.cpp calls in its neighbours, beside an inline toPixels that turns 3 into 300.
 */
#ifndef ISOLATED_H
#define ISOLATED_H

int scaledInA(int value);
int toPixelsInC(int value);

namespace Units {
inline int toPixels(int value)
{
    return value * 100;
}
} // namespace Units

#endif
