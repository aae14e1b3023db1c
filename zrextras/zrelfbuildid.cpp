/*
 * Finds the build id by walking from the ELF header to the program headers, then through the notes
 * of each PT_NOTE segment until one matches. Each structure is copied out through ZrProcessMemory
 * into fixed-size storage before its fields are used, so nothing is allocated here. The size is
 * cleared first and set only on a match, which keeps a failed read empty.
 */
#include "zrelfbuildid.h"

#include "zrprocessmemory.h"

#include <cstring>

#include <elf.h>

namespace Zr {

namespace {

constexpr quint64 PageMask = ~quint64(4096 - 1);
constexpr size_t MaxProgramHeaders = 256;
constexpr size_t MaxNotes = 4096;

constexpr quint64 alignNote(quint64 size)
{
    // Rounds up to a multiple of 4, as note names and descriptors are padded: 5 gives 8, 20 stays
    // 20.
    return (size + 3) & ~quint64(3);
}

} // namespace

bool ZrElfBuildId::read(const ZrProcessMemory& memory, quint64 base)
{
    m_size = 0;
    Elf64_Ehdr header;
    if (!memory.read(base, &header, sizeof header)
        || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)
        || header.e_phnum > MaxProgramHeaders)
        return false;

    Elf64_Phdr segment;
    const auto readSegment = [&](size_t i) {
        return memory.read(base + header.e_phoff + i * sizeof segment, &segment, sizeof segment);
    };
    // The first loaded segment starts at base: that gives the load bias.
    bool loaded = false;
    quint64 bias = 0;
    for (size_t i = 0; i < header.e_phnum && !loaded; ++i) {
        if (!readSegment(i))
            return false;
        loaded = segment.p_type == PT_LOAD;
        // Added to a p_vaddr, the bias gives the address in the process. With base 0x7f0000000000
        // and a first p_vaddr of 0 it is base itself; with both at 0x400000 it is 0.
        bias = base - (segment.p_vaddr & PageMask);
    }
    if (!loaded)
        return false;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        if (!readSegment(i))
            return false;
        if (segment.p_type == PT_NOTE && _readNotes(memory, bias + segment.p_vaddr, segment.p_filesz))
            return true;
    }
    return false;
}

bool ZrElfBuildId::_readNotes(const ZrProcessMemory& memory, quint64 address, quint64 size)
{
    uchar notes[MaxNotes];
    if (size > sizeof notes || !memory.read(address, notes, size_t(size)))
        return false;
    static constexpr char Owner[] = "GNU";
    for (quint64 at = 0; at + sizeof(Elf64_Nhdr) <= size;) {
        Elf64_Nhdr note;
        std::memcpy(&note, notes + at, sizeof note);
        const quint64 nameAt = at + sizeof note;
        const quint64 descAt = nameAt + alignNote(note.n_namesz);
        const quint64 next = descAt + alignNote(note.n_descsz);
        // Checked before the name and descriptor are touched, so both lie inside the bytes read.
        // The sums are 64-bit and cannot wrap on 32-bit note sizes.
        if (next > size)
            return false;
        // The owner's size counts its closing zero, 4 bytes. With a 20-byte id at offset 0, the
        // name is at 12, the id at 16 and the next note at 36.
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == sizeof Owner
            && std::memcmp(notes + nameAt, Owner, sizeof Owner) == 0 && note.n_descsz > 0
            && note.n_descsz <= m_bytes.size()) {
            std::memcpy(m_bytes.data(), notes + descAt, note.n_descsz);
            m_size = note.n_descsz;
            return true;
        }
        at = next;
    }
    return false;
}

} // namespace Zr
