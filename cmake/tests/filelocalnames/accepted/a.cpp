// What stays allowed outside the file's namespace: names a header declares.
#include "names.h"

#include <cstdio>
// Never expanded before its #undef, so the unclosed brace in the body opens no namespace.
#define ZR_EMPTY_MACRO(x) static int x; namespace {
#undef ZR_EMPTY_MACRO

namespace Zr {

struct Holder
{
    static int count;
    static int twice(int value) { return 2 * value; }
};
int Holder::count = 0;

namespace Texts {
extern const char hello[];
} // namespace Texts
// Completes the array type: sizeof(hello) in counted() would not compile after the unsized extern
// declaration alone.
const char Texts::hello[] = "namespace { static const int x = 1; }";

const char* raw()
{
    return R"x(static namespace { using namespace Zr; )x";
}

int counted()
{
    using namespace Texts;
    static int calls = 0;
    const int digits = 1'000'000;
    // In ASCII the first call gives 1 + 1 + 1 + 39 = 42; calls persists, so the next gives 43.
    return ++calls + digits / 1'000'000 + static_cast<int>(sizeof(hello) > 0) + '\'';
}

} // namespace Zr

extern "C" {
int zrAcceptedC(int value)
{
    return value;
}
}

namespace {
namespace ZR_FILE_ID {

using namespace Zr;
static const int local = 1;

} // namespace ZR_FILE_ID
} // namespace

int main()
{
    std::printf("%s %d\n", Zr::raw(), Zr::counted() + ZR_FILE_ID::local + Zr::Holder::twice(1));
    return 0;
}
