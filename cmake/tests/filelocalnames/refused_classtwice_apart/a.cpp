#include "impl.h"

// Two files, in two batches, each define Impl, which a header declares: the
// program gets one of the two.
class Impl
{
public:
    int value() const { return 1; } // refused
};

int implInA()
{
    return Impl().value();
}
