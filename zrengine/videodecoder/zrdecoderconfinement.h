#ifndef ZRDECODERCONFINEMENT_H
#define ZRDECODERCONFINEMENT_H

#include <linux/filter.h>
#include <sys/resource.h>

#include <vector>

namespace Zr {

// What a decoder may do once it reads the medium: its limits, and a
// syscall filter that lets it decode the descriptors it holds and nothing
// else. Opening files, changing or removing them, sockets, processes,
// exec, ptrace and signals to other processes fail with EPERM.
class ZrDecoderConfinement
{
public:
    // Builds the filter, once, in the server; empty when it could not.
    static ZrDecoderConfinement prepare();

    // Limits on memory, CPU time, descriptors, processes and file sizes,
    // then the filter; false when any could not be set.
    bool apply(rlim_t memoryBytes, int stallMs) const;
    // Lets the coming step use as much CPU time as the engine waits for it.
    static bool allowCpuTimeFor(int stallMs);

private:
    std::vector<sock_filter> m_filter;
};

} // namespace Zr

#endif
