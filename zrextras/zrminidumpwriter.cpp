/*
 * Writes a minidump in one forward pass, without seeking back. write() first gathers whatever
 * decides the size of a section (threads, memory map, build ids, system text), then computes the
 * place of each section, and only then emits the bytes in that same order. The sizes used for the
 * layout must therefore match what the _put functions produce; a change to one needs the same
 * change in the other. Bytes pass through m_buffer: m_used counts those waiting there, m_position
 * those produced so far, and m_ok remembers a failed write. Threads are addressed by index, with 0
 * for the thread given to write().
 */
#include "zrminidumpwriter.h"

#include "zrprocessmemory.h"
#include "zrthreadsuspender.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include <sys/syscall.h>
#include <unistd.h>

namespace Zr {

namespace {

constexpr quint32 Signature = 0x504D444D; // "MDMP"
constexpr quint32 Version = 0xA793;
constexpr quint32 ThreadListStream = 3;
constexpr quint32 ModuleListStream = 4;
constexpr quint32 MemoryListStream = 5;
constexpr quint32 ExceptionStream = 6;
constexpr quint32 SystemInfoStream = 7;
constexpr quint32 MiscInfoStream = 15;
constexpr quint32 MiscInfoHasProcessId = 0x1;
// The usual signature of a code record that holds an ELF build id: "BpEL".
constexpr quint32 ElfBuildIdSignature = 0x4C457042;

// Sizes in bytes of the fixed records, each equal to the sum of the fields its _put function
// writes. The header, for example, is six 32-bit values and one 64-bit value: 6 * 4 + 8 = 32.
constexpr quint32 HeaderSize = 32;
constexpr quint32 DirectoryEntrySize = 12;
constexpr quint32 ThreadSize = 48;
constexpr quint32 MemoryDescriptorSize = 16;
constexpr quint32 ExceptionStreamSize = 168;
constexpr quint32 ModuleSize = 108;
constexpr quint32 MiscInfoSize = 24;

// Below the stack pointer a function may keep data without moving it.
constexpr quint64 RedZone = 128;
constexpr quint64 MaxStackCopy = 1024 * 1024;
// All stack copies together, so that every place in the file stays within
// the format's 32-bit offsets: with many threads each gets less.
constexpr quint64 StackCopiesBudget = 3ULL * 1024 * 1024 * 1024;
// The map reader keeps one stack region per thread, so its limit is the limit here too. The extra
// one in the check below is the thread passed to write() apart from the suspended ones.
constexpr size_t MaxThreads = ZrProcessMaps::MaxStacks;
static_assert(ZrThreadSuspender::MaxThreads + 1 <= MaxThreads,
              "every suspended thread has room in the dump");

// Rounds up to a multiple of alignment: alignUp(13, 4) is 16 / 4 * 4 = 16, while 16 stays 16.
constexpr quint64 alignUp(quint64 value, quint64 alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Straight to the system call, which is safe in a signal handler.
bool writeAll(int fd, const void* bytes, size_t size)
{
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const long written = syscall(SYS_write, fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of zero counts as a failure as well, since retrying it could loop forever. A
        // short write is no failure: the loop goes on with the remaining bytes.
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
        // The top bits of the first byte give the length of the sequence. A continuation byte
        // (10xxxxxx) in first place matches none of the patterns and gets 0, which marks it as
        // broken.
        const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2
                                            : (lead & 0xF0) == 0xE0 ? 3
                                            : (lead & 0xF8) == 0xF0 ? 4
                                                                    : 0;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        quint32 point = length == 1 ? lead : lead & (0x7F >> length);
        // A sequence cut off by the end of the text is broken too; this test keeps the loop below
        // from reading past size.
        bool valid = length > 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        if (!valid) {
            sink(quint16(0xFFFD));
            // Only one byte is skipped, so the bytes after it get their own chance. E2 82 41 gives
            // U+FFFD, U+FFFD and "A".
            ++i;
            continue;
        }
        // Points past 16 bits become a surrogate pair. For U+1F600 the remainder is 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (point >= 0x10000) {
            sink(quint16(0xD800 + ((point - 0x10000) >> 10)));
            sink(quint16(0xDC00 + ((point - 0x10000) & 0x3FF)));
        } else {
            sink(quint16(point));
        }
        i += length;
    }
}

// Counts with the same converter that _putString() writes with, so the layout and the output agree
// even for broken text.
size_t utf16Length(const char* text, size_t size)
{
    size_t units = 0;
    forEachUtf16(text, size, [&units](quint16) { ++units; });
    return units;
}

// A string's size in the file, padded to four bytes.
quint32 nameSize(size_t units)
{
    // Four bytes of length, two per unit and two for the terminator: 5 units take 16 bytes, 6
    // units take 18 and are padded to 20.
    return quint32(alignUp(4 + 2 * units + 2, 4));
}

// The signature and the id bytes, unpadded: a 20-byte id makes 24. A module without a build id has
// no record at all, hence 0.
quint32 buildIdRecordSize(const ZrElfBuildId& id)
{
    return id.size() > 0 ? quint32(4 + id.size()) : 0;
}

} // namespace

// One build id slot for each module the map can hold and one stack pointer for each thread, so the
// indexes used in write() stay in range. The buffer also receives the stack pieces read from the
// process.
ZrMinidumpWriter::ZrMinidumpWriter()
    : m_buildIds(ZrProcessMaps::MaxModules), m_stackPointers(MaxThreads), m_buffer(4096)
{
}

bool ZrMinidumpWriter::write(int fd, pid_t pid, pid_t threadId, const ZrThreadContext& context,
                             const siginfo_t* signal, const ZrThreadSuspender* others)
{
    // All state of an earlier call is reset, so one object can write several dumps.
    m_fd = fd;
    m_used = 0;
    m_position = 0;
    m_ok = true;
    m_threadId = threadId;
    m_context = &context;
    m_others = others;

    const size_t threads = _threadCount();
    // There is at least one thread, so the division is sound. The limit is a multiple of 16 so
    // that padding a copy to 16 bytes cannot push it past its share of the budget.
    m_stackLimit
            = qMin(MaxStackCopy, StackCopiesBudget / threads / 16 * 16);
    // The stack pointers must be known before the map is read, because the stack regions are
    // picked while its lines go by. If the map cannot be opened, there are no modules and no
    // stacks, and the dump is still written with the registers.
    for (size_t i = 0; i < threads; ++i)
        m_stackPointers[i] = _context(i).stackPointer();
    // Through the thread: once the main thread has ended, the process's own
    // entries show no memory.
    m_maps.read(threadId, m_stackPointers.data(), threads);
    const ZrProcessMemory memory(threadId);
    for (size_t i = 0; i < m_maps.moduleCount(); ++i)
        m_buildIds[i].read(memory, m_maps.module(i).base);

    const std::string_view osText(m_systemInfo.osText());

    // Must equal the number of directory entries written below; the exception stream is the
    // optional one.
    const quint32 streamCount = signal ? 6 : 5;
    // With six streams the directory ends at 32 + 72 = 104 and the contexts start at 112; with
    // five it ends at 92 and they start at 96.
    const auto contextsAt = quint32(alignUp(
            HeaderSize + DirectoryEntrySize * streamCount, 16));
    const auto threadListAt = quint32(contextsAt + ZrThreadContext::Size * threads);
    const auto threadListSize = quint32(4 + ThreadSize * threads);
    const quint32 exceptionAt = threadListAt + threadListSize;
    // Without a signal the exception stream takes no room, and this place falls together with
    // exceptionAt.
    const quint32 miscInfoAt = exceptionAt + (signal ? ExceptionStreamSize : 0);
    const quint32 systemInfoAt = miscInfoAt + MiscInfoSize;
    const quint32 osTextAt = systemInfoAt + ZrMinidumpSystemInfo::Size;
    const quint32 memoryListAt =
        osTextAt + nameSize(utf16Length(osText.data(), osText.size()));
    // Needs m_stackLimit and the map, since a thread has an entry here only if some of its stack
    // can be copied.
    const quint32 memoryListSize = 4 + MemoryDescriptorSize * _copiedStackCount();
    const quint32 moduleListAt = memoryListAt + memoryListSize;
    const auto moduleListSize = quint32(4 + ModuleSize * m_maps.moduleCount());
    const quint32 namesAt = moduleListAt + moduleListSize;
    // The names have varying lengths, so their sum is needed to find where the build ids start.
    quint32 buildIdsAt = namesAt;
    for (size_t i = 0; i < m_maps.moduleCount(); ++i) {
        const ZrProcessMaps::Module& module = m_maps.module(i);
        buildIdsAt += nameSize(
                utf16Length(m_maps.name(module), module.nameSize));
    }
    quint32 buildIdsEnd = buildIdsAt;
    for (size_t i = 0; i < m_maps.moduleCount(); ++i)
        buildIdsEnd
                += quint32(alignUp(buildIdRecordSize(m_buildIds[i]), 4));
    // The stack copies come last, so the places of all other sections do not depend on their
    // sizes.
    const auto stacksAt = quint32(alignUp(buildIdsEnd, 16));

    // From here on the order of the calls is the layout. Moving one of them without moving its
    // place above would leave the directory pointing at other data.
    _putHeader(streamCount);
    _put32(ThreadListStream);
    _putLocation(threadListSize, threadListAt);
    if (signal) {
        _put32(ExceptionStream);
        _putLocation(ExceptionStreamSize, exceptionAt);
    }
    _put32(MiscInfoStream);
    _putLocation(MiscInfoSize, miscInfoAt);
    _put32(SystemInfoStream);
    _putLocation(ZrMinidumpSystemInfo::Size, systemInfoAt);
    _put32(MemoryListStream);
    _putLocation(memoryListSize, memoryListAt);
    _put32(ModuleListStream);
    _putLocation(moduleListSize, moduleListAt);
    _padTo(contextsAt);
    for (size_t i = 0; i < threads; ++i)
        _put(_context(i).data(), ZrThreadContext::Size);
    _putThreadList(contextsAt, stacksAt);
    // The first context belongs to the thread given to write(), so the exception shares it instead
    // of storing the registers twice.
    if (signal)
        _putException(*signal, contextsAt);
    _putMiscInfo(pid);
    // The record points to its text by file position; that text is written directly after it.
    const auto systemInfo = m_systemInfo.record(osTextAt);
    _put(systemInfo.data(), systemInfo.size());
    _putString(osText.data(), osText.size());
    _putMemoryList(stacksAt);
    _putModuleList(namesAt, buildIdsAt);
    _putNames();
    _putBuildIds();
    _padTo(stacksAt);
    // _putStacks() leaves its last piece in the buffer, and the final flush writes it out.
    return _putStacks(memory, stacksAt) && _flush();
}

// Never less than one. Without others it is exactly one, which keeps _threadId() and _context()
// from using a null m_others.
size_t ZrMinidumpWriter::_threadCount() const
{
    return qMin(1 + (m_others ? m_others->count() : 0), MaxThreads);
}

pid_t ZrMinidumpWriter::_threadId(size_t i) const
{
    return i == 0 ? m_threadId : m_others->thread(i - 1).id;
}

const ZrThreadContext& ZrMinidumpWriter::_context(size_t i) const
{
    return i == 0 ? *m_context : m_others->thread(i - 1).context;
}

// From just below the stack pointer (or, past an overflow, from the start of
// the stack's mapping) upwards.
ZrMinidumpWriter::Range ZrMinidumpWriter::_stack(size_t i) const
{
    // No readable mapping was found for this stack pointer; the empty range makes the lists and
    // the copying pass over the thread.
    const ZrProcessMaps::Region region = m_maps.stack(i);
    if (region.end <= region.start)
        return {};
    const quint64 pointer = _context(i).stackPointer();
    // The inner minimum keeps a pointer below 128 from wrapping around. For a mapping 0x7000 to
    // 0x9000 and a pointer of 0x8000 the copy starts at 0x7F80; for a pointer of 0x6F00, below the
    // mapping, it starts at 0x7000. The region found ends above the pointer, so the size below
    // cannot wrap.
    const quint64 start = qMax(region.start, pointer - qMin(pointer, RedZone));
    return {start, qMin(region.end - start, m_stackLimit)};
}

quint32 ZrMinidumpWriter::_copiedStackCount() const
{
    quint32 copied = 0;
    for (size_t i = 0; i < _threadCount(); ++i)
        copied += _stack(i).size > 0 ? 1 : 0;
    return copied;
}

void ZrMinidumpWriter::_putHeader(quint32 streamCount)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    _put32(Signature);
    _put32(Version);
    _put32(streamCount);
    // The place of the stream directory, which follows the header directly.
    _put32(HeaderSize);
    _put32(0); // checksum
    _put32(quint32(now.tv_sec));
    _put64(0); // flags
}

