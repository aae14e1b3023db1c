/*
 * Supplies a constant and a doubling function: twice(requestFd) + requestFd is 6 + 3 = 9.
 */
#pragma once
namespace Zr::Protocol {
constexpr int requestFd = 3;
inline int twice(int value)
{
    return 2 * value;
}
} // namespace Zr::Protocol
