#ifndef ZRLOGGEDLOCKER_H
#define ZRLOGGEDLOCKER_H

#include "zrcore_global.h"

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <functional>

class ZrLoggerIface;

namespace Zr {

struct ZrHeldLocks;

// A library lock held for one call. What is logged on this thread while it
// is held, errors included, is written once the thread holds no such lock
// any more: a logger is the caller's code, which may call the object again,
// or end the process, whose end takes the same locks.
class ZRCORE_EXPORT ZrLoggedLocker
{
public:
    using Write = std::function<bool(const QString& message, QtMsgType type, const QString& file, int line,
                                     const QString& function)>;

    explicit ZrLoggedLocker(QMutex* mutex);
    ~ZrLoggedLocker();
    ZrLoggedLocker(const ZrLoggedLocker&) = delete;
    ZrLoggedLocker& operator=(const ZrLoggedLocker&) = delete;

    void unlock();
    void relock();

    // Keeps a line of owner's for write while this thread holds such a
    // lock; false, and nothing kept, while it holds none.
    static bool keep(const void* owner, const QString& message, QtMsgType type, const QString& file, int line,
                     const QString& function, Write write);
    // An owner destroyed under the lock: its lines go to the logger it had.
    static void ownerGone(const void* owner, ZrLoggerIface* logger);

private:
    QMutex* const m_mutex;
    // The calling thread's: a locker lives on one thread.
    ZrHeldLocks* const m_held;
    bool m_locked = false;
};

} // namespace Zr

#endif
