#ifndef ZRQUEUE_P_H
#define ZRQUEUE_P_H

#include "zrqueuestore.h"

#include <QMutex>
#include <QPointer>
#include <QString>

#include <memory>

namespace Zr {

class ZrQueue;

// What a ZrQueue keeps for as long as anyone may hold it: the lock of its
// calls and, while it is open, its store. Once it is closed for good only
// why it takes nothing is left, and the queue that took its items over.
struct ZrQueuePrivate
{
    QMutex m_locker;
    std::unique_ptr<ZrQueueStore> m_store;
    QString m_refusal;
    QPointer<ZrQueue> m_successor;
    // Whether its pool handed it out, or what it took over: set and read
    // under the pool's lock.
    bool m_handedOut = false;
};

} // namespace Zr

#endif
