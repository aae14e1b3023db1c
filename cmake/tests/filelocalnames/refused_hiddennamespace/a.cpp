#include "helper.h"

namespace __attribute__((visibility("hidden"))) {

[[maybe_unused]] static int helper(long) // refused
{
    return 7;
}

} // namespace