// Works out the place of each stack copy by the same steps as _putStacks(), which writes them
// later. Copies of 4096 and 100 bytes put the next one at stacksAt + 4096 + 112.
void ZrMinidumpWriter::_putThreadList(quint32 contextsAt, quint32 stacksAt)
{
    const size_t threads = _threadCount();
    _put32(quint32(threads));
    quint32 stackAt = stacksAt;
    for (size_t i = 0; i < threads; ++i) {
        const Range stack = _stack(i);
        _put32(quint32(_threadId(i)));
        _put32(0); // suspend count
        _put32(0); // priority class
        _put32(0); // priority
        _put64(0); // thread environment block
        _put64(stack.start);
        // A thread without a copy gets size and place zero, and does not move stackAt.
        _putLocation(quint32(stack.size), stack.size > 0 ? stackAt : 0);
        _putLocation(ZrThreadContext::Size, quint32(contextsAt + ZrThreadContext::Size * i));
        stackAt += quint32(alignUp(stack.size, 16));
    }
}

// The same copies the threads point to, for readers that look memory up here.
void ZrMinidumpWriter::_putMemoryList(quint32 stacksAt)
{
    const size_t threads = _threadCount();
    _put32(_copiedStackCount());
    quint32 stackAt = stacksAt;
    for (size_t i = 0; i < threads; ++i) {
        const Range stack = _stack(i);
        // Has to skip exactly the threads that _copiedStackCount() leaves out, or the count
        // written above would not match the entries.
        if (stack.size == 0)
            continue;
        _put64(stack.start);
        _putLocation(quint32(stack.size), stackAt);
        stackAt += quint32(alignUp(stack.size, 16));
    }
}

