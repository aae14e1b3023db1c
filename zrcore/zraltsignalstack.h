#ifndef ZRALTSIGNALSTACK_H
#define ZRALTSIGNALSTACK_H

#include "zrcore_global.h"

#include <cstddef>

namespace Zr {

// Gives the calling thread an alternate signal stack for its own lifetime,
// when the thread has none, so that a crash handler still runs after the
// thread's stack has overflowed. Create and destroy it on the same thread.
class ZRCORE_EXPORT ZrAltSignalStack
{
public:
    // Room for a crash handler that writes a dump, built with sanitizers too.
    static constexpr size_t Size = 256 * 1024;

    ZrAltSignalStack();
    ~ZrAltSignalStack();

    ZrAltSignalStack(const ZrAltSignalStack&) = delete;
    ZrAltSignalStack& operator=(const ZrAltSignalStack&) = delete;

private:
    void* m_stack = nullptr;
};

} // namespace Zr

#endif
