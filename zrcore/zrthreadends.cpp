#include "zrthreadends.h"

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

    std::shared_ptr<ZrThreadEnds> m_ends;
};

void ZrThreadEnds::countCurrentThread(const std::shared_ptr<ZrThreadEnds>& ends)
{
    static thread_local CountedThread counted;
    {
        const std::lock_guard<std::mutex> locker(ends->m_locker);
        ++ends->m_counted;
    }
    counted.m_ends = ends;
}

void ZrThreadEnds::waitForAll()
{
    std::unique_lock<std::mutex> locker(m_locker);
    m_allLeft.wait(locker, [this] { return m_counted == 0; });
}

void ZrThreadEnds::_leave()
{
    const std::lock_guard<std::mutex> locker(m_locker);
    if (--m_counted == 0)
        m_allLeft.notify_all();
}

} // namespace Zr
