#ifndef ZRMINIDUMPSYSTEMINFO_H
#define ZRMINIDUMPSYSTEMINFO_H

#include <QtGlobal>

#include <array>

namespace Zr {

// The minidump's system-information record of this machine: processor
// architecture, family, model and features, processor count, and the
// kernel's version with its full text. Gathered at construction, so writing
// it later needs no call at all.
class ZrMinidumpSystemInfo
{
public:
    static constexpr quint32 Size = 56;

    ZrMinidumpSystemInfo();

    // The record, with the kernel text at osTextAt.
    std::array<uchar, Size> record(quint32 osTextAt) const;
    // The kernel's name, release, version and machine as UTF-8, terminated.
    const char* osText() const { return m_osText.data(); }

private:
    std::array<uchar, Size> m_record{};
    std::array<char, 512> m_osText{};
};

} // namespace Zr

#endif
