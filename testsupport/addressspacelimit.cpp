/*
 * Lowers the soft RLIMIT_AS to the space mapped now plus an allowance, and restores the saved
 * limits on destruction if that took effect.
 */
#include "addressspacelimit.h"

#include <cstdio>

#include <unistd.h>

namespace {

// The size of the address space mapped now, -1 when unknown.
long long mappedBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return -1;
    long long pages = -1;
    // The first field counts mapped pages: 1000 pages of 4096 bytes give 4096000.
    if (std::fscanf(statm, "%lld", &pages) != 1)
        pages = -1;
    std::fclose(statm);
    return pages < 0 ? -1 : pages * ::sysconf(_SC_PAGESIZE);
}

} // namespace

AddressSpaceLimit::AddressSpaceLimit(rlim_t moreBytes)
{
    const long long mapped = mappedBytes();
    if (mapped < 0 || ::getrlimit(RLIMIT_AS, &m_previous) != 0)
        return;
    rlimit lowered = m_previous;
    lowered.rlim_cur = rlim_t(mapped) + moreBytes;
    // A sum above the previous soft limit is not applied, and isSet() stays false.
    m_set = lowered.rlim_cur <= m_previous.rlim_cur && ::setrlimit(RLIMIT_AS, &lowered) == 0;
}

AddressSpaceLimit::~AddressSpaceLimit()
{
    if (m_set)
        ::setrlimit(RLIMIT_AS, &m_previous);
}
