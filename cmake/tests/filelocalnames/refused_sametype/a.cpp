#include "helper.h"

// Another file's Entry, with a value() of its own: compiled one by one,
// the program gets one of the two.
struct Entry
{
    int value() const { return 1; }
};

namespace Zr {
enum class Kind { Small, Large };
} // namespace Zr
