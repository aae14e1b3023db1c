/*
 * Gives Entry a value() of 2 and exits 1 if a.cpp's, giving 1, is used instead.
 */
#include "helper.h"

#include <cstdio>

struct Entry // refused
{
    int value() const { return 2; }
};

int main()
{
    const int value = Entry().value();
    std::printf("Entry().value() gives %d\n", value);
    return value == 2 ? 0 : 1;
}
