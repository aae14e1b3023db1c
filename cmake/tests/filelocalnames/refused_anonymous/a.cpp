#include "helper.h"

// A plain anonymous namespace, as Qt and KDE write them.
namespace {
[[maybe_unused]] int helper(long)
{
    return 7;
}
} // namespace
