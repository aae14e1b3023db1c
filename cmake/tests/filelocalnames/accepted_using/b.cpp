#include "protocol.h"

int fromFunction();

namespace {
namespace ZR_FILE_ID {
// Names a.cpp brought in stay a.cpp's.
[[maybe_unused]] constexpr int requestFd = 1;
[[maybe_unused]] int twice(long value)
{
    return static_cast<int>(value);
}
} // namespace ZR_FILE_ID
} // namespace

int main()
{
    using namespace ZR_FILE_ID;
    return fromFunction() == 9 && twice(4L) == 4 && requestFd == 1 ? 0 : 1;
}