void ZrMinidumpWriter::_putException(const siginfo_t& signal, quint32 contextAt)
{
    // A signal sent by a process carries its sender where a fault has its address.
    const bool fault = signal.si_code > 0;
    _put32(quint32(m_threadId));
    _put32(0); // alignment
    _put32(quint32(signal.si_signo));
    _put32(quint32(signal.si_code));
    _put64(0); // chained record
    _put64(fault ? quint64(quintptr(signal.si_addr)) : 0);
    _put32(0); // parameter count
    _put32(0); // alignment
    // The parameter array has a fixed length in the record and is filled even though the count is
    // zero.
    for (int i = 0; i < 15; ++i)
        _put64(0);
    _putLocation(ZrThreadContext::Size, contextAt);
}

// Only the process id.
void ZrMinidumpWriter::_putMiscInfo(pid_t pid)
{
    _put32(MiscInfoSize);
    // Tells readers that only the process id is valid, so the zero times are not taken for real
    // ones.
    _put32(MiscInfoHasProcessId);
    _put32(quint32(pid));
    _put32(0); // creation time
    _put32(0); // user time
    _put32(0); // kernel time
}

// Two running places follow the names and the build ids, which are written after the whole list.
// They must advance exactly as the sums in write() and the output of _putNames() and
// _putBuildIds() do.
void ZrMinidumpWriter::_putModuleList(quint32 namesAt, quint32 buildIdsAt)
{
    _put32(quint32(m_maps.moduleCount()));
    quint32 nameAt = namesAt;
    quint32 buildIdAt = buildIdsAt;
    for (size_t i = 0; i < m_maps.moduleCount(); ++i) {
        const ZrProcessMaps::Module& module = m_maps.module(i);
        const quint32 buildIdSize = buildIdRecordSize(m_buildIds[i]);
        _put64(module.base);
        _put32(quint32(module.end - module.base));
        _put32(0); // checksum
        _put32(0); // time stamp
        _put32(nameAt);
        for (int k = 0; k < 13; ++k)
            _put32(0); // version information
        _putLocation(buildIdSize, buildIdSize > 0 ? buildIdAt : 0);
        _putLocation(0, 0); // miscellaneous record
        _put64(0);
        _put64(0);
        nameAt += nameSize(
                utf16Length(m_maps.name(module), module.nameSize));
        buildIdAt += quint32(alignUp(buildIdSize, 4));
    }
}

