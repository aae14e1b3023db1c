#ifndef ZRPROCPATH_H
#define ZRPROCPATH_H

#include <array>

#include <sys/types.h>

namespace Zr {

// "/proc/<pid>/<entry>", made without the formatting functions, which are
// not async-signal-safe. An entry that does not fit is cut.
class ZrProcPath
{
public:
    ZrProcPath(pid_t pid, const char* entry);

    const char* path() const { return m_path.data(); }

private:
    std::array<char, 64> m_path{};
};

} // namespace Zr

#endif
