/*
 * Exits 1 when Packed has no padding: 5 bytes with a 4-byte int, where usual alignment gives 8.
 */
#include "diagnostics.h"

namespace {
struct Packed
{
    char tag;
    int value;
};
} // namespace

int main()
{
    return sizeof(Packed) == sizeof(char) + sizeof(int) ? 1 : 0;
}
