/*
 * Collects a description of the processor and the running kernel into a fixed 56-byte
 * little-endian record plus a separate text. The constructor does all the querying, through cpuid,
 * sysconf and uname; a cpuid or uname query that fails leaves its fields at zero. The text's place
 * in the dump is not known at that point, so record fills it in later on a copy.
 */
#include "zrminidumpsysteminfo.h"

#include <QtEndian>

#include <cpuid.h>

#include <sys/utsname.h>
#include <unistd.h>

namespace Zr {

namespace {

constexpr quint16 ArchitectureAmd64 = 9;
constexpr quint32 PlatformLinux = 0x8201;

// Byte offsets into the record. The last field starts at 52 and takes four bytes, which ends it
// exactly at Size; bytes that no offset covers stay zero.
constexpr size_t ArchitectureAt = 0;
constexpr size_t LevelAt = 2;
constexpr size_t RevisionAt = 4;
constexpr size_t ProcessorCountAt = 6;
constexpr size_t MajorVersionAt = 8;
constexpr size_t MinorVersionAt = 12;
constexpr size_t BuildNumberAt = 16;
constexpr size_t PlatformAt = 20;
constexpr size_t OsTextAt = 24;
constexpr size_t VendorAt = 32;
constexpr size_t VersionInformationAt = 44;
constexpr size_t FeaturesAt = 48;
constexpr size_t ExtendedFeaturesAt = 52;

// The leading number of text from at, and at moved past it and one point.
quint32 versionPart(const char*& at)
{
    quint32 value = 0;
    for (; *at >= '0' && *at <= '9'; ++at)
        value = value * 10 + quint32(*at - '0');
    if (*at == '.')
        ++at;
    return value;
}

// Copies part and a space after it, cutting what does not fit. The last byte of the array is never
// filled, so the text stays terminated.
void append(std::array<char, 512>& text, size_t& used, const char* part)
{
    for (; *part && used + 1 < text.size(); ++part)
        text[used++] = *part;
    if (used + 1 < text.size())
        text[used++] = ' ';
}

} // namespace

ZrMinidumpSystemInfo::ZrMinidumpSystemInfo()
{
    uchar* record = m_record.data();
    qToLittleEndian(ArchitectureAmd64, record + ArchitectureAt);
    qToLittleEndian(PlatformLinux, record + PlatformAt);
    const long processors = sysconf(_SC_NPROCESSORS_CONF);
    // The field is a single byte: 300 processors are stored as 255, and sysconf's -1 on failure
    // becomes 1.
    record[ProcessorCountAt] = uchar(qBound(1L, processors, 255L));

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        // The vendor string's twelve characters come in the register order EBX, EDX, ECX.
        qToLittleEndian(quint32(ebx), record + VendorAt);
        qToLittleEndian(quint32(edx), record + VendorAt + 4);
        qToLittleEndian(quint32(ecx), record + VendorAt + 8);
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        const quint32 family = (eax >> 8) & 0xF;
        quint32 model = (eax >> 4) & 0xF;
        // The extended model bits count only for families 6 and 15, the extended family only for
        // 15. EAX 0x906EA gives family 6, model 0x9E and stepping 0xA, so the revision is 0x9E0A.
        if (family == 6 || family == 15)
            model |= ((eax >> 16) & 0xF) << 4;
        const quint32 fullFamily = family == 15 ? family + ((eax >> 20) & 0xFF) : family;
        qToLittleEndian(quint16(fullFamily), record + LevelAt);
        qToLittleEndian(quint16((model << 8) | (eax & 0xF)), record + RevisionAt);
        qToLittleEndian(quint32(eax), record + VersionInformationAt);
        qToLittleEndian(quint32(edx), record + FeaturesAt);
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        qToLittleEndian(quint32(edx), record + ExtendedFeaturesAt);

    utsname names{};
    if (uname(&names) == 0) {
        // A separate pointer, because versionPart moves it while names.release is needed whole for
        // the text. The three calls must stay in this order, each going on where the last one
        // stopped.
        const char* release = names.release;
        qToLittleEndian(versionPart(release), record + MajorVersionAt);
        qToLittleEndian(versionPart(release), record + MinorVersionAt);
        qToLittleEndian(versionPart(release), record + BuildNumberAt);
        size_t used = 0;
        for (const char* part : {names.sysname, names.release, names.version, names.machine})
            append(m_osText, used, part);
        // Replaces the space after the last part with the terminator.
        m_osText[used > 0 ? used - 1 : 0] = '\0';
    }
}

std::array<uchar, ZrMinidumpSystemInfo::Size> ZrMinidumpSystemInfo::record(quint32 osTextAt) const
{
    // Working on a copy leaves m_record unchanged, so this can be called again with another
    // offset.
    std::array<uchar, Size> result = m_record;
    qToLittleEndian(osTextAt, result.data() + OsTextAt);
    return result;
}

} // namespace Zr
