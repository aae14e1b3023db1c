#include "zrminidumpsysteminfo.h"

#include <QtEndian>

#include <cpuid.h>

#include <sys/utsname.h>
#include <unistd.h>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

constexpr quint16 ArchitectureAmd64 = 9;
constexpr quint32 PlatformLinux = 0x8201;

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

void append(std::array<char, 512>& text, size_t& used, const char* part)
{
    for (; *part && used + 1 < text.size(); ++part)
        text[used++] = *part;
    if (used + 1 < text.size())
        text[used++] = ' ';
}

} // namespace ZR_FILE_ID
} // namespace

ZrMinidumpSystemInfo::ZrMinidumpSystemInfo()
{
    uchar* record = m_record.data();
    qToLittleEndian(ZR_FILE_ID::ArchitectureAmd64, record + ZR_FILE_ID::ArchitectureAt);
    qToLittleEndian(ZR_FILE_ID::PlatformLinux, record + ZR_FILE_ID::PlatformAt);
    const long processors = sysconf(_SC_NPROCESSORS_CONF);
    record[ZR_FILE_ID::ProcessorCountAt] = uchar(qBound(1L, processors, 255L));

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        qToLittleEndian(quint32(ebx), record + ZR_FILE_ID::VendorAt);
        qToLittleEndian(quint32(edx), record + ZR_FILE_ID::VendorAt + 4);
        qToLittleEndian(quint32(ecx), record + ZR_FILE_ID::VendorAt + 8);
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        const quint32 family = (eax >> 8) & 0xF;
        quint32 model = (eax >> 4) & 0xF;
        if (family == 6 || family == 15)
            model |= ((eax >> 16) & 0xF) << 4;
        const quint32 fullFamily = family == 15 ? family + ((eax >> 20) & 0xFF) : family;
        qToLittleEndian(quint16(fullFamily), record + ZR_FILE_ID::LevelAt);
        qToLittleEndian(quint16((model << 8) | (eax & 0xF)), record + ZR_FILE_ID::RevisionAt);
        qToLittleEndian(quint32(eax), record + ZR_FILE_ID::VersionInformationAt);
        qToLittleEndian(quint32(edx), record + ZR_FILE_ID::FeaturesAt);
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        qToLittleEndian(quint32(edx), record + ZR_FILE_ID::ExtendedFeaturesAt);

    utsname names{};
    if (uname(&names) == 0) {
        const char* release = names.release;
        qToLittleEndian(ZR_FILE_ID::versionPart(release), record + ZR_FILE_ID::MajorVersionAt);
        qToLittleEndian(ZR_FILE_ID::versionPart(release), record + ZR_FILE_ID::MinorVersionAt);
        qToLittleEndian(ZR_FILE_ID::versionPart(release), record + ZR_FILE_ID::BuildNumberAt);
        size_t used = 0;
        for (const char* part : {names.sysname, names.release, names.version, names.machine})
            ZR_FILE_ID::append(m_osText, used, part);
        m_osText[used > 0 ? used - 1 : 0] = '\0';
    }
}

std::array<uchar, ZrMinidumpSystemInfo::Size> ZrMinidumpSystemInfo::record(quint32 osTextAt) const
{
    std::array<uchar, Size> result = m_record;
    qToLittleEndian(osTextAt, result.data() + ZR_FILE_ID::OsTextAt);
    return result;
}

} // namespace Zr
