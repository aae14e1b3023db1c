// Using-directives, using-declarations and aliases in the file's own
// namespace or in a function reach no other file of the batch.
#include "protocol.h"

namespace {
namespace ZR_FILE_ID {
using namespace Zr::Protocol;
using Zr::Protocol::twice;
namespace Wire = Zr::Protocol;
namespace Inner {
using namespace Zr;
} // namespace Inner
[[maybe_unused]] int fromA()
{
    return twice(requestFd) + Wire::requestFd;
}
} // namespace ZR_FILE_ID
} // namespace

int fromFunction();
int fromFunction()
{
    using namespace Zr::Protocol;
    using Zr::Protocol::twice;
    namespace Wire = Zr::Protocol;
    return twice(requestFd) + Wire::requestFd;
}
