#ifndef ZRPROCESSMAPS_H
#define ZRPROCESSMAPS_H

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace Zr {

// A snapshot of the process's memory map, read from /proc/self/maps: the
// loaded code files (each mapped file with executable pages, from its first
// to its last mapping) and the readable mapping that holds one address.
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

    ZrProcessMaps();

    // False when the map cannot be read; modules beyond the storage are left out.
    bool read(quint64 address);

    size_t moduleCount() const { return m_moduleCount; }
    const Module& module(size_t i) const { return m_modules[i]; }
    // The module's path as UTF-8 bytes, not terminated.
    const char* name(const Module& module) const { return m_names.data() + module.nameAt; }
    // Empty (start == end) when no readable mapping holds the address.
    Region region() const { return m_region; }

private:
    void _takeLine(const char* line, size_t size);
    void _closeModule();

    std::vector<Module> m_modules;
    std::vector<char> m_names;
    std::vector<char> m_line;
    size_t m_moduleCount = 0;
    size_t m_namesUsed = 0;
    bool m_moduleOpen = false;
    quint64 m_address = 0;
    Region m_region;
};

} // namespace Zr

#endif
