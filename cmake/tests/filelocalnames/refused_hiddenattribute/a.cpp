/*
 * Puts a helper(long) that gives 7 in an unnamed namespace carrying a bracketed attribute.
 */
#include "helper.h"

namespace [[gnu::visibility("hidden")]] {

[[maybe_unused]] int helper(long)
{
    return 7;
}

} // namespace
