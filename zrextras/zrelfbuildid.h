#ifndef ZRELFBUILDID_H
#define ZRELFBUILDID_H

#include <QtGlobal>

#include <array>

namespace Zr {

class ZrProcessMemory;

// The GNU build id of an ELF file loaded in a process, read from its note
// segments in memory, as debuggers match a module to its file on disk.
// Async-signal-safe.
class ZrElfBuildId
{
public:
    static constexpr size_t MaxSize = 64;

    // base: where the file's first page is mapped. False, and empty, when
    // no ELF header is there or it carries no build id.
    bool read(const ZrProcessMemory& memory, quint64 base);

    size_t size() const { return m_size; }
    const uchar* data() const { return m_bytes.data(); }

private:
    bool _readNotes(const ZrProcessMemory& memory, quint64 address, quint64 size);

    std::array<uchar, MaxSize> m_bytes{};
    size_t m_size = 0;
};

} // namespace Zr

#endif
