/*
 * Lowers the soft descriptor limit so that few free numbers remain below it, can use those up on
 * /dev/null, and undoes both on destruction.
 */
#include "descriptorlimit.h"

#include <QDir>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

// Descriptors held above the limit stay usable; new ones take the lowest free
// numbers below it, so the limit is put just past the spare-th free number.
DescriptorLimit::DescriptorLimit(int spare)
{
    QSet<int> open;
    const QStringList names = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries
                                                                             | QDir::System
                                                                             | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        open.insert(name.toInt());
    int limit = 0;
    // With 0, 1, 2 and 5 in the set and a spare of 2, numbers 3 and 4 are counted and limit ends
    // at 5.
    for (int free = 0; free < spare; ++limit) {
        if (!open.contains(limit))
            ++free;
    }
    if (::getrlimit(RLIMIT_NOFILE, &m_previous) != 0)
        return;
    rlimit lowered = m_previous;
    lowered.rlim_cur = rlim_t(limit);
    // A limit above the previous soft one is not applied, and isSet() stays false.
    m_set = lowered.rlim_cur <= m_previous.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

DescriptorLimit::~DescriptorLimit()
{
    giveBack();
    if (m_set)
        ::setrlimit(RLIMIT_NOFILE, &m_previous);
}

void DescriptorLimit::takeAllBut(int free)
{
    // The first failed open ends the loop, usually because the limit is reached.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        m_taken.push_back(fd);
    // Asking for more than was taken just empties the list.
    for (; free > 0 && !m_taken.empty(); --free) {
        ::close(m_taken.back());
        m_taken.pop_back();
    }
}

void DescriptorLimit::giveBack()
{
    for (const int fd : m_taken)
        ::close(fd);
    // Without this, a second call, such as the destructor's, would close numbers that other code
    // has since been given.
    m_taken.clear();
}
