#ifndef ZRTHREADCONTEXT_H
#define ZRTHREADCONTEXT_H

#include <QtGlobal>

#include <array>

#include <sys/user.h>
#include <ucontext.h>

namespace Zr {

// The registers of one thread in the minidump's x86-64 context layout, made
// from what a signal handler, getcontext or ptrace gives. Builds without
// allocating and only with async-signal-safe calls.
class ZrThreadContext
{
public:
    static constexpr size_t Size = 1232;

    ZrThreadContext() = default;

    // The context the kernel hands to a signal handler.
    static ZrThreadContext fromSignal(const ucontext_t& context);
    // A context from getcontext, which saves neither the flags nor the
    // segment registers: those are read now.
    static ZrThreadContext fromRequest(const ucontext_t& context);
    // The registers of a thread stopped by ptrace; fpu may be null.
    static ZrThreadContext fromPtrace(const user_regs_struct& registers,
                                      const user_fpregs_struct* fpu);

    quint64 stackPointer() const;
    const uchar* data() const { return m_bytes.data(); }

private:
    void _setSegments(quint16 cs, quint16 ds, quint16 es, quint16 fs, quint16 gs, quint16 ss);
    void _setFloatingPoint(const void* fxsave);
    void _set64(size_t at, quint64 value);
    void _addFlags(quint32 flags);

    std::array<uchar, Size> m_bytes{};
};

} // namespace Zr

#endif
