#include "descriptorshortage.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
namespace ZR_FILE_ID {

// Taking every descriptor of a generous limit would take long: a lower one
// is as short.
constexpr rlim_t fillLimit = 1024;

} // namespace ZR_FILE_ID
} // namespace

DescriptorShortage::DescriptorShortage(int free)
{
    if (::getrlimit(RLIMIT_NOFILE, &m_previous) == 0 && m_previous.rlim_cur > ZR_FILE_ID::fillLimit) {
        rlimit lower = m_previous;
        lower.rlim_cur = ZR_FILE_ID::fillLimit;
        m_limited = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        m_taken.append(fd);
    for (int n = 0; n < free && !m_taken.isEmpty(); ++n)
        ::close(m_taken.takeLast());
}

DescriptorShortage::~DescriptorShortage()
{
    end();
}

void DescriptorShortage::end()
{
    for (const int fd : std::as_const(m_taken))
        ::close(fd);
    m_taken.clear();
    if (m_limited)
        ::setrlimit(RLIMIT_NOFILE, &m_previous);
    m_limited = false;
}
