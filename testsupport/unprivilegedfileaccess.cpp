#include "unprivilegedfileaccess.h"

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// The user and group "nobody" and "nogroup" of Debian.
constexpr uid_t unprivilegedUser = 65534;
constexpr gid_t unprivilegedGroup = 65534;

} // namespace

// Root's file capabilities are dropped with its file system user id.
UnprivilegedFileAccess::UnprivilegedFileAccess()
{
    if (::geteuid() != 0)
        return;
    m_previousGroup = ::setfsgid(unprivilegedGroup);
    m_previousUser = ::setfsuid(unprivilegedUser);
}

UnprivilegedFileAccess::~UnprivilegedFileAccess()
{
    if (m_previousUser >= 0)
        ::setfsuid(uid_t(m_previousUser));
    if (m_previousGroup >= 0)
        ::setfsgid(gid_t(m_previousGroup));
}
