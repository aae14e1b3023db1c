#include "helper.h"

namespace {
namespace ZR_FILE_ID {
namespace Units {
[[maybe_unused]] int helper(long)
{
    return 7;
}
} // namespace Units
} // namespace ZR_FILE_ID

using namespace ZR_FILE_ID::Units;

} // namespace
