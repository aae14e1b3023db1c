#include "zrprocessmemory.h"

#include <cerrno>

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Zr {

bool ZrProcessMemory::read(quint64 address, void* into, size_t size) const
{
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        iovec local{at, size};
        iovec remote{reinterpret_cast<void*>(quintptr(address)), size};
        // syscall() takes each argument as a long: a plain 0 as the last,
        // passed on the stack, would leave its upper half unset.
        const long got =
                syscall(SYS_process_vm_readv, m_thread, &local, 1UL, &remote, 1UL, 0UL);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        address += quint64(got);
        size -= size_t(got);
    }
    return true;
}

} // namespace Zr
