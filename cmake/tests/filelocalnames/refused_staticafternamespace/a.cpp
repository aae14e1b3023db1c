#include "helper.h"

namespace {
namespace ZR_FILE_ID {
} // namespace ZR_FILE_ID

[[maybe_unused]] static int helper(long)
{
    return 7;
}

} // namespace
