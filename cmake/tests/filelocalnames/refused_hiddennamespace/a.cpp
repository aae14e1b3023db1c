/*
 * Puts an exact match for helper(5L), giving 7, in an unnamed namespace with a GNU attribute.
 */
#include "helper.h"

namespace __attribute__((visibility("hidden"))) {

[[maybe_unused]] static int helper(long)
{
    return 7;
}

} // namespace
