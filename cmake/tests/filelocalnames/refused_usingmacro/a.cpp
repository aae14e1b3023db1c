#include "helper.h"

#define USE_UNITS using namespace ZR_FILE_ID::Units;

namespace {
namespace ZR_FILE_ID {
namespace Units {
[[maybe_unused]] int helper(long)
{
    return 7;
}
} // namespace Units
} // namespace ZR_FILE_ID
} // namespace

USE_UNITS
#undef USE_UNITS
