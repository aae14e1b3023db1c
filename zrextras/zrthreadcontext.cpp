/*
 * Builds the register record of a minidump thread as raw bytes, from a signal frame, a requested
 * context or ptrace data. Values go to fixed offsets in little-endian order, and the flags field
 * collects a bit for each group of registers that was filled. stackPointer() reads its value back
 * from those bytes, so there is no second copy to keep in step.
 */
#include "zrthreadcontext.h"

#include <QtEndian>

#include <cstring>

#if !defined(__x86_64__)
#error "The minidump thread context is laid out for x86-64 only"
#endif

namespace Zr {

namespace {

constexpr quint32 ContextAmd64 = 0x00100000;
constexpr quint32 ContextControl = 0x1;
constexpr quint32 ContextInteger = 0x2;
constexpr quint32 ContextSegments = 0x4;
constexpr quint32 ContextFloatingPoint = 0x8;

// Byte offsets within the context. The 17 registers from Rax to Rip take 8 bytes each, from 0x78
// up to 0x100, where the floating-point area starts; Rsp is the fifth, at 0x78 + 4 * 8 = 0x98.
constexpr size_t ContextFlagsAt = 0x30;
constexpr size_t MxCsrAt = 0x34;
constexpr size_t SegCsAt = 0x38;
constexpr size_t EFlagsAt = 0x44;
constexpr size_t RaxAt = 0x78;
constexpr size_t RspAt = 0x98;
constexpr size_t FloatSaveAt = 0x100;
constexpr size_t FloatSaveSize = 512;
// Counted from the start of the FXSAVE area, not of the context.
constexpr size_t FxsaveMxCsrAt = 24;

// The general registers in the context's order, Rax to R15, then Rip.
constexpr int SignalRegisterOrder[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                       REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                       REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};

// Set by kernels that keep SS in the signal frame.
constexpr unsigned long SignalContextHasSs = 0x2;

struct Segments
{
    quint16 cs, ds, es, fs, gs, ss;
};

// The selectors of the calling thread, for those a source does not provide.
Segments currentSegments()
{
    Segments s{};
    asm("mov %%cs, %0" : "=r"(s.cs));
    asm("mov %%ds, %0" : "=r"(s.ds));
    asm("mov %%es, %0" : "=r"(s.es));
    asm("mov %%fs, %0" : "=r"(s.fs));
    asm("mov %%gs, %0" : "=r"(s.gs));
    asm("mov %%ss, %0" : "=r"(s.ss));
    return s;
}

quint64 currentFlags()
{
    quint64 flags;
    asm volatile("pushfq; popq %0" : "=r"(flags));
    return flags;
}

} // namespace

ZrThreadContext ZrThreadContext::fromSignal(const ucontext_t& context)
{
    ZrThreadContext result;
    const greg_t* registers = context.uc_mcontext.gregs;
    size_t at = RaxAt;
    // The signal frame stores its registers in another order, so each is fetched by its index
    // constant.
    for (int reg : SignalRegisterOrder) {
        result._set64(at, quint64(registers[reg]));
        at += 8;
    }
    qToLittleEndian(quint32(registers[REG_EFL]), result.m_bytes.data() + EFlagsAt);
    // CS, GS, FS and (on newer kernels) SS are in the frame; DS and ES are
    // the same for every thread of a 64-bit process.
    const auto saved = quint64(registers[REG_CSGSFS]);
    const Segments now = currentSegments();
    const bool hasSs = (context.uc_flags & SignalContextHasSs) != 0;
    // The saved value packs four 16-bit selectors: CS lowest, then GS, FS and SS.
    // 0x002B000000000033 holds CS 0x33 and SS 0x2B.
    result._setSegments(quint16(saved), now.ds, now.es, quint16(saved >> 32), quint16(saved >> 16),
                        hasSs ? quint16(saved >> 48) : now.ss);
    // Without saved state the floating-point bit stays unset, which tells readers not to use that
    // area.
    if (context.uc_mcontext.fpregs)
        result._setFloatingPoint(context.uc_mcontext.fpregs);
    result._addFlags(ContextAmd64 | ContextControl
                     | ContextInteger | ContextSegments);
    return result;
}

// Starts from the general registers and floating-point state that fromSignal() takes over, then
// replaces the segments and flags with those of the running thread. It must therefore be called on
// the thread that the context describes.
ZrThreadContext ZrThreadContext::fromRequest(const ucontext_t& context)
{
    ZrThreadContext result = fromSignal(context);
    const Segments now = currentSegments();
    result._setSegments(now.cs, now.ds, now.es, now.fs, now.gs, now.ss);
    qToLittleEndian(quint32(currentFlags()),
                    result.m_bytes.data() + EFlagsAt);
    return result;
}

ZrThreadContext ZrThreadContext::fromPtrace(const user_regs_struct& registers,
                                            const user_fpregs_struct* fpu)
{
    ZrThreadContext result;
    // Must keep the same order as SignalRegisterOrder, because the values are stored one after
    // another from Rax on.
    const quint64 ordered[] = {registers.rax, registers.rcx, registers.rdx, registers.rbx,
                               registers.rsp, registers.rbp, registers.rsi, registers.rdi,
                               registers.r8,  registers.r9,  registers.r10, registers.r11,
                               registers.r12, registers.r13, registers.r14, registers.r15,
                               registers.rip};
    size_t at = RaxAt;
    for (quint64 value : ordered) {
        result._set64(at, value);
        at += 8;
    }
    qToLittleEndian(quint32(registers.eflags), result.m_bytes.data() + EFlagsAt);
    result._setSegments(quint16(registers.cs), quint16(registers.ds), quint16(registers.es),
                        quint16(registers.fs), quint16(registers.gs), quint16(registers.ss));
    // The floating-point state is optional; a null pointer leaves its bit unset.
    if (fpu)
        result._setFloatingPoint(fpu);
    result._addFlags(ContextAmd64 | ContextControl
                     | ContextInteger | ContextSegments);
    return result;
}

quint64 ZrThreadContext::stackPointer() const
{
    return qFromLittleEndian<quint64>(m_bytes.data() + RspAt);
}

// In the context's order: CS, DS, ES, FS, GS, SS.
void ZrThreadContext::_setSegments(quint16 cs, quint16 ds, quint16 es, quint16 fs, quint16 gs,
                                   quint16 ss)
{
    // Six selectors of two bytes fill 0x38 up to 0x44, where the flags register follows.
    const quint16 ordered[] = {cs, ds, es, fs, gs, ss};
    size_t at = SegCsAt;
    for (quint16 value : ordered) {
        qToLittleEndian(value, m_bytes.data() + at);
        at += 2;
    }
}

// The saved FPU state is the FXSAVE area in both sources.
void ZrThreadContext::_setFloatingPoint(const void* fxsave)
{
    // The copy below takes a fixed 512 bytes from an untyped pointer, so the size is checked at
    // compile time.
    static_assert(sizeof(user_fpregs_struct) == FloatSaveSize, "FXSAVE area");
    std::memcpy(m_bytes.data() + FloatSaveAt, fxsave, FloatSaveSize);
    // The context holds MXCSR a second time outside the area, and both must agree.
    std::memcpy(m_bytes.data() + MxCsrAt,
                m_bytes.data() + FloatSaveAt + FxsaveMxCsrAt, 4);
    _addFlags(ContextFloatingPoint);
}

void ZrThreadContext::_set64(size_t at, quint64 value)
{
    qToLittleEndian(value, m_bytes.data() + at);
}

void ZrThreadContext::_addFlags(quint32 flags)
{
    // Adds to the bits already there, so the order of the calls does not matter. All groups
    // together give 0x10000F, without floating point 0x100007.
    const quint32 current = qFromLittleEndian<quint32>(m_bytes.data() + ContextFlagsAt);
    qToLittleEndian(current | flags, m_bytes.data() + ContextFlagsAt);
}

} // namespace Zr
