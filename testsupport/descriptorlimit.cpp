#include "descriptorlimit.h"

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

DescriptorLimit::DescriptorLimit(int spare)
{
    int highest = 2;
    const QStringList open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries
                                                                            | QDir::System
                                                                            | QDir::NoDotAndDotDot);
    for (const QString& name : open)
        highest = qMax(highest, name.toInt());
    if (::getrlimit(RLIMIT_NOFILE, &m_previous) != 0)
        return;
    rlimit limit = m_previous;
    limit.rlim_cur = rlim_t(highest + 1 + spare);
    m_set = limit.rlim_cur <= m_previous.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

DescriptorLimit::~DescriptorLimit()
{
    giveBack();
    if (m_set)
        ::setrlimit(RLIMIT_NOFILE, &m_previous);
}

void DescriptorLimit::takeAllBut(int free)
{
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        m_taken.push_back(fd);
    for (; free > 0 && !m_taken.empty(); --free) {
        ::close(m_taken.back());
        m_taken.pop_back();
    }
}

void DescriptorLimit::giveBack()
{
    for (const int fd : m_taken)
        ::close(fd);
    m_taken.clear();
}
