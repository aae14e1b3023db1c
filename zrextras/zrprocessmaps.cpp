/*
 * Reads the maps entry of a thread under /proc and picks out modules and stack regions as the
 * lines go by, without keeping the text. read() cuts the input into lines, and _takeLine() parses
 * each one and hands it on. Successive mappings of the same file are gathered into one open
 * module, which sits in the slot just past the counted ones until _closeModule() counts or drops
 * it. Both the gathering and the choice of stacks rely on the lines coming by rising address.
 */
#include "zrprocessmaps.h"

#include "zrprocpath.h"
#include "zruniquefd.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Zr {

namespace {

// A cursor over one line of the map: "start-end perms offset dev inode path".
class MapsLine
{
public:
    MapsLine(const char* text, size_t size) : m_at(text), m_end(text + size) {}

    // Stops at the first character that is no hex digit and leaves it for the next call. False
    // when there was no digit at all.
    bool hex(quint64& value)
    {
        const char* begin = m_at;
        value = 0;
        for (; m_at < m_end; ++m_at) {
            const char c = *m_at;
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                break;
            value = value * 16 + quint64(digit);
        }
        return m_at > begin;
    }

    bool expect(char c)
    {
        if (m_at >= m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    // Skips leading blanks; at the end of the line the word is empty.
    const char* word(size_t& size)
    {
        while (m_at < m_end && *m_at == ' ')
            ++m_at;
        const char* begin = m_at;
        while (m_at < m_end && *m_at != ' ')
            ++m_at;
        size = size_t(m_at - begin);
        return begin;
    }

    // The rest after the blanks, or null when nothing is left.
    const char* rest(size_t& size)
    {
        // A path may itself hold blanks, so the remainder is taken whole and not as a word.
        while (m_at < m_end && *m_at == ' ')
            ++m_at;
        size = size_t(m_end - m_at);
        return size > 0 ? m_at : nullptr;
    }

private:
    const char* m_at;
    const char* m_end;
};

} // namespace

ZrProcessMaps::ZrProcessMaps()
    : m_modules(MaxModules), m_names(NameSpace), m_line(MaxLine), m_stackPointers(MaxStacks),
      m_stacks(MaxStacks)
{
}

bool ZrProcessMaps::read(pid_t thread, const quint64* stackPointers, size_t stackCount)
{
    m_moduleCount = 0;
    m_namesUsed = 0;
    m_moduleOpen = false;
    m_stackCount = qMin(stackCount, MaxStacks);
    for (size_t i = 0; i < m_stackCount; ++i) {
        // Kept for _takeStackRegion(), which compares each readable mapping with all of them.
        m_stackPointers[i] = stackPointers[i];
        m_stacks[i] = Region();
    }

    const ZrProcPath path(thread, "maps");
    int opened;
    do
        opened = ::open(path.path(), O_RDONLY | O_CLOEXEC);
    while (opened < 0 && errno == EINTR);
    const ZrUniqueFd fd(opened);
    if (!fd.isValid())
        return false;

    char chunk[4096];
    size_t lineSize = 0;
    bool overlong = false;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the map. An error makes the result false, but what was gathered up to
        // then stays available.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                // A line longer than the storage is dropped whole, since a cut path would name
                // another file. A line can span two chunks, so lineSize and overlong outlive the
                // inner loop.
                if (!overlong)
                    _takeLine(m_line.data(), lineSize);
                lineSize = 0;
                overlong = false;
            } else if (lineSize < m_line.size()) {
                m_line[lineSize++] = chunk[i];
            } else {
                overlong = true;
            }
        }
    }
    // No further line closes the last module, so without this call it would not be counted.
    _closeModule();
    return ok;
}

void ZrProcessMaps::_takeLine(const char* line, size_t size)
{
    MapsLine cursor(line, size);
    quint64 start = 0;
    quint64 end = 0;
    if (!cursor.hex(start) || !cursor.expect('-') || !cursor.hex(end) || !cursor.expect(' '))
        return;
    size_t permsSize = 0;
    const char* perms = cursor.word(permsSize);
    // The permissions look like "r-xp"; the length check makes the indexes 0 and 2 below valid.
    if (permsSize < 4)
        return;
    size_t skipped = 0;
    cursor.word(skipped); // offset
    cursor.word(skipped); // device
    cursor.word(skipped); // inode
    size_t pathSize = 0;
    const char* path = cursor.rest(pathSize);

    // Must come before the path is examined: stacks usually have no file behind them, and such
    // lines return early below.
    if (perms[0] == 'r')
        _takeStackRegion(start, end);

    // Anonymous memory or a name such as "[heap]" ends the current module. If the same file
    // appears again after it, that starts a new module.
    if (!path || path[0] != '/') {
        _closeModule();
        return;
    }
    const bool executable = perms[2] == 'x';
    if (m_moduleOpen) {
        Module& open = m_modules[m_moduleCount];
        if (open.nameSize == pathSize && std::memcmp(name(open), path, pathSize) == 0) {
            // Mappings of one file at 0x1000-0x2000 (r--p) and 0x2000-0x5000 (r-xp) become one
            // module from 0x1000 to 0x5000 that counts as executable.
            open.end = end;
            open.executable = open.executable || executable;
            return;
        }
        _closeModule();
    }
    // Guards the slot and the name space before either is written. With no module open afterwards,
    // a later file with a shorter name may still fit.
    if (m_moduleCount >= m_modules.size() || pathSize > m_names.size() - m_namesUsed)
        return;
    std::memcpy(m_names.data() + m_namesUsed, path, pathSize);
    // The name is kept as an offset and is not terminated; m_moduleCount does not move until the
    // module is closed.
    m_modules[m_moduleCount] = {start, end, m_namesUsed, pathSize, executable};
    m_namesUsed += pathSize;
    m_moduleOpen = true;
}

// Keeps the module being gathered when it holds code; its name space is
// given back otherwise.
void ZrProcessMaps::_closeModule()
{
    if (!m_moduleOpen)
        return;
    m_moduleOpen = false;
    const Module& open = m_modules[m_moduleCount];
    // Without code the count stays, so the next file reuses the slot. Only the latest name can be
    // given back this way, which holds because one module at most is open.
    if (open.executable)
        ++m_moduleCount;
    else
        m_namesUsed = open.nameAt;
}

// The map lists mappings by rising address: the first readable one that ends
// above a stack pointer holds it or is the nearest above it; later ones lie
// farther away.
void ZrProcessMaps::_takeStackRegion(quint64 start, quint64 end)
{
    for (size_t i = 0; i < m_stackCount; ++i) {
        const quint64 pointer = m_stackPointers[i];
        Region& stack = m_stacks[i];
        // The first match is kept, and mappings that end at or below the pointer cannot hold it.
        if (stack.end > stack.start || pointer >= end)
            continue;
        // The subtraction runs only for a pointer below start, so it cannot wrap. A pointer 0x1000
        // below the mapping is accepted; one 3 MiB below is not, and its region stays empty.
        if (pointer >= start || start - pointer <= MaxStackGap)
            stack = {start, end};
    }
}

} // namespace Zr
