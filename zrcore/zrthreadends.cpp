/*
 * Keeps a list of thread ids under one lock: a thread adds itself, a thread-local object takes it
 * off as the thread ends, and a waiter sleeps until no other id is left.
 */
#include "zrthreadends.h"

#include <algorithm>

namespace Zr {

// The count's share of one system thread, destroyed with its thread-local objects.
class ZrThreadEnds::CountedThread
{
public:
    ~CountedThread()
    {
        if (m_ends)
            m_ends->_leave();
    }

    // Shared, so the count outlives its owner when a wait timed out and this thread ends later.
    std::shared_ptr<ZrThreadEnds> m_ends;
};

void ZrThreadEnds::countCurrentThread(const std::shared_ptr<ZrThreadEnds>& ends)
{
    static thread_local CountedThread counted;
    {
        const std::lock_guard<std::mutex> locker(ends->m_locker);
        ends->m_counted.push_back(std::this_thread::get_id());
    }
    counted.m_ends = ends;
}

void ZrThreadEnds::waitForOthers(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> locker(m_locker);
    m_left.wait_for(locker, limit, [this] { return _onlyCallerLeft(); });
}

void ZrThreadEnds::_leave()
{
    const std::lock_guard<std::mutex> locker(m_locker);
    const auto it = std::find(m_counted.begin(), m_counted.end(), std::this_thread::get_id());
    if (it != m_counted.end())
        m_counted.erase(it);
    m_left.notify_all();
}

// Under the lock.
bool ZrThreadEnds::_onlyCallerLeft() const
{
    const std::thread::id caller = std::this_thread::get_id();
    // An empty list passes too, so with nothing counted the wait returns at once.
    return std::all_of(m_counted.cbegin(), m_counted.cend(),
                       [caller](std::thread::id id) { return id == caller; });
}

} // namespace Zr
