#include "shapes.h"

// Plain anonymous namespaces, a specialisation for a type of the file's
// own (as Q_DECLARE_METATYPE writes one), and a macro the file undefines.
namespace {
int scaled(int value)
{
    return value * 10;
}

struct Own
{
    int value = 3;
};
} // namespace

template <>
struct Box<Own>
{
    static int value() { return Own().value; }
};

int useA();

#define LOCAL_FACTOR 4
int useA()
{
    return scaled(LOCAL_FACTOR) + Box<Own>::value();
}
#undef LOCAL_FACTOR
