#include "helper.h"

#define BEGIN_LOCAL namespace {

BEGIN_LOCAL
[[maybe_unused]] int helper(long)
{
    return 7;
}
}
