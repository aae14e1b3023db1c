/*
 * Defines Impl with a value() of 2 and expects a.cpp's to stay 1.
 */
#include "impl.h"

class Impl
{
public:
    int value() const { return 2; }
};

int implInB()
{
    return Impl().value();
}

int main()
{
    return implInA() == 1 && implInB() == 2 ? 0 : 1;
}
