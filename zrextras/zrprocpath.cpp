/*
 * Assembles the path character by character in a fixed array.
 */
#include "zrprocpath.h"

namespace Zr {

ZrProcPath::ZrProcPath(pid_t pid, const char* entry)
{
    char digits[16];
    size_t count = 0;
    auto value = unsigned(pid);
    // Digits come out lowest first, 120 as 0, 2, 1, and are copied backwards below. Zero still
    // gives one digit.
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);

    const size_t last = m_path.size() - 1;
    size_t at = 0;
    for (const char* c = "/proc/"; *c; ++c)
        m_path[at++] = *c;
    while (count > 0)
        m_path[at++] = digits[--count];
    m_path[at++] = '/';
    for (; *entry && at < last; ++entry)
        m_path[at++] = *entry;
    m_path[at] = '\0';
}

} // namespace Zr
