#ifndef ZRLOGGEDLOCKER_H
#define ZRLOGGEDLOCKER_H

#include "zrcore_global.h"

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <functional>

class ZrLoggerIface;

namespace Zr {

// A library lock held for one call. What is logged on this thread while it
// is held, errors included, is written once the thread holds no such lock
// any more: a logger is the caller's code, which may call the object again,
// or end the process, whose end takes the same locks.
class ZRCORE_EXPORT ZrLoggedLocker
{
public:
    using Write = std::function<bool(const QString& message, QtMsgType type, const QString& file, int line,
                                     const QString& function)>;

    explicit ZrLoggedLocker(QMutex* mutex)
        : m_mutex(mutex)
        , m_held(_heldLocks())
    {
        relock();
    }
    ~ZrLoggedLocker() { unlock(); }
    ZrLoggedLocker(const ZrLoggedLocker&) = delete;
    ZrLoggedLocker& operator=(const ZrLoggedLocker&) = delete;

    // Inline: as cheap as a QMutexLocker and a count, unless a line was kept.
    void unlock()
    {
        if (!m_locked)
            return;
        m_locked = false;
        m_mutex->unlock();
        if (--m_held->locks == 0 && m_held->lines)
            _writeKeptLines(m_held);
    }
    void relock()
    {
        if (m_locked)
            return;
        m_mutex->lock();
        m_locked = true;
        ++m_held->locks;
    }

    // Keeps a line of owner's for write while this thread holds such a
    // lock; false, and nothing kept, while it holds none.
    static bool keep(const void* owner, const QString& message, QtMsgType type, const QString& file, int line,
                     const QString& function, Write write);
    // An owner destroyed under the lock: its lines go to the logger it had.
    static void ownerGone(const void* owner, ZrLoggerIface* logger);
    // Whether the calling thread holds such a lock now.
    static bool isHoldingAny() { return _heldLocks()->locks != 0; }

private:
    struct KeptLines;
    // The locks a thread holds, and the lines kept meanwhile, made for the
    // first one.
    struct HeldLocks
    {
        int locks;
        KeptLines* lines;
        // The innermost lines being written.
        KeptLines* written;
    };

    // The calling thread's.
    static HeldLocks* _heldLocks();
    static void _writeKeptLines(HeldLocks* held);

    QMutex* const m_mutex;
    // A locker lives on one thread.
    HeldLocks* const m_held;
    bool m_locked = false;
};

} // namespace Zr

#endif