void ZrMinidumpWriter::_putNames()
{
    for (size_t i = 0; i < m_maps.moduleCount(); ++i) {
        const ZrProcessMaps::Module& module = m_maps.module(i);
        _putString(m_maps.name(module), module.nameSize);
    }
}

void ZrMinidumpWriter::_putBuildIds()
{
    for (size_t i = 0; i < m_maps.moduleCount(); ++i) {
        const ZrElfBuildId& id = m_buildIds[i];
        // Takes no bytes, just as its size of 0 added none to the layout.
        if (id.size() == 0)
            continue;
        const quint64 start = m_position;
        _put32(ElfBuildIdSignature);
        _put(id.data(), id.size());
        _padTo(alignUp(start + buildIdRecordSize(id), 4));
    }
}

// Read from the process in pieces; a piece that cannot be read is left as
// zeros, so every later location stays right.
bool ZrMinidumpWriter::_putStacks(const ZrProcessMemory& memory, quint32 stacksAt)
{
    quint64 stackAt = stacksAt;
    for (size_t i = 0; i < _threadCount(); ++i) {
        const Range stack = _stack(i);
        // Fills the gap that rounding to 16 bytes left after the copy before.
        _padTo(stackAt);
        for (quint64 done = 0; done < stack.size;) {
            // The next read overwrites the buffer, so the waiting bytes must go out first. A
            // failed write also ends the copying here.
            if (!_flush())
                return false;
            const auto part = size_t(qMin<quint64>(stack.size - done, m_buffer.size()));
            if (!memory.read(stack.start + done, m_buffer.data(), part))
                std::memset(m_buffer.data(), 0, part);
            // The piece was read straight into the buffer, past _put(), so both counters are
            // advanced by hand.
            m_used = part;
            m_position += part;
            done += part;
        }
        stackAt += alignUp(stack.size, 16);
    }
    // Padding may have flushed as well, and its failure shows only in m_ok.
    return m_ok;
}

