#include "helper.h"

namespace [[gnu::visibility("hidden")]] {

[[maybe_unused]] int helper(long) // refused
{
    return 7;
}

} // namespace
