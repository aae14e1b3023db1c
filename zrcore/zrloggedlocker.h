#ifndef ZRLOGGEDLOCKER_H
#define ZRLOGGEDLOCKER_H

#include "zrcore_global.h"

#include <QMutex>

#include <functional>

namespace Zr {

// A library lock held for one call. What is logged on this thread
// while it is held, errors included, is written once the thread holds no
// such lock any more: a logger is the caller's code, which may call the
// object again, or end the process, whose end takes the same locks. An
// object that logs under the lock outlives it.
class ZRCORE_EXPORT ZrLoggedLocker
{
public:
    explicit ZrLoggedLocker(QMutex* mutex);
    ~ZrLoggedLocker();
    ZrLoggedLocker(const ZrLoggedLocker&) = delete;
    ZrLoggedLocker& operator=(const ZrLoggedLocker&) = delete;

    void unlock();
    void relock();

    // Keeps a log line's writing for later while this thread holds such a
    // lock; false, and nothing kept, while it holds none.
    static bool keep(std::function<void()> write);

private:
    QMutex* const m_mutex;
    bool m_locked = false;
};

} // namespace Zr

#endif