// A string: its byte length, the UTF-16 units and a terminating zero.
void ZrMinidumpWriter::_putString(const char* text, size_t size)
{
    const size_t units = utf16Length(text, size);
    const quint64 start = m_position;
    // The length leaves out the terminator: "ab" is stored as 4, two units and a zero unit, 10
    // bytes padded to 12.
    _put32(quint32(2 * units));
    forEachUtf16(text, size, [this](quint16 unit) { _put16(unit); });
    _put16(0);
    _padTo(start + nameSize(units));
}

void ZrMinidumpWriter::_put(const void* bytes, size_t size)
{
    const auto* at = static_cast<const uchar*>(bytes);
    // Advanced even when a write fails, so _padTo() still reaches its target. Failures of the
    // flush below are kept in m_ok, which is why its result is not checked.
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

// Writes zeros up to the given file position; at or past it, nothing happens.
void ZrMinidumpWriter::_padTo(quint64 position)
{
    static const uchar zeros[16] = {};
    while (m_position < position)
        _put(zeros, size_t(qMin<quint64>(position - m_position, sizeof zeros)));
}

// After one failure nothing more is written. The buffer is emptied all the same, because _put()
// would loop forever on a buffer that stays full.
bool ZrMinidumpWriter::_flush()
{
    m_ok = m_ok && writeAll(m_fd, m_buffer.data(), m_used);
    m_used = 0;
    return m_ok;
}

} // namespace Zr
