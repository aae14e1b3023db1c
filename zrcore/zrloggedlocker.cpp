#include "zrloggedlocker.h"

#include <QList>

#include <utility>

namespace Zr {

namespace {

// The locks this thread holds, and the lines kept meanwhile.
struct Held
{
    int locks = 0;
    QList<std::function<void()>> lines;
};

thread_local Held held;

} // namespace

ZrLoggedLocker::ZrLoggedLocker(QMutex* mutex)
    : m_mutex(mutex)
{
    relock();
}

ZrLoggedLocker::~ZrLoggedLocker()
{
    unlock();
}

void ZrLoggedLocker::unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    m_mutex->unlock();
    if (--held.locks > 0)
        return;
    const QList<std::function<void()>> lines = std::exchange(held.lines, {});
    for (const std::function<void()>& write : lines)
        write();
}

void ZrLoggedLocker::relock()
{
    if (m_locked)
        return;
    m_mutex->lock();
    m_locked = true;
    ++held.locks;
}

bool ZrLoggedLocker::keep(std::function<void()> write)
{
    if (held.locks == 0)
        return false;
    held.lines.append(std::move(write));
    return true;
}

} // namespace Zr
