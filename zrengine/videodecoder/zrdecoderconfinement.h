#ifndef ZRDECODERCONFINEMENT_H
#define ZRDECODERCONFINEMENT_H

#include <linux/filter.h>
#include <sys/resource.h>

#include <cstddef>
#include <vector>

namespace Zr {

// What a decoder may do once it reads the medium: its limits, and a
// syscall filter that lets it decode the descriptors it holds and nothing
// else. Opening files, changing or removing them, sockets, processes,
// exec, ptrace, signals to other processes, raising a limit and asking the
// kernel to signal anyone on its behalf fail with EPERM; a system call of
// another architecture ends it.
class ZrDecoderConfinement
{
public:
    // Puts the server first in line when memory runs out, empties its view
    // of the file system, drops every capability, all of which its
    // decoders inherit, and builds the filter, once; empty when the
    // capabilities or the filter could not be done.
    static ZrDecoderConfinement prepare();

    // Limits on memory, CPU time, descriptors, processes and file sizes,
    // then the filter; false when any could not be set.
    bool apply(rlim_t memoryBytes) const;

private:
    std::vector<sock_filter> m_filter;
    // Where the decoder's own number goes.
    std::size_t m_selfPidAt = 0;
};

} // namespace Zr

#endif
