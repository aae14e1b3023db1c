#include "zrloggerslot.h"

namespace Zr {

ZrLoggerIface* ZrLoggerSlot::logger() const
{
    const std::lock_guard<std::mutex> locker(m_locker);
    return m_logger;
}

// The uses of a logger are counted by its generation's parity: while one
// replacement at a time waits for the old logger's uses to end, those of
// the new one count apart.
void ZrLoggerSlot::setLogger(ZrLoggerIface* logger)
{
    std::unique_lock<std::mutex> locker(m_locker);
    m_unused.wait(locker, [this] { return !m_replacing; });
    m_logger = logger;
    const int replaced = int(m_generation++ % 2);
    m_replacing = true;
    m_unused.wait(locker, [this, replaced] { return m_users[replaced] == 0; });
    m_replacing = false;
    m_unused.notify_all();
}

int ZrLoggerSlot::_enter(ZrLoggerIface*& logger)
{
    const std::lock_guard<std::mutex> locker(m_locker);
    logger = m_logger;
    const int generation = int(m_generation % 2);
    ++m_users[generation];
    return generation;
}

void ZrLoggerSlot::_leave(int generation)
{
    const std::lock_guard<std::mutex> locker(m_locker);
    if (--m_users[generation] == 0)
        m_unused.notify_all();
}

} // namespace Zr
