#ifndef ZRDECODERCONFINEMENT_H
#define ZRDECODERCONFINEMENT_H

#include <sys/resource.h>

namespace Zr {

// What a decoder may do once it reads the medium: its limits, and a
// syscall filter that lets it decode the descriptors it holds and nothing
// else. Opening files, changing or removing them, sockets, processes,
// exec, ptrace and signals to other processes fail with EPERM.
class ZrDecoderConfinement
{
public:
    // Limits on memory, CPU time, descriptors, processes and file sizes,
    // then the filter; false when any could not be set.
    static bool apply(rlim_t memoryBytes, int stallMs);
    // Lets the coming step use as much CPU time as the engine waits for it.
    static bool allowCpuTimeFor(int stallMs);
};

} // namespace Zr

#endif
