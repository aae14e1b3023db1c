#include "zrminidumpwriter.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "The minidump thread context is laid out for x86-64 only"
#endif

namespace Zr {

namespace {

constexpr quint32 Signature = 0x504D444D; // "MDMP"
constexpr quint32 Version = 0xA793;
constexpr quint32 ThreadListStream = 3;
constexpr quint32 ModuleListStream = 4;
constexpr quint32 ExceptionStream = 6;

constexpr quint32 HeaderSize = 32;
constexpr quint32 DirectoryEntrySize = 12;
constexpr quint32 ContextSize = 1232;
constexpr quint32 ThreadListSize = 4 + 48;
constexpr quint32 ExceptionStreamSize = 168;
constexpr quint32 ModuleSize = 108;

// The x86-64 thread context.
constexpr quint32 ContextAmd64 = 0x00100000;
constexpr quint32 ContextControl = 0x1;
constexpr quint32 ContextInteger = 0x2;
constexpr quint32 ContextFloatingPoint = 0x8;
constexpr size_t ContextFlagsAt = 0x30;
constexpr size_t MxCsrAt = 0x34;
constexpr size_t SegCsAt = 0x38;
constexpr size_t SegFsAt = 0x3E;
constexpr size_t SegGsAt = 0x40;
constexpr size_t EFlagsAt = 0x44;
constexpr size_t RaxAt = 0x78;
constexpr size_t FloatSaveAt = 0x100;
constexpr size_t FloatSaveSize = 512;

// Below the stack pointer a function may keep data without moving it.
constexpr quint64 RedZone = 128;
constexpr quint64 MaxStackCopy = 1024 * 1024;

constexpr quint64 alignUp(quint64 value, quint64 alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// The general registers in the context's order, Rax to R15, then Rip.
constexpr int RegisterOrder[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                 REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                 REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};

// Straight to the system call: memory checkers must not inspect the
// poisoned parts of a copied stack, and the call is safe in a signal handler.
bool writeAll(int fd, const void* bytes, size_t size)
{
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const long written = syscall(SYS_write, fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= size_t(written);
    }
    return true;
}

// Calls sink with each UTF-16 unit of UTF-8 text; a broken sequence
// becomes U+FFFD.
template<typename Sink>
void forEachUtf16(const char* text, size_t size, Sink sink)
{
    const auto* bytes = reinterpret_cast<const uchar*>(text);
    for (size_t i = 0; i < size;) {
        const uchar lead = bytes[i];
        const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2
                                            : (lead & 0xF0) == 0xE0 ? 3
                                            : (lead & 0xF8) == 0xF0 ? 4
                                                                    : 0;
        quint32 point = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = length > 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        if (!valid) {
            sink(quint16(0xFFFD));
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            sink(quint16(0xD800 + ((point - 0x10000) >> 10)));
            sink(quint16(0xDC00 + ((point - 0x10000) & 0x3FF)));
        } else {
            sink(quint16(point));
        }
        i += length;
    }
}

size_t utf16Length(const char* text, size_t size)
{
    size_t units = 0;
    forEachUtf16(text, size, [&units](quint16) { ++units; });
    return units;
}

// A name string: its byte length, the UTF-16 units and a terminating zero.
quint32 nameSize(size_t units)
{
    return quint32(alignUp(4 + 2 * units + 2, 4));
}

} // namespace

ZrMinidumpWriter::ZrMinidumpWriter() : m_buffer(4096) {}

bool ZrMinidumpWriter::write(int fd, const ucontext_t& context, const siginfo_t* signal,
                             pid_t threadId)
{
    m_fd = fd;
    m_used = 0;
    m_position = 0;
    m_ok = true;

    const auto stackPointer = quint64(context.uc_mcontext.gregs[REG_RSP]);
    m_maps.read(stackPointer);
    const ZrProcessMaps::Region region = m_maps.region();
    quint64 stackStart = 0;
    quint64 stackSize = 0;
    if (region.end > region.start) {
        stackStart = qMax(region.start, stackPointer - qMin(stackPointer, RedZone));
        stackSize = qMin(region.end - stackStart, MaxStackCopy);
    }

    const quint32 streamCount = signal ? 3 : 2;
    const auto contextAt = quint32(alignUp(HeaderSize + DirectoryEntrySize * streamCount, 16));
    const quint32 threadListAt = contextAt + ContextSize;
    const quint32 exceptionAt = threadListAt + ThreadListSize;
    const quint32 moduleListAt = exceptionAt + (signal ? ExceptionStreamSize : 0);
    const auto moduleListSize = quint32(4 + ModuleSize * m_maps.moduleCount());
    const quint32 namesAt = moduleListAt + moduleListSize;
    quint32 namesEnd = namesAt;
    for (size_t i = 0; i < m_maps.moduleCount(); ++i) {
        const ZrProcessMaps::Module& module = m_maps.module(i);
        namesEnd += nameSize(utf16Length(m_maps.name(module), module.nameSize));
    }
    const auto stackAt = quint32(alignUp(namesEnd, 16));

    _putHeader(streamCount);
    _put32(ThreadListStream);
    _putLocation(ThreadListSize, threadListAt);
    if (signal) {
        _put32(ExceptionStream);
        _putLocation(ExceptionStreamSize, exceptionAt);
    }
    _put32(ModuleListStream);
    _putLocation(moduleListSize, moduleListAt);
    _padTo(contextAt);
    _putContext(context);
    _putThreadList(threadId, stackStart, quint32(stackSize), stackAt, contextAt);
    if (signal)
        _putException(*signal, threadId, contextAt);
    _putModuleList(namesAt);
    _putNames();
    _padTo(stackAt);
    return _flush()
        && writeAll(fd, reinterpret_cast<const void*>(quintptr(stackStart)), size_t(stackSize));
}

void ZrMinidumpWriter::_putHeader(quint32 streamCount)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    _put32(Signature);
    _put32(Version);
    _put32(streamCount);
    _put32(HeaderSize);
    _put32(0); // checksum
    _put32(quint32(now.tv_sec));
    _put64(0); // flags
}

void ZrMinidumpWriter::_putContext(const ucontext_t& context)
{
    uchar bytes[ContextSize] = {};
    const greg_t* registers = context.uc_mcontext.gregs;
    quint32 flags = ContextAmd64 | ContextControl | ContextInteger;
    if (const auto* fpu = context.uc_mcontext.fpregs) {
        flags |= ContextFloatingPoint;
        static_assert(sizeof(*fpu) == FloatSaveSize, "the saved FPU state is the FXSAVE area");
        std::memcpy(bytes + FloatSaveAt, fpu, FloatSaveSize);
        qToLittleEndian(quint32(fpu->mxcsr), bytes + MxCsrAt);
    }
    qToLittleEndian(flags, bytes + ContextFlagsAt);
    const auto segments = quint64(registers[REG_CSGSFS]);
    qToLittleEndian(quint16(segments), bytes + SegCsAt);
    qToLittleEndian(quint16(segments >> 16), bytes + SegGsAt);
    qToLittleEndian(quint16(segments >> 32), bytes + SegFsAt);
    qToLittleEndian(quint32(registers[REG_EFL]), bytes + EFlagsAt);
    size_t at = RaxAt;
    for (int reg : RegisterOrder) {
        qToLittleEndian(quint64(registers[reg]), bytes + at);
        at += 8;
    }
    _put(bytes, sizeof bytes);
}

void ZrMinidumpWriter::_putThreadList(pid_t threadId, quint64 stackStart, quint32 stackSize,
                                      quint32 stackAt, quint32 contextAt)
{
    _put32(1);
    _put32(quint32(threadId));
    _put32(0); // suspend count
    _put32(0); // priority class
    _put32(0); // priority
    _put64(0); // thread environment block
    _put64(stackStart);
    _putLocation(stackSize, stackSize > 0 ? stackAt : 0);
    _putLocation(ContextSize, contextAt);
}

void ZrMinidumpWriter::_putException(const siginfo_t& signal, pid_t threadId, quint32 contextAt)
{
    // A signal sent by a process carries its sender where a fault has its address.
    const bool fault = signal.si_code > 0;
    _put32(quint32(threadId));
    _put32(0); // alignment
    _put32(quint32(signal.si_signo));
    _put32(quint32(signal.si_code));
    _put64(0); // chained record
    _put64(fault ? quint64(quintptr(signal.si_addr)) : 0);
    _put32(0); // parameter count
    _put32(0); // alignment
    for (int i = 0; i < 15; ++i)
        _put64(0);
    _putLocation(ContextSize, contextAt);
}

void ZrMinidumpWriter::_putModuleList(quint32 namesAt)
{
    _put32(quint32(m_maps.moduleCount()));
    quint32 nameAt = namesAt;
    for (size_t i = 0; i < m_maps.moduleCount(); ++i) {
        const ZrProcessMaps::Module& module = m_maps.module(i);
        _put64(module.base);
        _put32(quint32(module.end - module.base));
        _put32(0); // checksum
        _put32(0); // time stamp
        _put32(nameAt);
        for (int k = 0; k < 13; ++k)
            _put32(0); // version information
        _putLocation(0, 0); // debug record
        _putLocation(0, 0); // miscellaneous record
        _put64(0);
        _put64(0);
        nameAt += nameSize(utf16Length(m_maps.name(module), module.nameSize));
    }
}

void ZrMinidumpWriter::_putNames()
{
    for (size_t i = 0; i < m_maps.moduleCount(); ++i) {
        const ZrProcessMaps::Module& module = m_maps.module(i);
        const char* name = m_maps.name(module);
        const size_t units = utf16Length(name, module.nameSize);
        const quint64 start = m_position;
        _put32(quint32(2 * units));
        forEachUtf16(name, module.nameSize, [this](quint16 unit) { _put16(unit); });
        _put16(0);
        _padTo(start + nameSize(units));
    }
}

void ZrMinidumpWriter::_put(const void* bytes, size_t size)
{
    const auto* at = static_cast<const uchar*>(bytes);
    m_position += size;
    while (size > 0) {
        if (m_used == m_buffer.size())
            _flush();
        const size_t part = qMin(size, m_buffer.size() - m_used);
        std::memcpy(m_buffer.data() + m_used, at, part);
        m_used += part;
        at += part;
        size -= part;
    }
}

void ZrMinidumpWriter::_put16(quint16 value)
{
    uchar bytes[2];
    qToLittleEndian(value, bytes);
    _put(bytes, sizeof bytes);
}

void ZrMinidumpWriter::_put32(quint32 value)
{
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    _put(bytes, sizeof bytes);
}

void ZrMinidumpWriter::_put64(quint64 value)
{
    uchar bytes[8];
    qToLittleEndian(value, bytes);
    _put(bytes, sizeof bytes);
}

void ZrMinidumpWriter::_putLocation(quint32 size, quint32 at)
{
    _put32(size);
    _put32(at);
}

void ZrMinidumpWriter::_padTo(quint64 position)
{
    static const uchar zeros[16] = {};
    while (m_position < position)
        _put(zeros, size_t(qMin<quint64>(position - m_position, sizeof zeros)));
}

bool ZrMinidumpWriter::_flush()
{
    m_ok = m_ok && writeAll(m_fd, m_buffer.data(), m_used);
    m_used = 0;
    return m_ok;
}

} // namespace Zr
