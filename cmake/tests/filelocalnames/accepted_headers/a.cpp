// What the check accepts: names a header declares, names local to the file,
// and classes whose meta-object makes a second one fail to link.
#include "accepted.h"

namespace Zr {

class Thing::Private
{
public:
    int value = 2;
};

struct Settings
{
    int scale = 1;
};

inline int twice(int value)
{
    return 2 * value;
}

template <typename T>
T largest(T a, T b)
{
    return a < b ? b : a;
}

Thing::Thing() : d(new Private) {}
Thing::~Thing() = default;

int Thing::value() const
{
    const char* text = "inline int helper(long) { struct Entry {}; }";
    return largest(twice(d->value) / 2, Settings().scale) + static_cast<int>(text[0] == 'x');
}

} // namespace Zr

namespace {
namespace ZR_FILE_ID {

struct Entry
{
    int value() const { return 0; }
};

inline int local(int value)
{
    return value + Entry().value();
}

} // namespace ZR_FILE_ID
} // namespace

extern "C" int acceptedC(int value)
{
    return ZR_FILE_ID::local(value);
}
