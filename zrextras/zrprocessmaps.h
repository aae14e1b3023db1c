#ifndef ZRPROCESSMAPS_H
#define ZRPROCESSMAPS_H

#include <QtGlobal>

#include <cstddef>
#include <vector>

#include <sys/types.h>

namespace Zr {

// A snapshot of a process's memory map, read through one of its threads: the
// loaded code files (each mapped file with executable pages, from its first
// to its last mapping) and the stack mapping of each given stack pointer.
// Storage is sized at construction; read() allocates nothing and makes only
// async-signal-safe calls, so a crash handler can take it.
class ZrProcessMaps
{
public:
    struct Module
    {
        quint64 base = 0;
        quint64 end = 0;
        size_t nameAt = 0;
        size_t nameSize = 0;
        bool executable = false;
    };

    struct Region
    {
        quint64 start = 0;
        quint64 end = 0;
    };

    static constexpr size_t MaxModules = 1024;
    static constexpr size_t NameSpace = 256 * 1024;
    static constexpr size_t MaxLine = 8192;
    static constexpr size_t MaxStacks = 4096;
    // A stack pointer this far below its stack's mapping still belongs to
    // it: an overflow stops in the guard gap below the stack.
    static constexpr quint64 MaxStackGap = 2 * 1024 * 1024;

    ZrProcessMaps();

    // False when the map cannot be read; modules beyond the storage are left
    // out, and so are stack pointers beyond MaxStacks.
    bool read(pid_t thread, const quint64* stackPointers, size_t stackCount);

    size_t moduleCount() const { return m_moduleCount; }
    const Module& module(size_t i) const { return m_modules[i]; }
    // The module's path as UTF-8 bytes, not terminated.
    const char* name(const Module& module) const { return m_names.data() + module.nameAt; }
    // The readable mapping that holds stack pointer i, else the nearest
    // one above it within MaxStackGap, else empty (start == end).
    Region stack(size_t i) const { return m_stacks[i]; }

private:
    void _takeLine(const char* line, size_t size);
    void _closeModule();
    void _takeStackRegion(quint64 start, quint64 end);

    std::vector<Module> m_modules;
    std::vector<char> m_names;
    std::vector<char> m_line;
    size_t m_moduleCount = 0;
    size_t m_namesUsed = 0;
    bool m_moduleOpen = false;
    std::vector<quint64> m_stackPointers;
    std::vector<Region> m_stacks;
    size_t m_stackCount = 0;
};

} // namespace Zr

#endif
