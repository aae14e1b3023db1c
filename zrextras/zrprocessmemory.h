#ifndef ZRPROCESSMEMORY_H
#define ZRPROCESSMEMORY_H

#include <QtGlobal>

#include <sys/types.h>

namespace Zr {

// Reads the memory of a process, this one included, through the id of any
// of its threads, without touching it through pointers: an unmapped address
// is a failed read, not a fault, and memory checkers do not look at what is
// copied. Async-signal-safe.
class ZrProcessMemory
{
public:
    explicit ZrProcessMemory(pid_t thread) : m_thread(thread) {}

    // Whether all size bytes were read.
    bool read(quint64 address, void* into, size_t size) const;

private:
    pid_t m_thread;
};

} // namespace Zr

#endif
