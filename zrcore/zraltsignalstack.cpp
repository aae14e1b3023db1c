#include "zraltsignalstack.h"

#include <signal.h>
#include <sys/mman.h>

namespace Zr {

ZrAltSignalStack::ZrAltSignalStack()
{
    // One the thread already has (a sanitizer's, the application's) stays.
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    // Pages are only taken when a handler runs on them.
    void* memory = mmap(nullptr, Size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = Size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, Size);
        return;
    }
    m_stack = memory;
}

ZrAltSignalStack::~ZrAltSignalStack()
{
    if (!m_stack)
        return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_stack) {
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        sigaltstack(&none, nullptr);
    }
    munmap(m_stack, Size);
}

} // namespace Zr
